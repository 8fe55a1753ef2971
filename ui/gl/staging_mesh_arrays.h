#pragma once
// What the staging view uploads into its vertex buffers for one mesh state, built without GL: the
// filled faces one vertex per drawn corner (flat face normal, the corner's UV and UV colour), fanned
// into triangles, and the wireframe as each edge of the faces once over the mesh's own points.
#include "core/geometry/mesh_state.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace brelvik {

struct StagingVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float colour[3];  // the UV layout as a colour (u, 1, v)
};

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

struct StagingMeshArrays {
    std::vector<StagingVertex, UninitializedAllocator<StagingVertex>> vertices;
    std::vector<uint32_t> triangles;  // indices into `vertices`, three a triangle
    std::vector<uint32_t> edges;      // indices into the state's points, two an edge
    bool has_uvs = false;             // the state has UVs, so texture coordinates and colours count
    size_t faces = 0;                 // faces drawn
    bool with_edges = true;           // the edges were built
};

// The grey of an untextured model, also the colour a corner without UV keeps before any with one.
inline constexpr float UNTEXTURED_GREY = 0.7f;

// Faces with fewer than three corners, or naming a point outside the list, are not drawn. A corner
// without UV keeps the texture coordinate and colour of the corner drawn before it, as the current
// values of the fixed-function pipeline would. Without `with_edges` the wireframe stays empty (a view
// that draws none saves the sort of every edge).
StagingMeshArrays build_staging_arrays(const MeshState& state, bool with_edges = true);

}  // namespace brelvik
