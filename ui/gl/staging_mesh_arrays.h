#pragma once
// What the staging view uploads into its vertex buffers for one mesh state, built without GL: the
// filled faces one vertex per drawn corner (flat face normal, the corner's UV and UV colour), fanned
// into triangles, and the wireframe as each edge of the faces once over the mesh's own points. The
// geometry and the UVs are built apart, so that a projection step rebuilds only the UVs.
#include "core/geometry/mesh_state.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace brelvik {

// Leaves new elements uninitialised, so that the threads that fill a big array touch its fresh pages
// first, in parallel, instead of one thread zeroing them all beforehand.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// An array that every builder below fills whole: resizing it writes nothing.
template <typename T>
using StagingArray = std::vector<T, UninitializedAllocator<T>>;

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
    StagingArray<StagingPositionNormal> vertices;
    StagingArray<uint32_t> triangles;
    std::vector<uint32_t> edges;
    StagingArray<uint32_t> corners;  // the face corner (index into mesh_indices) of each vertex
    size_t faces = 0;
    bool with_edges = true;  // the edges were built
};
// The part that the UVs decide, one per vertex of the geometry.
struct StagingUvColour {
    float uv[2];
    float colour[3];
};
using StagingUvArray = StagingArray<StagingUvColour>;

// The grey of an untextured model, also the colour a corner without UV keeps before any with one.
inline constexpr float UNTEXTURED_GREY = 0.7f;

// Faces with fewer than three corners, or naming a point outside the list, are not drawn. Built in
// chunks of faces on the worker threads. Without `with_edges` the wireframe stays empty (a view that
// draws none saves the sort of every edge); the rest is the same.
StagingGeometry build_staging_geometry(const MeshState& state, bool with_edges = true);
// A corner without UV keeps the texture coordinate and colour of the corner drawn before it, as the
// current values of the fixed-function pipeline would. Empty when the state has no UVs.
StagingUvArray build_staging_uvs(const MeshState& state, const StagingGeometry& geometry);
// The same into `out`, whose memory is reused.
void build_staging_uvs(const MeshState& state, std::span<const uint32_t> corners, StagingUvArray& out);
// Both together, vertex by vertex.
StagingMeshArrays build_staging_arrays(const MeshState& state);

// Both parts built ahead for one mesh state, off the interface thread, for the view that takes the
// state to upload instead of building its own.
struct StagingPrebuilt {
    uint64_t mesh_revision = 0;  // of the state they were built for
    uint64_t geometry_revision = 0;
    StagingGeometry geometry;
    StagingUvArray uvs;
};
std::shared_ptr<StagingPrebuilt> prebuild_staging_arrays(const MeshState& state, bool with_edges);

}  // namespace brelvik
