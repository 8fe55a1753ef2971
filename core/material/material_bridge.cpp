/*
 * Turns a base material and a bottom-first list of layer records into two outputs: a MaterialX
 * document and a JSON recipe. In the document each layer becomes a mask image, a surface and a mix
 * node laid over the result so far; in the recipe it becomes an entry plus a place in the stack
 * order. Both skip layers without a "_tex_name", so that key has to be set beforehand. The build
 * functions produce the full content before writing the file. recipe_layers_bottom_to_top goes the
 * other way and restores the stacking from a finished recipe.
 */
#include "core/material/material_bridge.h"

#include "core/base/atomic_file.h"
#include "core/base/py_format.h"
#include "core/material/layer_material.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace brelvik {
namespace {

// Stands in when "diffuse_rgb" is absent or malformed; it is lighter than DEFAULT_DIFFUSE, the
// fallback of the layer records.
constexpr Rgb FILE_DEFAULT_DIFFUSE{200, 200, 200};

// Attribute values may carry caller text: the texture folder and the texture file names.
std::string xml_attr(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Where char is signed, UTF-8 bytes above 0x7F are negative and would count as control
        // characters below, so the test uses the unsigned value.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // Written raw, a tab or line break in an attribute would be read back as a plain
            // space; a character reference survives.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c < 0x20 ? ' ' : ch;  // not representable in XML 1.0 at all
        }
    }
    return out;
}

// A comment may hold anything but "--" and control characters.
std::string xml_comment_text(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Checking the last output byte handles runs as well: "a---b" becomes "a- - -b".
        if (ch == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c < 0x20 ? ' ' : ch;
    }
    return out;
}

std::string fixed4(double v) { return format_fixed(v, 4); }

std::string display_color(const Rgb& c) {
    // Channels are only scaled, 200 becoming 0.7843; the recipe uses linear_color, which also
    // undoes the sRGB curve and gives 0.57758.
    return fixed4(c[0] / 255.0) + ", " + fixed4(c[1] / 255.0) + ", " + fixed4(c[2] / 255.0);
}

Json linear_color(const Rgb& c) {
    Json out = Json::array();
    for (int v : c) out.push_back(py_round(_srgb_to_linear(v / 255.0), 6));
    return out;
}

const std::string* tex_name_of(const Json& layer) {
    const Json* t = find_key(layer, "_tex_name");
    // The result points into the layer, so it is valid only while that record lives unchanged;
    // null tells both builders to skip the layer.
    if (!t || !t->is_string() || t->get_ref<const std::string&>().empty()) return nullptr;
    return &t->get_ref<const std::string&>();
}

class MtlxWriter {
public:
    void line(int indent, const std::string& text) {
        // The break goes before each line but the first, so the text has no trailing newline and
        // blank() needs just one more to leave an empty line.
        if (!out_.empty()) out_ += '\n';
        out_.append(static_cast<size_t>(indent), ' ');
        out_ += text;
    }
    void blank() { out_ += '\n'; }
    // The text must not end in a hyphen, which would run into the closing marks; the callers end
    // theirs with a space.
    void comment(const std::string& text) { line(2, "<!--" + xml_comment_text(text) + "-->"); }
    // Tags, names and types are written unescaped, so they must be fixed words or sanitised names;
    // free text belongs in value() or comment().
    void open(const std::string& tag, const std::string& name, const std::string& type) {
        line(2, "<" + tag + " name=\"" + name + "\" type=\"" + type + "\">");
    }
    void close(const std::string& tag) { line(2, "</" + tag + ">"); }
    void value(const std::string& name, const std::string& type, const std::string& v,
               const std::string& colorspace = {}) {
        std::string s = "<input name=\"" + name + "\" type=\"" + type + "\" value=\"" + xml_attr(v) + "\"";
        if (!colorspace.empty()) s += " colorspace=\"" + colorspace + "\"";
        line(4, s + " />");
    }
    void node(const std::string& name, const std::string& type, const std::string& node_name) {
        line(4, "<input name=\"" + name + "\" type=\"" + type + "\" nodename=\"" + node_name + "\" />");
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

void write_surface(MtlxWriter& w, const std::string& node_name, const Json& rec, bool artwork_default,
                   double roughness_default) {
    // The two defaults separate the callers: the base shows the artwork at roughness 0.9, a mask
    // layer its own colour at 0.2. Reflection, coating and opacity are carried by the recipe and
    // not by this node.
    w.open("standard_surface", node_name, "surfaceshader");
    if (value_or(rec, "use_label_artwork", artwork_default))
        w.node("base_color", "color3", "Tex_BaseColor");
    else
        w.value("base_color", "color3",
                display_color(material_color(rec, "diffuse_rgb", FILE_DEFAULT_DIFFUSE)));
    w.value("metalness", "float", fixed4(value_or(rec, "metallic", 0.0)));
    w.value("specular_roughness", "float", fixed4(value_or(rec, "roughness", roughness_default)));
    const double emission = value_or(rec, "emission_strength", 0.0);
    // The inputs are left out at zero, so the shader's own defaults hold. A glowing record without
    // a colour emits white here, while the recipe falls back to black.
    if (emission > 0) {
        w.value("emission", "float", fixed4(emission));
        w.value("emission_color", "color3",
                display_color(material_color(rec, "emission_color", {255, 255, 255})));
    }
    const double sheen = value_or(rec, "sheen", 0.0);
    if (sheen > 0) {
        w.value("sheen", "float", fixed4(sheen));
        w.value("sheen_roughness", "float", fixed4(value_or(rec, "sheen_roughness", 0.5)));
    }
    const ThinFilm tf = thin_film_of(rec);
    // Thickness alone switches the film inputs on; thin_film_of has already derived it for older
    // records, and the weight is not written here.
    if (tf.thickness_nm > 0) {
        w.value("thin_film_thickness", "float", fixed4(tf.thickness_nm));
        w.value("thin_film_IOR", "float", fixed4(tf.ior));
    }
    w.close("standard_surface");
}

// Material members that the base and every layer entry end with.
void add_advanced(Json& out, const Json& rec) {
    out["coat_roughness"] = value_or(rec, "coat_roughness", 0.03);
    out["emission_strength"] = value_or(rec, "emission_strength", 0.0);
    out["emission_color"] = linear_color(material_color(rec, "emission_color", {0, 0, 0}));
    out["sheen"] = value_or(rec, "sheen", 0.0);
    out["sheen_roughness"] = value_or(rec, "sheen_roughness", 0.5);
    add_thin_film_fields(out, thin_film_of(rec));
}

Json string_list(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const auto& s : items) out.push_back(s);
    return out;
}

}  // namespace

