#pragma once
// LayerMaterial: the physically based material of one layer of a product's material stack, its
// stored form, and the export records built from it. Records are ordered JSON; colours are held as
// [r, g, b] triples of integers 0..255 everywhere in the engine and become QColor only in widgets.
#include "core/base/json_fwd.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

using Rgb = std::array<int, 3>;

inline constexpr Rgb DEFAULT_DIFFUSE{121, 121, 121};
inline constexpr double THIN_FILM_IOR_DEFAULT = 1.33;
inline constexpr double THIN_FILM_IOR_MIN = 1.0;
inline constexpr double THIN_FILM_IOR_MAX = 4.0;
inline constexpr double THIN_FILM_THICK_MAX_NM = 10000.0;
inline constexpr double EMISSION_STRENGTH_MAX = 100.0;

// Key of the base layer (the whole label) in a product's materials and stack order.
inline constexpr const char* BASE_LAYER_KEY = "__base__";

// A list of at least three numbers gives its first three as integers (truncated toward zero) and
// clamped to 0..255; anything else gives no colour.
std::optional<Rgb> rgb_from_json(const Json& value);
Rgb material_color(const Json& rec, std::string_view key, Rgb fallback);
Json rgb_to_json(const Rgb& c);

struct ThinFilm {
    double ior = THIN_FILM_IOR_DEFAULT;
    double thickness_nm = 0.0;
    double weight = 0.0;
};

// Reads the current thin-film keys or the older `thin_film` alone, derives a thickness for
// records that predate it, and clamps everything to its range.
ThinFilm thin_film_of(const Json& rec);
// The same as a record: thin_film_ior, thin_film_thickness_nm, thin_film_weight, thin_film.
Json normalize_thin_film_fields(const Json& rec);
// Sets those four keys of `out`, in that order, keeping the position of any that exist.
void add_thin_film_fields(Json& out, const ThinFilm& tf);
// Weight, thickness and ior packed into one 8-bit texel for the preview shader.
Rgb thin_film_preview_rgb(const Json& rec);

Rgb _emission_texture_rgb(const Rgb& colour, double strength);

// Mask layers to export, bottom first. `order` is the stack top row first (null or a list);
// records missing from a non-empty order are not exported, disabled records never are.
std::vector<std::string> _mask_layers_bottom_to_top(const Json& order, const Json& materials);

// ExportLayer of one mask layer and the base material record of the "__base__" layer.
Json _layer_dict_for_export(const std::string& key, const Json& rec);
Json base_material_record(const Json& base_rec);

// Stored form of `shader_materials`: entries that are not records are dropped and colours become
// clamped [r, g, b] triples; everything else keeps its value, kind and position.
Json _serialize_material_entry(const Json& rec);
Json _serialize_shader_materials(const Json& materials);
// Reading back: a deep copy with every colour list made a clamped triple; entries that are not
// records stay as they are; anything that is not a map gives an empty map.
Json _deserialize_shader_materials(const Json& materials);

std::string format_layer_material_title(const std::string& key);
Rgb _phong_preview_color(const Rgb& diffuse, double metallic, double roughness);

// Records as the studio and the export create them; mask_path null stands for "no value".
Json new_mask_layer_material(const Json& mask_path, const Json& group);
Json new_base_layer_material(const Json& mask_path);
Json synced_layer_material();
Json export_default_mask_layer(const Json& group);
Json export_default_base_layer(const Json& base_mask_path);

}  // namespace brelvik
