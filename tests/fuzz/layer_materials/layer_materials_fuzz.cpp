// A product's `shader_materials` as sessions store them: read back, written again, put in stack
// order, made into export layers and the base material, and written as the MaterialX document
// and the recipe.
#include "support/fuzz_support.h"

#include "core/base/json_io.h"
#include "core/material/layer_material.h"
#include "core/material/material_bridge.h"

#include <exception>

using namespace brelvik;

// Parses the input as JSON, normalises the material records through a read, write and read, and
// feeds the result to the export code. Mask records become a bottom-to-top layer list and the base
// record a separate object; both then go to the MaterialX and recipe writers. Results are mostly
// discarded, since the target looks for crashes and escaping exceptions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    Json input;
    try {
        input = parse_json(fuzz::text_of(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    // Without this key the whole input is taken as the materials record, so bare records work as
    // inputs too.
    const Json* stored = find_key(input, "shader_materials");
    const Json materials = _deserialize_shader_materials(stored ? *stored : input);
    const Json again = _deserialize_shader_materials(_serialize_shader_materials(materials));
    const Json* order = find_key(input, "shader_layers_order");
    Json layers = Json::array();
    // The order comes unchecked from the input, yet each key returned must exist in the record:
    // at() throws otherwise, and no try surrounds this loop.
    for (const std::string& key : _mask_layers_bottom_to_top(order ? *order : Json(), again)) {
        Json layer = _layer_dict_for_export(key, again.at(key));
        layer["_tex_name"] = "mask_" + sanitized_layer_name(key) + ".png";
        layers.push_back(std::move(layer));
    }
    Json base = Json::object();
    if (const Json* b = find_key(again, BASE_LAYER_KEY)) {
        base = base_material_record(*b);
        (void)thin_film_preview_rgb(*b);
        (void)_phong_preview_color(material_color(*b, "diffuse", DEFAULT_DIFFUSE),
                                   value_or(*b, "metallic", 0.0), value_or(*b, "roughness", 0.5));
        (void)_emission_texture_rgb(material_color(*b, "emission_color", {0, 0, 0}),
                                    value_or(*b, "emission_strength", 0.0));
    }
    for (const auto& [key, rec] : again.items()) {
        (void)format_layer_material_title(key);
        (void)normalize_thin_film_fields(rec);
    }
    // Only the document and recipe steps may throw; an exception from anything above, parsing
    // aside, ends the run as a failure.
    try {
        (void)materialx_document(base, layers, "./textures", UvCorrection{});
        RecipeOptions options;
        options.mesh_uvs_list = input.contains("uvs") ? input["uvs"] : Json();
        const Json recipe = shader_recipe(base, layers, options);
        (void)recipe_layers_bottom_to_top(recipe);
        (void)calculate_uv_correction("Unwrap_uv", options.mesh_uvs_list);
    } catch (const std::exception&) {
        // A layer without a name is refused with an error.
    }
    return 0;
}
