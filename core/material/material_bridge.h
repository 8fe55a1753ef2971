#pragma once
// The layered material of a scene folder for the host applications: "Label_Shader.mtlx" (a
// MaterialX document: the base standard surface covered, bottom layer first, by each mask layer
// through a mix node) and "Label_Recipe.json" (the same stack with every material value).
// Both take the base material record and the ExportLayer list, bottom first; layers without a
// `_tex_name` (no mask texture was written) are left out.
#include "core/base/json_io.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelvik {

struct UvCorrection {
    std::array<double, 3> location{0.0, 0.0, 0.0};
    std::array<double, 3> scale{1.0, 1.0, 1.0};
};

struct UvBounds {
    double min_u = 0, max_u = 0, min_v = 0, max_v = 0;
};

Json to_json(const UvCorrection& c);
Json to_json(const UvBounds& b);

// Every code point other than A-Z, a-z, 0-9 and "_" becomes "_" (the mask texture stem).
std::string sanitized_layer_name(const std::string& name);

// IEC 61966-2-1 decoding of one component 0..1.
double _srgb_to_linear(double c);

// Bounds from the 5th and 95th percentiles of at least ten [u, v] pairs; none for fewer or for
// an entry that is not a pair of numbers. The correction is the identity.
std::pair<UvCorrection, std::optional<UvBounds>> calculate_uv_correction(const std::string& projection_type,
                                                                         const Json& mesh_uvs_list = nullptr);

std::string materialx_document(const Json& base_material, const Json& layers,
                               const std::string& rel_tex_dir = "textures",
                               const std::optional<UvCorrection>& uv_correction = std::nullopt);
// Throws std::runtime_error when the file cannot be written; an old file stays whole.
void build_materialx_layered(const QString& output_path, const Json& base_material, const Json& layers,
                             const std::string& rel_tex_dir = "textures",
                             const std::optional<UvCorrection>& uv_correction = std::nullopt);

struct RecipeOptions {
    std::string rel_tex_dir = "textures";
    std::string dcc_target = "blender";  // accepted, not written
    std::string projection_type = "Planar";
    Json mesh_uvs_list = nullptr;
    std::string asset_name = "Brelvik";
    std::optional<UvCorrection> uv_correction_override;
    std::optional<UvBounds> uv_bounds_override;  // only taken with a correction override
    std::vector<std::string> selected_groups;
    std::vector<std::string> extra_groups;
    std::vector<std::string> shader_layers_order;  // top row first; empty: derived from the layers
};

// Throws std::runtime_error for a written layer without a name.
Json shader_recipe(const Json& base_material, const Json& layers, const RecipeOptions& options = {});
// Throws std::runtime_error when the file cannot be written or a layer has no name.
void build_shader_recipe_json(const QString& output_path, const Json& base_material, const Json& layers,
                              const RecipeOptions& options = {});

// How a reader stacks a recipe's layers, bottom first.
std::vector<Json> recipe_layers_bottom_to_top(const Json& recipe);

}  // namespace brelvik
