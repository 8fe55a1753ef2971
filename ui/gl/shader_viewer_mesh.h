#pragma once
// What the material preview uploads, built without OpenGL: the interleaved triangle list of a mesh
// state (position, normal, texture coordinate: 8 floats, 32 bytes a vertex, fanned faces), its
// normals, the floor grid, and the mesh lists of an OBJ file read by the view's own policy.
#include "core/geometry/mesh_state.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvik {

inline constexpr int PREVIEW_VERTEX_FLOATS = 8;
inline constexpr int PREVIEW_VERTEX_BYTES = PREVIEW_VERTEX_FLOATS * 4;
inline constexpr int PREVIEW_NORMAL_OFFSET = 12;
inline constexpr int PREVIEW_UV_OFFSET = 24;

struct PreviewTriangles {
    std::vector<float> data;  // PREVIEW_VERTEX_FLOATS a vertex, three vertices a triangle
    int vertex_count = 0;
};

// Faces in order, each fanned from its first corner. Normals: with `smooth`, the file's normals when
// they hold one per point, else angle-weighted ones; without, the face's own from its first three
// corners. UVs by the views' corner rule, the UV at index 0 where a corner has none; (0, 0) for a
// mesh without UVs. Faces with fewer than three corners or naming a point outside the list (a copied
// mesh may) give nothing.
PreviewTriangles build_preview_triangles(const MeshState& state, bool smooth,
                                         const std::optional<std::vector<Vec3f>>& file_normals);

// (p1 - p0) x (p2 - p0) of a face's first three corners, normalised when longer than 1e-8.
Vec3 face_normal(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2);

// Angle-weighted point normals, summed in double: each face's unit normal weighted by its corner
// angle. Points no face uses keep (0, 0, 0).
std::vector<Vec3f> compute_preview_normals(const std::vector<Vec3f>& points, const std::vector<int>& counts,
                                           const std::vector<int>& indices);

// The file's "vn" records averaged onto the points, over the faces that name a normal at every
// corner; no value without normals, faces or such a face. Out-of-range indices are passed over.
// `corner_normals` holds one entry per corner of `indices`, -1 where none is named.
std::optional<std::vector<Vec3f>> normals_from_obj_faces(size_t point_count, const std::vector<int>& counts,
                                                         const std::vector<int>& indices,
                                                         const std::vector<int>& corner_normals,
                                                         const std::vector<Vec3f>& file_normals);

// 42 lines (84 positions, x y z each) of a 20 x 20 grid of unit cells in the plane y = -1.
std::vector<float> preview_grid_lines();

class PreviewObjError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PreviewObj {
    std::vector<Vec3f> points;  // every point of the file
    std::vector<Vec2f> uvs;     // every texture coordinate
    std::vector<int> counts;    // the kept faces
    std::vector<int> indices;
    std::vector<int> uv_indices;  // of the corners that name one, in order
    std::optional<std::vector<Vec3f>> normals;
    Bounds3 bounds;  // over every point of the file
};

// Reads an OBJ file for the material preview: the group is the first token after "g" or "o"
// ("Default" before any and for a bare line), a non-empty selection keeps the faces of the groups it
// names exactly. A texture or normal index outside its list is kept and guarded where it is used; a
// point index outside the list is an error naming its line. Throws PreviewObjError with "Invalid
// path", "No vertices found" or the reader's text.
PreviewObj read_preview_obj(const QString& path, const std::optional<GroupList>& selected_groups);

}  // namespace brelvik
