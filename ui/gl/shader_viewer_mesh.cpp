/*
 * Turns mesh lists into the vertex data the preview draws. read_preview_obj converts a file's
 * points and kept faces to single precision and averages its normals onto the points;
 * build_preview_triangles then fans the usable faces into one interleaved list, with point normals
 * when smooth and face normals otherwise. The functions that work on count and index lists walk
 * them through for_each_face, so counts that ask for more corners than exist are cut short instead
 * of reading past the end. Normals are summed in double and narrowed to float last.
 */
#include "ui/gl/shader_viewer_mesh.h"

#include "core/geometry/obj_reader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace brelvik {
namespace {

// Lengths and angle sums below this count as zero, so degenerate input skips a division instead of
// producing infinities or NaN.
constexpr double TINY = 1e-8;

struct DVec {
    double x = 0, y = 0, z = 0;
};

// Widens before subtracting, so the edge between two close points far from the origin is not
// rounded to float again.
DVec sub(const Vec3f& a, const Vec3f& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
DVec cross(const DVec& a, const DVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const DVec& a, const DVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const DVec& a) { return std::sqrt(dot(a, a)); }

// Each face's corner range, clipped to the index list.
template <typename F>
void for_each_face(const std::vector<int>& counts, const std::vector<int>& indices, F&& f) {
    size_t start = 0;
    for (const int count : counts) {
        // n is capped by what is left, so start never passes indices.size() and the unsigned
        // subtraction cannot wrap. Counts {4, 4} over 6 indices give the ranges (0, 4) and (4, 2);
        // a negative count gives an empty range.
        const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), indices.size() - start);
        f(start, n);
        start += n;
    }
}

// Needed before points are indexed: for_each_face bounds the positions in the index list, not the
// values stored there.
bool points_known(const std::vector<int>& indices, size_t first, size_t n, size_t point_count) {
    for (size_t k = first; k < first + n; ++k)
        if (indices[k] < 0 || static_cast<size_t>(indices[k]) >= point_count) return false;
    return true;
}

Vec3f normalised(const DVec& v) {
    const double len = length(v);
    // Too short to have a direction, so it is passed through; a point that received no normals
    // stays (0, 0, 0).
    if (len < TINY) return {float(v.x), float(v.y), float(v.z)};
    return {float(v.x / len), float(v.y / len), float(v.z / len)};
}

}  // namespace

Vec3 face_normal(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2) {
    DVec n = cross(sub(p1, p0), sub(p2, p0));
    const double len = length(n);
    if (len > TINY) n = {n.x / len, n.y / len, n.z / len};
    return {n.x, n.y, n.z};
}

std::vector<Vec3f> compute_preview_normals(const std::vector<Vec3f>& points, const std::vector<int>& counts,
                                           const std::vector<int>& indices) {
    std::vector<DVec> sum(points.size());
    std::vector<double> weight(points.size(), 0.0);
    for_each_face(counts, indices, [&](size_t first, size_t n) {
        if (n < 3 || !points_known(indices, first, n, points.size())) return;
        const Vec3f& p0 = points[size_t(indices[first])];
        DVec fn =
            cross(sub(points[size_t(indices[first + 1])], p0), sub(points[size_t(indices[first + 2])], p0));
        const double len = length(fn);
        // The first three corners decide the face's plane; when they lie on one line there is no
        // normal to add.
        if (len <= TINY) return;
        fn = {fn.x / len, fn.y / len, fn.z / len};
        // Weighting by angle makes the result independent of how a flat face is split: a square's
        // corner adds 90 degrees whole, and 45 + 45 when the diagonal runs through it.
        for (size_t j = 0; j < n; ++j) {
            const size_t p = size_t(indices[first + j]);
            const Vec3f& here = points[p];
            // Adding n before taking the remainder avoids an unsigned wrap at the first corner:
            // with n = 4, j = 0 the previous corner is 3.
            DVec a = sub(points[size_t(indices[first + (j + n - 1) % n])], here);
            DVec b = sub(points[size_t(indices[first + (j + 1) % n])], here);
            const double la = length(a), lb = length(b);
            // A neighbour at the same position spans no angle, so this corner is skipped while the
            // face's others still count.
            if (la < TINY || lb < TINY) continue;
            a = {a.x / la, a.y / la, a.z / la};
            b = {b.x / lb, b.y / lb, b.z / lb};
            // Rounding can push the dot product of two unit vectors just past 1, where acos
            // returns NaN and would spoil the point's whole sum.
            const double angle = std::acos(std::clamp(dot(a, b), -1.0, 1.0));
            sum[p].x += fn.x * angle;
            sum[p].y += fn.y * angle;
            sum[p].z += fn.z * angle;
            weight[p] += angle;
        }
    });
    std::vector<Vec3f> out(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const double w = weight[i] < TINY ? 1.0 : weight[i];
        out[i] = normalised({sum[i].x / w, sum[i].y / w, sum[i].z / w});
    }
    return out;
}

