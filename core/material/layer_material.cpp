/*
 * Reads layer material records leniently, filling absent fields with defaults and forcing colours
 * and thin-film values into range, and writes them out as export, stored or preview data. For
 * export, _mask_layers_bottom_to_top picks the keys, _layer_dict_for_export shapes each mask
 * record and base_material_record shapes the base, the last two sharing add_material_fields.
 * Storing and loading instead copy the records and touch just their colour lists. The remaining
 * functions create new records with a fixed key order or compute preview tints. Nothing here holds
 * state.
 */
#include "core/material/layer_material.h"
#include "core/base/json_io.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace brelvik {
namespace {

int colour_component(double v) {
    // int() truncates toward zero; clamping first keeps huge values defined.
    return static_cast<int>(std::trunc(std::clamp(v, 0.0, 255.0)));
}

// A value of another kind counts as absent, which lets thin_film_of move on to the older key.
const Json* number_at(const Json& rec, std::string_view key) {
    const Json* v = find_key(rec, key);
    return v && v->is_number() ? v : nullptr;
}

// Copy with every colour list turned into a clamped triple, in place so the key order holds.
Json with_colour_triples(const Json& rec) {
    Json out = rec;
    for (const char* key : {"diffuse", "emission_color"}) {
        auto it = out.find(key);
        if (it == out.end()) continue;
        // A value that is no colour list is left as it stands instead of being replaced by a
        // default.
        if (auto c = rgb_from_json(*it)) *it = rgb_to_json(*c);
    }
    return out;
}

Json color_field(const Json& rec, std::string_view key, Rgb fallback) {
    return rgb_to_json(material_color(rec, key, fallback));
}

// Fields shared by ExportLayer and the base material record, in file order.
void add_material_fields(Json& out, const Json& rec, bool with_opacity) {
    out["metallic"] = value_or(rec, "metallic", 0.0);
    out["roughness"] = value_or(rec, "roughness", 0.2);
    out["reflection"] = value_or(rec, "reflection", 0.5);
    out["coating"] = value_or(rec, "coating", 0.0);
    out["coat_roughness"] = value_or(rec, "coat_roughness", 0.03);
    if (with_opacity) out["opacity"] = value_or(rec, "opacity", 1.0);
    out["emission_strength"] = value_or(rec, "emission_strength", 0.0);
    out["emission_color"] = color_field(rec, "emission_color", {0, 0, 0});
    out["sheen"] = value_or(rec, "sheen", 0.0);
    out["sheen_roughness"] = value_or(rec, "sheen_roughness", 0.5);
    add_thin_film_fields(out, thin_film_of(rec));
    // The key changes here: records hold "diffuse", exports hold "diffuse_rgb", and the material
    // writers look for the latter.
    out["diffuse_rgb"] = color_field(rec, "diffuse", DEFAULT_DIFFUSE);
}

bool layer_enabled(const Json& rec) {
    const Json* v = find_key(rec, "enabled");
    // A record without the key is enabled, but an explicit null disables it.
    if (!v) return true;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    return !v->is_null();
}

Json path_or_null(const Json& path) { return path.is_string() ? path : Json(nullptr); }

}  // namespace

std::optional<Rgb> rgb_from_json(const Json& value) {
    if (!value.is_array() || value.size() < 3) return std::nullopt;
    Rgb c{};
    for (size_t i = 0; i < 3; ++i) {
        // One bad component rejects the whole colour, so the caller's fallback is never mixed with
        // file values.
        if (!value[i].is_number()) return std::nullopt;
        c[i] = colour_component(value[i].get<double>());
    }
    return c;
}

Rgb material_color(const Json& rec, std::string_view key, Rgb fallback) {
    const Json* v = find_key(rec, key);
    if (!v) return fallback;
    return rgb_from_json(*v).value_or(fallback);
}

Json rgb_to_json(const Rgb& c) { return Json::array({c[0], c[1], c[2]}); }

