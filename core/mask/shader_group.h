#pragma once
// ShaderGroup and GroupLayer records: one texture set of the label and its entries.
// Both are ordered JSON records; these helpers keep their identity rules.
//
// ShaderGroup: {"name", "layers": [GroupLayer...]} (+ "type" in the normalised form, + "roi_rect"
// on the editing copy). GroupLayer: {"id", "name", "type"} with "shape_data" for "Shape" and
// "raster_path" for "Raster".
#include "core/base/json_fwd.h"

#include <QString>

#include <string>

namespace brelvik {

// An entry's id as text, the form ids are compared and hashed in ("group_3", 12 -> "12").
std::string entry_id_text(const Json& id);

Json make_group(const std::string& name);

Json make_color_entry(const std::string& color_key);
// Name: the type with a capital initial, the id, " - " and the colour key cut to 20 characters
// with "..." when longer.
Json make_element_entry(const std::string& element_type, const std::string& element_id,
                        const std::string& color_key);
// From a document layer record: its id (else its name), its name, its type ("Layer" without one).
Json make_layer_entry(const Json& layer_record);
// "shape_" + 8 hex digits of a random UUID, named after the shape's type.
Json make_shape_entry(const Json& shape_data);
Json make_raster_entry(const QString& raster_path);

bool group_has_entry(const Json& group, const Json& id);
// Appends the entry unless its id (as text) is already in the group; false when refused.
bool add_group_entry(Json& group, const Json& entry);
// Removes the entry with this id, keeping the order of the rest; false when there was none.
bool remove_group_entry(Json& group, const Json& id);
// A group holds one painted mask: earlier "Raster" entries go, the new one is appended.
void store_raster_entry(Json& group, const Json& raster_entry);

// The normalised form of a group list read back from a product or session: a list, or a map
// (its values in order), of group records with a non-empty name, or of non-blank names.
// Each becomes {"name", "type" (kept, else "Group"), "layers" (the entries that are maps)}.
Json normalize_shader_groups(const Json& groups);

}  // namespace brelvik
