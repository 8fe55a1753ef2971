#pragma once
// The material preset catalogue shipped beside the program: "material_presets.json" in the resources
// folder, with an optional thumbnail per preset in "preset_thumbs" (<id>.png). The catalogue is read
// once per process and kept; edits to the file are seen after a restart.
//
// A catalogue is an object { "version": number, "presets": [MaterialPreset, ...] }. A MaterialPreset is
// an object whose members are all optional; the panel that applies a preset supplies their defaults.
#include "core/base/json_fwd.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace brelvik {

QString material_presets_json_path();
QString preset_thumbnails_dir();

// The thumbnail of that preset when it exists as a regular file. An id that is empty or holds "/",
// "\" or ".." never names a file, so the catalogue cannot point outside its folder.
std::optional<QString> preset_thumbnail_path(const std::string& preset_id);

// The cached catalogue, read on first use. A missing, unreadable or malformed file, a root that is no
// object or `presets` that is no list give the empty catalogue {version 0, presets []}; entries that
// are no objects are left out. Nothing is reported.
const Json& load_material_presets();

// The same reading of catalogue bytes or of a file, uncached (the fuzz target and the thumbnail tool).
Json parse_material_presets(std::string_view bytes);
Json read_material_presets_file(const QString& path);

// The first preset of the catalogue whose id is exactly `preset_id`.
std::optional<Json> get_preset_by_id(const std::string& preset_id);

// label_en, else label_fr, else the id, else "?": the first that is text and not empty.
std::string preset_display_label(const Json& preset);

// A preset's id when it is text; empty otherwise (such a preset is never offered).
std::string preset_id(const Json& preset);

// The catalogue's presets of that category ("base" or "mask"), in catalogue order, as a list.
Json material_presets_in_category(std::string_view category);

// For tests and tools: forgets the cached catalogue and takes the catalogue and the thumbnails from
// `resources` from now on (empty: the program's resources folder again).
void set_material_presets_resources_dir(const QString& resources);

}  // namespace brelvik