ThinFilm thin_film_of(const Json& rec) {
    const Json* w = number_at(rec, "thin_film_weight");
    if (!w) w = number_at(rec, "thin_film");
    double weight = w ? w->get<double>() : 0.0;
    double ior = value_or(rec, "thin_film_ior", THIN_FILM_IOR_DEFAULT);
    // A stored thickness of 0 is kept whatever the weight; a weight of 0.4 with no thickness key
    // gives 200 nm.
    double thickness = value_or(rec, "thin_film_thickness_nm", 0.0);
    // Records written before the thickness existed only knew a weight; derive a film from it.
    if (thickness <= 0 && weight > 0 && !has_key(rec, "thin_film_thickness_nm"))
        thickness = std::min(THIN_FILM_THICK_MAX_NM, weight * 500.0);
    ThinFilm tf;
    tf.ior = std::clamp(ior, THIN_FILM_IOR_MIN, THIN_FILM_IOR_MAX);
    tf.thickness_nm = std::clamp(thickness, 0.0, THIN_FILM_THICK_MAX_NM);
    // The weight is clamped after the derivation, so an old weight of 2 yields 1000 nm and is then
    // held as 1.
    tf.weight = std::clamp(weight, 0.0, 1.0);
    return tf;
}

void add_thin_film_fields(Json& out, const ThinFilm& tf) {
    out["thin_film_ior"] = tf.ior;
    out["thin_film_thickness_nm"] = tf.thickness_nm;
    out["thin_film_weight"] = tf.weight;
    // Both weight keys get the same number, so readers of the older key agree, and since the
    // thickness is now present thin_film_of derives nothing on a second pass.
    out["thin_film"] = tf.weight;
}

Json normalize_thin_film_fields(const Json& rec) {
    Json out = Json::object();
    add_thin_film_fields(out, thin_film_of(rec));
    return out;
}

Rgb thin_film_preview_rgb(const Json& rec) {
    const ThinFilm tf = thin_film_of(rec);
    const double span = std::max(THIN_FILM_IOR_MAX - THIN_FILM_IOR_MIN, 0.000001);
    // The film is already clamped, so each channel stays within 0..255: weight 0.5 gives 127, 500
    // nm gives 12 and an ior of 1.33 gives 28.
    return {static_cast<int>(tf.weight * 255.0),
            static_cast<int>(tf.thickness_nm / THIN_FILM_THICK_MAX_NM * 255.0),
            static_cast<int>((tf.ior - THIN_FILM_IOR_MIN) / span * 255.0)};
}

Rgb _emission_texture_rgb(const Rgb& colour, double strength) {
    const double s = std::max(0.0, strength);
    Rgb out{};
    // The cap is applied before the cast, so a large strength cannot overflow the int: 200 at
    // strength 2 becomes 255, 100 at 1.5 becomes 150.
    for (size_t i = 0; i < 3; ++i) out[i] = static_cast<int>(std::min(255.0, std::trunc(colour[i] * s)));
    return out;
}

std::vector<std::string> _mask_layers_bottom_to_top(const Json& order, const Json& materials) {
    std::vector<std::string> keys;
    if (!materials.is_object()) return keys;
    auto is_mask_record = [&](const std::string& key) {
        // The base is exported on its own through base_material_record, so it must not appear
        // among the masks.
        if (key == BASE_LAYER_KEY) return false;
        auto it = materials.find(key);
        return it != materials.end() && it->is_object();
    };
    if (order.is_array() && !order.empty()) {
        // The stack lists its top row first, so reading it backwards starts at the bottom:
        // ["Foil", "Ink", "__base__"] yields Ink, then Foil.
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (it->is_string() && is_mask_record(it->get<std::string>()))
                keys.push_back(it->get<std::string>());
    } else {
        // Without an order the map's own key order is taken as bottom to top.
        for (const auto& [key, rec] : materials.items())
            if (is_mask_record(key)) keys.push_back(key);
    }
    std::erase_if(keys, [&](const std::string& k) { return !layer_enabled(materials.at(k)); });
    return keys;
}

Json _layer_dict_for_export(const std::string& key, const Json& rec) {
    Json out = Json::object();
    out["name"] = key;
    const Json* mask = find_key(rec, "mask_path");
    out["mask_path"] = mask ? path_or_null(*mask) : Json(nullptr);
    add_material_fields(out, rec, true);
    out["use_label_artwork"] = value_or(rec, "use_label_artwork", false);
    const Json* group = find_key(rec, "group");
    out["group"] = group ? *group : Json::object();
    return out;
}

Json base_material_record(const Json& base_rec) {
    const Json& rec = base_rec.is_object() ? base_rec : Json::object();
    Json out = Json::object();
    add_material_fields(out, rec, false);
    out["use_label_artwork"] = value_or(rec, "use_label_artwork", true);
    return out;
}

