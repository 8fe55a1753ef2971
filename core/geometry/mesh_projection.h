#pragma once
// Label projection onto a loaded model: computed texture coordinates written into the model's stage
// as "st" and read back into the flat lists, or the model's own (or box-unwrap) UVs restored; and the
// two records the view builds itself, the defaults of Reset and the scale of Fit to Mesh.
#include "core/base/json_io.h"
#include "core/geometry/mesh_state.h"

#include <QSize>

#include <optional>

namespace brelvik {

// The projection a model without UVs of its own gets at load: Planar "+Z", front faces only.
Json default_load_projection();

// The record of Reset: Planar "+Z", scales 1.0, offsets and rotation 0.0, front faces only.
Json reset_projection_params();

// Records `params` as the last projection, whatever else happens. With the "Original" UV source or
// the type "Unwrap_uv" the box-unwrap UVs (for "Unwrap_uv", when the last load made some), else the
// model's own UVs, else the current ones, are shown and written into the stage. Otherwise, with a
// stage and bounds, every mesh prim of the selection (or named "Mesh") gets its computed UVs: per
// corner for a front-only Planar projection, whose culled faces get CULLED_PLANAR_UV, else per
// point; the lists are then extracted again, over all meshes for an OBJ model, else over the
// selection.
void apply_projection(MeshState& state, const Json& params);

// The record of Fit to Mesh: a copy of the last projection whose scale keeps the texture's aspect
// on the model (the label fills the model's height; round a cylinder's or sphere's bounding
// circumference), offsets and rotation 0.0, scales and offsets rounded to 3 decimals. A texture of
// no known size counts as square. None without bounds.
std::optional<Json> fitted_projection_params(const MeshState& state,
                                             const std::optional<QSize>& texture_size);

}  // namespace brelvik
