/*
 * Builds a studio product record from the example export job, so tests work on the same data as
 * the shipped example. Each export layer yields one entry in the group list and one material
 * stored under the layer's name; the base material goes through the same conversion.
 */
#include "sample_product.h"

#include <QDir>

namespace brelvik::test {
namespace {

// The material keys of an ExportLayer that a LayerMaterial holds under the same name.
const char* const MATERIAL_KEYS[] = {"metallic",          "roughness",      "reflection",
                                     "coating",           "coat_roughness", "opacity",
                                     "emission_strength", "emission_color", "sheen",
                                     "sheen_roughness",   "thin_film_ior",  "thin_film_thickness_nm",
                                     "thin_film_weight",  "thin_film",      "use_label_artwork"};

Json material_of(const Json& layer) {
    // Only keys present in the layer are copied, so an absent setting stays absent instead of
    // gaining a default. The colour is the exception: it moves from diffuse_rgb to diffuse and
    // falls back to a mid grey.
    Json rec = Json::object();
    rec["mask_path"] = nullptr;
    rec["enabled"] = true;
    rec["diffuse"] = layer.value("diffuse_rgb", Json::array({121, 121, 121}));
    for (const char* key : MATERIAL_KEYS)
        if (layer.contains(key)) rec[key] = layer[key];
    return rec;
}

}  // namespace

QString examples_dir() { return QDir(QStringLiteral(BRELVIK_SOURCE_DIR)).filePath("examples"); }

Json sample_studio_product() {
    const Json job = read_json_file(QDir(examples_dir()).filePath("job.json"));
    Json groups = Json::array();
    Json materials = Json::object();
    for (const Json& layer : job["layers_for_export"]) {
        groups.push_back(layer["group"]);
        // Keyed by name: a second layer of the same name would replace the first material, while
        // both groups stay listed.
        materials[layer["name"].get<std::string>()] = material_of(layer);
    }
    Json base = material_of(job["base_material"]);
    // The base entry carries no opacity; erasing is harmless when the job gave none.
    base.erase("opacity");
    materials["__base__"] = base;
    return Json{{"id", "aurora"},
                {"name", job["asset_name"]},
                {"obj_path", QDir(examples_dir()).filePath("bottle.obj").toStdString()},
                {"selected_groups", job["selected_groups"]},
                {"roi", job["roi"]},
                {"shader_groups", groups},
                {"shader_materials", materials},
                {"shader_layers_order", job["shader_layers_order"]}};
}

}  // namespace brelvik::test