Json _serialize_material_entry(const Json& rec) { return rec.is_object() ? with_colour_triples(rec) : rec; }

Json _serialize_shader_materials(const Json& materials) {
    Json out = Json::object();
    if (!materials.is_object()) return out;
    for (const auto& [key, rec] : materials.items())
        if (rec.is_object()) out[key] = _serialize_material_entry(rec);
    return out;
}

Json _deserialize_shader_materials(const Json& materials) {
    Json out = Json::object();
    if (!materials.is_object()) return out;
    for (const auto& [key, rec] : materials.items())
        out[key] = rec.is_object() ? with_colour_triples(rec) : rec;
    return out;
}

std::string format_layer_material_title(const std::string& key) {
    if (key == BASE_LAYER_KEY) return "Base color";
    // Trimming after the replacement also removes outer underscores: "_Gold_Foil" becomes "Gold
    // Foil".
    return QString::fromStdString(key).replace(u'_', u' ').trimmed().toStdString();
}

Rgb _phong_preview_color(const Rgb& diffuse, double metallic, double roughness) {
    double c[3] = {double(diffuse[0]), double(diffuse[1]), double(diffuse[2])};
    if (metallic > 0.5) {
        // Metals drift toward their own grey and brighten as they get smoother. With (200, 100,
        // 50), metallic 1 and roughness 0.2, grey is 124, bright is 1.4 and each channel ends at
        // 173.
        const double grey = std::trunc(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]);
        const double bright = 1.0 + (1.0 - roughness) * 0.5;
        for (double& v : c) {
            v = std::trunc(v * (1.0 - metallic) + grey * metallic);
            v = std::min(255.0, std::trunc(v * bright));
        }
    } else {
        // Up to metallic 0.5 the metallic value has no effect; roughness alone darkens, by 30
        // percent at 1.0.
        const double dark = 1.0 - roughness * 0.3;
        for (double& v : c) v = std::trunc(v * dark);
    }
    // Out-of-range parameters from a file must still give a valid 8-bit tint.
    return {colour_component(c[0]), colour_component(c[1]), colour_component(c[2])};
}

Json new_mask_layer_material(const Json& mask_path, const Json& group) {
    Json rec = Json::object();
    rec["mask_path"] = path_or_null(mask_path);
    rec["enabled"] = true;
    rec["diffuse"] = rgb_to_json(DEFAULT_DIFFUSE);
    rec["use_label_artwork"] = false;
    rec["metallic"] = 0.0;
    rec["roughness"] = 0.2;
    rec["opacity"] = 1.0;
    rec["group"] = group;
    return rec;
}

Json new_base_layer_material(const Json& mask_path) {
    Json rec = new_mask_layer_material(mask_path, nullptr);
    rec["use_label_artwork"] = true;
    return rec;
}

Json synced_layer_material() {
    // No "use_label_artwork" is set, so the exporters' own defaults apply: false for a mask, true
    // for the base.
    Json rec = Json::object();
    rec["enabled"] = true;
    rec["diffuse"] = rgb_to_json(DEFAULT_DIFFUSE);
    rec["metallic"] = 0.0;
    rec["roughness"] = 0.2;
    rec["opacity"] = 1.0;
    rec["mask_path"] = nullptr;
    rec["group"] = nullptr;
    return rec;
}

Json export_default_mask_layer(const Json& group) {
    Json rec = Json::object();
    rec["mask_path"] = nullptr;
    rec["enabled"] = true;
    rec["metallic"] = 0.0;
    rec["roughness"] = 0.2;
    rec["diffuse"] = rgb_to_json(DEFAULT_DIFFUSE);
    rec["use_label_artwork"] = false;
    rec["opacity"] = 1.0;
    rec["group"] = group;
    return rec;
}

Json export_default_base_layer(const Json& base_mask_path) {
    // There is no opacity here, matching base_material_record, which leaves it out too.
    Json rec = Json::object();
    rec["mask_path"] = path_or_null(base_mask_path);
    rec["enabled"] = true;
    rec["metallic"] = 0.0;
    rec["roughness"] = 0.2;
    rec["diffuse"] = rgb_to_json(DEFAULT_DIFFUSE);
    rec["use_label_artwork"] = true;
    rec["group"] = nullptr;
    return rec;
}

}  // namespace brelvik
