#pragma once
// What the staging view uploads into its vertex buffers for one mesh state, built without GL: the
// filled faces one vertex per drawn corner (flat face normal, the corner's UV and UV colour), fanned
// into triangles, and the wireframe as each edge of the faces once over the mesh's own points. The
// geometry and the UVs are built apart, so that a projection step rebuilds only the UVs.
#include "core/geometry/mesh_state.h"

#include <cstdint>
#include <vector>

namespace brelvik {

struct StagingVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float colour[3];  // the UV layout as a colour (u, 1, v)
};

struct StagingMeshArrays {
    std::vector<StagingVertex> vertices;
    std::vector<uint32_t> triangles;  // indices into `vertices`, three a triangle
    std::vector<uint32_t> edges;      // indices into the state's points, two an edge
    bool has_uvs = false;             // the state has UVs, so texture coordinates and colours count
    size_t faces = 0;                 // faces drawn
};

// The part of the arrays that only the points and faces decide.
struct StagingPositionNormal {
    float position[3];
    float normal[3];
};
struct StagingGeometry {
    std::vector<StagingPositionNormal> vertices;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> edges;
    std::vector<uint32_t> corners;  // the face corner (index into mesh_indices) of each vertex
    size_t faces = 0;
};
// The part that the UVs decide, one per vertex of the geometry.
struct StagingUvColour {
    float uv[2];
    float colour[3];
};

// The grey of an untextured model, also the colour a corner without UV keeps before any with one.
inline constexpr float UNTEXTURED_GREY = 0.7f;

// Faces with fewer than three corners, or naming a point outside the list, are not drawn.
StagingGeometry build_staging_geometry(const MeshState& state);
// A corner without UV keeps the texture coordinate and colour of the corner drawn before it, as the
// current values of the fixed-function pipeline would. Empty when the state has no UVs.
std::vector<StagingUvColour> build_staging_uvs(const MeshState& state, const StagingGeometry& geometry);
// The same into `out`, whose memory is reused.
void build_staging_uvs(const MeshState& state, const std::vector<uint32_t>& corners,
                       std::vector<StagingUvColour>& out);
// Both together, vertex by vertex.
StagingMeshArrays build_staging_arrays(const MeshState& state);

}  // namespace brelvik