Json to_json(const UvCorrection& c) {
    Json out = Json::object();
    out["location"] = Json::array({c.location[0], c.location[1], c.location[2]});
    out["scale"] = Json::array({c.scale[0], c.scale[1], c.scale[2]});
    return out;
}

Json to_json(const UvBounds& b) {
    Json out = Json::object();
    out["min_u"] = b.min_u;
    out["max_u"] = b.max_u;
    out["min_v"] = b.min_v;
    out["max_v"] = b.max_v;
    return out;
}

std::string sanitized_layer_name(const std::string& name) {
    std::string out;
    // Working by code point gives one underscore per foreign character, not one per UTF-8 byte:
    // "é1" becomes "_1". An empty name stays empty.
    for (char32_t cp : QString::fromStdString(name).toUcs4()) {
        const bool keep =
            (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_';
        out += keep ? static_cast<char>(cp) : '_';
    }
    return out;
}

double _srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

std::pair<UvCorrection, std::optional<UvBounds>> calculate_uv_correction(
    [[maybe_unused]] const std::string& projection_type, const Json& mesh_uvs_list) {
    // The correction returned is the identity in every case; the UVs decide just the bounds.
    const UvCorrection identity;
    if (!mesh_uvs_list.is_array() || mesh_uvs_list.size() < 10) return {identity, std::nullopt};
    std::vector<double> us, vs;
    us.reserve(mesh_uvs_list.size());
    vs.reserve(mesh_uvs_list.size());
    for (const Json& uv : mesh_uvs_list) {
        if (!uv.is_array() || uv.size() < 2 || !uv[0].is_number() || !uv[1].is_number())
            return {identity, std::nullopt};
        us.push_back(uv[0].get<double>());
        vs.push_back(uv[1].get<double>());
    }
    // Each axis is sorted on its own, so the bounds are per axis and need not belong to one
    // vertex.
    std::sort(us.begin(), us.end());
    std::sort(vs.begin(), vs.end());
    const double n = static_cast<double>(us.size());
    // Cutting about 5 percent at both ends keeps stray UVs from stretching the bounds: 50 points
    // use sorted indexes 2 and 47, while 10 points use 0 and 9, so the smallest accepted list is
    // not trimmed.
    const size_t p5 = static_cast<size_t>(std::max(0.0, std::trunc(n * 0.05)));
    const size_t p95 = std::min(us.size() - 1, static_cast<size_t>(std::trunc(n * 0.95)));
    UvBounds b;
    b.min_u = py_round(us[p5], 6);
    b.max_u = py_round(us[p95], 6);
    b.min_v = py_round(vs[p5], 6);
    b.max_v = py_round(vs[p95], 6);
    return {identity, b};
}

std::string materialx_document(const Json& base_material, const Json& layers, const std::string& rel_tex_dir,
                               const std::optional<UvCorrection>& uv_correction) {
    const UvCorrection corr = uv_correction.value_or(UvCorrection{});
    const Json& base = base_material.is_object() ? base_material : Json::object();
    MtlxWriter w;
    w.line(0, "<?xml version=\"1.0\"?>");
    w.line(0, "<materialx version=\"1.38\" cms=\"\" colorspace=\"lin_rec709\">");
    w.comment(" UV: reads primvars:st (index 0) from the mesh ");
    w.open("texcoord", "UV_texcoord", "vector2");
    w.value("index", "integer", "0");
    w.close("texcoord");
    w.blank();
    w.comment(" UV correction ");
    w.open("multiply", "UV_Corrected", "vector2");
    w.node("in1", "vector2", "UV_texcoord");
    w.value("in2", "vector2", fixed4(corr.scale[0]) + ", " + fixed4(corr.scale[1]));
    w.close("multiply");
    w.blank();
    w.comment(" Base texture (RGBA product photo) ");
    w.open("image", "Tex_BaseColor", "color3");
    // The photo is tagged as sRGB so that a renderer linearises it; the masks below are tagged raw
    // because their values are blend weights, not colours.
    w.value("file", "filename", rel_tex_dir + "/base.png", "srgb_texture");
    w.node("texcoord", "vector2", "UV_Corrected");
    w.value("uaddressmode", "string", "clamp");
    w.value("vaddressmode", "string", "clamp");
    w.close("image");
    w.blank();
    w.comment(" Base Standard Surface ");
    write_surface(w, "Base_color", base, true, 0.9);

    // Node names come from the sanitised layer name and must stay unique: "Gold Foil" and
    // "Gold_Foil" sanitise alike. The fixed nodes above carry no Mask_/Shader_/Mix_ prefix.
    std::set<std::string> used;
    // Holds the name of the surface built so far. Each layer mixes over it and takes its place, so
    // the list must run bottom first; with no usable layer the material points straight at the
    // base.
    std::string below = "Base_color";
    const Json& list = layers.is_array() ? layers : Json::array();
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& layer = list[i];
        const std::string* tex = tex_name_of(layer);
        if (!tex) continue;
        const Json* name_v = find_key(layer, "name");
        // The number is the position in the full list, skipped layers included, so it can have
        // gaps.
        const std::string name =
            name_v && name_v->is_string() ? name_v->get<std::string>() : "Layer" + std::to_string(i);
        const std::string stem = sanitized_layer_name(name);
        std::string id = stem;
        // The search runs against the ids taken so far: "Gold Foil" gets Gold_Foil, then
        // "Gold_Foil" gets Gold_Foil_2, and a later layer really named "Gold_Foil_2" gets
        // Gold_Foil_2_2.
        for (int k = 2; used.count(id); ++k) id = stem + "_" + std::to_string(k);
        used.insert(id);

        w.blank();
        w.comment(" ── Layer: " + name + " ── ");
        w.open("image", "Mask_" + id, "float");
        w.value("file", "filename", rel_tex_dir + "/" + *tex, "raw");
        w.node("texcoord", "vector2", "UV_Corrected");
        w.value("uaddressmode", "string", "clamp");
        w.value("vaddressmode", "string", "clamp");
        w.close("image");
        write_surface(w, "Shader_" + id, layer, false, 0.2);
        w.comment(" mix: mask=1 → layer visible (fg), mask=0 → previous shader visible (bg) ");
        w.open("mix", "Mix_" + id, "surfaceshader");
        w.node("fg", "surfaceshader", "Shader_" + id);
        w.node("bg", "surfaceshader", below);
        w.node("mix", "float", "Mask_" + id);
        w.close("mix");
        below = "Mix_" + id;
    }
    w.blank();
    w.comment(" Final surface material ");
    w.open("surfacematerial", "Brelvik_Material", "material");
    w.node("surfaceshader", "surfaceshader", below);
    w.close("surfacematerial");
    w.line(0, "</materialx>");
    return w.take();
}