std::optional<std::vector<Vec3f>> normals_from_obj_faces(size_t point_count, const std::vector<int>& counts,
                                                         const std::vector<int>& indices,
                                                         const std::vector<int>& corner_normals,
                                                         const std::vector<Vec3f>& file_normals) {
    if (file_normals.empty() || counts.empty()) return std::nullopt;
    std::vector<DVec> sum(point_count);
    std::vector<int> count(point_count, 0);
    bool any = false;
    for_each_face(counts, indices, [&](size_t first, size_t n) {
        if (n == 0) return;
        // The whole face is checked before anything is summed, so a face with one unnamed corner
        // leaves no partial contribution behind.
        for (size_t k = first; k < first + n; ++k)
            if (k >= corner_normals.size() || corner_normals[k] < 0) return;
        any = true;
        for (size_t k = first; k < first + n; ++k) {
            const int p = indices[k];
            const int t = corner_normals[k];
            // An index outside its list drops just this corner; the face has already set any, so a
            // result is still returned.
            if (p < 0 || size_t(p) >= point_count || size_t(t) >= file_normals.size()) continue;
            const Vec3f& v = file_normals[size_t(t)];
            sum[size_t(p)].x += v.x;
            sum[size_t(p)].y += v.y;
            sum[size_t(p)].z += v.z;
            ++count[size_t(p)];
        }
    });
    if (!any) return std::nullopt;
    std::vector<Vec3f> out(point_count);
    for (size_t i = 0; i < point_count; ++i) {
        const double c = count[i] > 0 ? count[i] : 1;
        out[i] = normalised({sum[i].x / c, sum[i].y / c, sum[i].z / c});
    }
    return out;
}

PreviewTriangles build_preview_triangles(const MeshState& s, bool smooth,
                                         const std::optional<std::vector<Vec3f>>& file_normals) {
    PreviewTriangles out;
    const std::vector<Vec3f>& pts = s.mesh_points;
    if (pts.empty()) return out;
    const std::vector<int>& idx = s.mesh_indices;

    std::vector<Vec3f> smooth_normals;
    if (smooth) {
        // smooth_normals is indexed by point below, so a list of another length cannot be used and
        // the normals are computed instead.
        if (file_normals && file_normals->size() == pts.size())
            smooth_normals = *file_normals;
        else
            smooth_normals = compute_preview_normals(pts, s.mesh_counts, idx);
    }
    const bool has_uvs = !s.mesh_uvs.empty();
    const std::vector<int> uv_of =
        has_uvs ? corner_uv_lookup(s.mesh_uvs.size(), s.mesh_uv_indices, pts.size(), idx)
                : std::vector<int>{};

    // This pass only sizes the buffer. It is an upper bound, since faces naming unknown points are
    // dropped in the next pass. A quad counts as 2 triangles: 6 vertices, 48 floats.
    size_t triangles = 0;
    for_each_face(s.mesh_counts, idx, [&](size_t, size_t n) { triangles += n >= 3 ? n - 2 : 0; });
    out.data.reserve(triangles * 3 * PREVIEW_VERTEX_FLOATS);

    for_each_face(s.mesh_counts, idx, [&](size_t first, size_t n) {
        if (n < 3 || !points_known(idx, first, n, pts.size())) return;
        const Vec3 fn =
            face_normal(pts[size_t(idx[first])], pts[size_t(idx[first + 1])], pts[size_t(idx[first + 2])]);
        // Appends one full vertex. Corners are repeated rather than shared between triangles,
        // which lets a point carry a different normal and UV in each face.
        auto corner = [&](size_t k) {
            const size_t p = size_t(idx[k]);
            const Vec3f& pos = pts[p];
            Vec3f nrm = smooth ? smooth_normals[p] : Vec3f{float(fn.x), float(fn.y), float(fn.z)};
            Vec2f uv;
            if (has_uvs) uv = s.mesh_uvs[uv_of[k] >= 0 ? size_t(uv_of[k]) : 0];
            out.data.insert(out.data.end(), {pos.x, pos.y, pos.z, nrm.x, nrm.y, nrm.z, uv.u, uv.v});
        };
        // Five corners give (0, 1, 2), (0, 2, 3) and (0, 3, 4), keeping the face's winding. The
        // fan covers the face exactly when it is convex.
        for (size_t i = 1; i + 1 < n; ++i) {
            corner(first);
            corner(first + i);
            corner(first + i + 1);
        }
    });
    out.vertex_count = int(out.data.size() / PREVIEW_VERTEX_FLOATS);
    return out;
}

