#pragma once
// The mesh record: the five mesh keys of a product's MeshData (`points`, `face_vertex_counts`,
// `face_vertex_indices`, `uvs`, `uv_indices`), as the export job and the OBJ reader hand it on.
#include "core/base/json_fwd.h"
#include "core/geometry/mesh_types.h"

#include <optional>
#include <vector>

namespace brelvik {

struct MeshRecord {
    std::vector<Vec3> points;
    std::vector<int> face_vertex_counts;
    std::vector<int> face_vertex_indices;
    std::vector<Vec2> uvs;
    std::optional<std::vector<int>> uv_indices;  // one per corner, or no value

    // Reads the five keys of a record (others are ignored); missing or malformed lists read as
    // empty, a missing or null `uv_indices` as no value, entries that are no numbers as 0. A
    // number that is not finite, or an index or count outside the range of an int, throws
    // JsonError naming the key.
    static MeshRecord from_json(const Json& rec);
    Json to_json() const;
};

// The UV index of every face corner by the viewers' corner rule: indexed UVs with one index per
// corner, else one index per point; unindexed UVs with one per corner, else one per point. No value
// when the record fits none of these or a corner's UV lies outside the list.
std::optional<std::vector<int>> corner_uv_references(const std::vector<Vec2>& uvs,
                                                     const std::optional<std::vector<int>>& uv_indices,
                                                     size_t point_count,
                                                     const std::vector<int>& face_vertex_indices);

enum class UvInterpolation { Vertex, FaceVarying, FaceVaryingIndexed };

// How the USD writers store a record's UVs: indexed face-varying when there is one index per corner,
// plain face-varying with one UV per corner, else one per point.
UvInterpolation usd_uv_interpolation(size_t uv_count, const std::optional<std::vector<int>>& uv_indices,
                                     size_t corner_count);

}  // namespace brelvik
