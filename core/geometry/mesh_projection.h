#pragma once
// Label projection onto a loaded model: computed texture coordinates written into the model's stage
// as "st" and read back into the flat lists.
#include "core/base/json_io.h"
#include "core/geometry/mesh_state.h"

namespace brelvik {

// The projection a model without UVs of its own gets at load: Planar "+Z", front faces only.
Json default_load_projection();

// Records `params` as the last projection; with a stage and bounds, gives every mesh prim (of the
// selection, or named "Mesh") its computed UVs: per corner for a front-only Planar projection, whose
// culled faces get CULLED_PLANAR_UV, else per point. The lists are then extracted again, over all
// meshes for an OBJ model, else over the selection.
void apply_projection(MeshState& state, const Json& params);

}  // namespace brelvik