void build_materialx_layered(const QString& output_path, const Json& base_material, const Json& layers,
                             const std::string& rel_tex_dir,
                             const std::optional<UvCorrection>& uv_correction) {
    const std::string text = materialx_document(base_material, layers, rel_tex_dir, uv_correction);
    write_file_atomically(output_path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

Json shader_recipe(const Json& base_material, const Json& layers, const RecipeOptions& options) {
    UvCorrection correction;
    std::optional<UvBounds> bounds;
    // An override switches off the mesh analysis entirely: without its own bounds, the recipe gets
    // null bounds.
    if (options.uv_correction_override) {
        correction = *options.uv_correction_override;
        bounds = options.uv_bounds_override;
    } else {
        std::tie(correction, bounds) =
            calculate_uv_correction(options.projection_type, options.mesh_uvs_list);
    }
    const Json& base = base_material.is_object() ? base_material : Json::object();

    Json recipe = Json::object();
    recipe["version"] = "1.6";
    recipe["name"] = options.asset_name;
    recipe["projection_type"] = options.projection_type;
    recipe["uv_correction"] = to_json(correction);
    recipe["uv_bounds"] = bounds ? to_json(*bounds) : Json(nullptr);
    recipe["selected_groups"] = string_list(options.selected_groups);
    recipe["extra_groups"] = string_list(options.extra_groups);

    Json bm = Json::object();
    bm["texture"] = options.rel_tex_dir + "/base.png";
    bm["metallic"] = value_or(base, "metallic", 0.0);
    bm["roughness"] = value_or(base, "roughness", 0.9);
    bm["reflection"] = value_or(base, "reflection", 0.5);
    bm["coating"] = value_or(base, "coating", 0.0);
    bm["color"] = linear_color(material_color(base, "diffuse_rgb", FILE_DEFAULT_DIFFUSE));
    bm["use_label_artwork"] = value_or(base, "use_label_artwork", true);
    add_advanced(bm, base);
    recipe["base_material"] = bm;

    Json entries = Json::array();
    if (layers.is_array()) {
        for (const Json& layer : layers) {
            const std::string* tex = tex_name_of(layer);
            if (!tex) continue;
            const Json* name = find_key(layer, "name");
            // Names are the keys that tie the entries to the stack order, so a nameless layer
            // stops the recipe, whereas materialx_document invents a name. The check covers just
            // layers that have a texture.
            if (!name || name->is_null()) throw std::runtime_error("recipe layer without a name");
            Json e = Json::object();
            e["name"] = *name;
            e["mask"] = options.rel_tex_dir + "/" + *tex;
            e["metallic"] = value_or(layer, "metallic", 0.0);
            e["roughness"] = value_or(layer, "roughness", 0.2);
            e["reflection"] = value_or(layer, "reflection", 0.5);
            e["coating"] = value_or(layer, "coating", 0.0);
            e["opacity"] = value_or(layer, "opacity", 1.0);
            e["color"] = linear_color(material_color(layer, "diffuse_rgb", FILE_DEFAULT_DIFFUSE));
            e["use_label_artwork"] = value_or(layer, "use_label_artwork", false);
            add_advanced(e, layer);
            entries.push_back(std::move(e));
        }
    }

    Json order = Json::array();
    // A given order is stored as it is, even if it names layers that have no entry. Otherwise it
    // is derived top first with the base last: entries Ink, Foil give ["Foil", "Ink", "__base__"].
    if (!options.shader_layers_order.empty()) {
        order = string_list(options.shader_layers_order);
    } else {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) order.push_back((*it)["name"]);
        order.push_back(BASE_LAYER_KEY);
    }
    // The entries may be moved only now, after the order has been read from them.
    recipe["layers"] = std::move(entries);
    recipe["shader_layers_order"] = std::move(order);
    return recipe;
}

void build_shader_recipe_json(const QString& output_path, const Json& base_material, const Json& layers,
                              const RecipeOptions& options) {
    // The recipe is built as an argument, so an error thrown there leaves the file untouched.
    write_json_file(output_path, shader_recipe(base_material, layers, options), 4, true);
}

std::vector<Json> recipe_layers_bottom_to_top(const Json& recipe) {
    const Json* layers = find_key(recipe, "layers");
    if (!layers || !layers->is_array()) return {};
    const Json* order = find_key(recipe, "shader_layers_order");
    // Without an order the layers come back as stored, including nameless ones, which the path
    // below leaves out.
    if (!order || !order->is_array() || order->empty()) return {layers->begin(), layers->end()};

    auto name_of = [](const Json& layer) -> const std::string* {
        const Json* n = find_key(layer, "name");
        return n && n->is_string() ? &n->get_ref<const std::string&>() : nullptr;
    };
    std::vector<Json> stack;
    std::set<std::string> taken;
    for (auto it = order->rbegin(); it != order->rend(); ++it) {
        if (!it->is_string()) continue;
        const std::string& want = it->get_ref<const std::string&>();
        // A name takes effect once, at its lowest place in the stack; names with no layer are
        // passed over.
        if (want == BASE_LAYER_KEY || taken.count(want)) continue;
        for (const Json& layer : *layers) {
            const std::string* n = name_of(layer);
            if (n && *n == want) {
                stack.push_back(layer);
                taken.insert(want);
                break;
            }
        }
    }
    // Layers the order does not mention end up on top, in stored order: with ["Foil", "Ink",
    // "__base__"] a stored Varnish lands above Foil. A second layer with a name already placed is
    // dropped.
    for (const Json& layer : *layers) {
        const std::string* n = name_of(layer);
        if (n && !taken.count(*n)) stack.push_back(layer);
    }
    return stack;
}

}  // namespace brelvik
