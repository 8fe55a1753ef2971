#pragma once
// The thumbnail model: a UV sphere of radius 1 about the origin, resting on the preview's floor grid.
#include "core/geometry/mesh_state.h"

namespace brelvik::thumbs {

// `rings` bands from pole to pole and `segments` around. One point per pole and one per ring
// corner, so the preview's averaged normals come out radial everywhere, the seam included; the
// texture coordinates are per corner (u around from the seam, v from the south pole up).
MeshState uv_sphere(int rings, int segments);

}  // namespace brelvik::thumbs