std::vector<float> preview_grid_lines() {
    std::vector<float> v;
    v.reserve(84 * 3);
    // 21 values of i with two lines each, one along z and one along x, make the 42 lines.
    for (int i = -10; i <= 10; ++i) {
        const float f = float(i);
        v.insert(v.end(), {f, -1, -10, f, -1, 10});
        v.insert(v.end(), {-10, -1, f, 10, -1, f});
    }
    return v;
}

PreviewObj read_preview_obj(const QString& path, const std::optional<GroupList>& selected_groups) {
    if (path.isEmpty() || !QFileInfo::exists(path)) throw PreviewObjError("Invalid path");
    ObjReadOptions options;
    options.group_naming = ObjGroupNaming::FirstToken;
    options.check_attribute_ranges = false;
    ObjMesh mesh;
    try {
        mesh = read_obj_file(path, options);
    } catch (const ObjError& e) {
        // A file of faces without points says so, whatever its faces name.
        options.lenient = true;
        // The second, lenient reading only chooses the message; its mesh is never used, and a file
        // that does have points reports the first error.
        const ObjMesh whole = read_obj_file(path, options);
        if (whole.points.empty() && whole.error.empty()) throw PreviewObjError("No vertices found");
        throw PreviewObjError(e.what());
    }
    if (mesh.points.empty()) throw PreviewObjError("No vertices found");

    PreviewObj out;
    out.points.reserve(mesh.points.size());
    for (const Vec3& p : mesh.points) out.points.push_back({float(p.x), float(p.y), float(p.z)});
    out.uvs.reserve(mesh.uvs.size());
    for (const Vec2& t : mesh.uvs) out.uvs.push_back({float(t.u), float(t.v)});

    const GroupSelection selection(selected_groups.value_or(GroupList{}), GroupSelection::Match::Exact);
    const std::vector<char> keep = selection.face_flags(mesh);
    std::vector<int> corner_normals;
    // All points were copied above, so the kept faces' indices stay valid without renumbering.
    for (size_t f = 0; f < mesh.face_count(); ++f) {
        if (!keep[f]) continue;
        out.counts.push_back(mesh.corners_of(f));
        for (int c = mesh.face_starts[f]; c < mesh.face_starts[f + 1]; ++c) {
            out.indices.push_back(mesh.corner_points[size_t(c)]);
            if (mesh.corner_uvs[size_t(c)] != OBJ_NO_INDEX)
                out.uv_indices.push_back(mesh.corner_uvs[size_t(c)]);
            // Pushed for every corner, even one that names no normal, so that this list stays in
            // step with out.indices; normals_from_obj_faces reads both at the same position.
            corner_normals.push_back(mesh.corner_normals[size_t(c)]);
        }
    }
    std::vector<Vec3f> file_normals;
    file_normals.reserve(mesh.normals.size());
    for (const Vec3& n : mesh.normals) file_normals.push_back({float(n.x), float(n.y), float(n.z)});
    out.normals =
        normals_from_obj_faces(out.points.size(), out.counts, out.indices, corner_normals, file_normals);
    // The dereference relies on the check for empty points above.
    out.bounds = *bounds_of(mesh.points);
    return out;
}

}  // namespace brelvik
