/*
 * Moves the mesh lists between JSON and typed vectors, and settles how a record's UVs belong to
 * its face corners. from_json is lenient about missing lists but throws on numbers that cannot be
 * represented, through the helpers int_list and num. corner_uv_references resolves a UV index for
 * every corner or gives up on the whole record, while usd_uv_interpolation compares counts alone
 * and does not look at the indices themselves.
 */
#include "core/geometry/mesh_record.h"
#include "core/base/json_io.h"

namespace brelvik {
namespace {

std::vector<int> int_list(const Json* v, const char* key) {
    std::vector<int> out;
    if (!v || !v->is_array()) return out;
    out.reserve(v->size());
    for (const Json& e : *v) {
        // An entry that is no number still takes up a place as 0, so later entries keep their
        // positions.
        if (!e.is_number()) {
            out.push_back(0);
            continue;
        }
        const std::optional<int> i = int_value(e);
        if (!i)
            throw JsonError(std::string("`") + key + "` holds " + write_json(e) +
                            ", which is no whole number within the range of an index");
        out.push_back(*i);
    }
    return out;
}

double num(const Json& a, size_t i, const char* key) {
    // A short row is filled up with zeros: a point [1, 2] reads as 1, 2, 0.
    if (i >= a.size() || !a[i].is_number()) return 0.0;
    const std::optional<double> d = finite_value(a[i]);
    if (!d) throw JsonError(std::string("`") + key + "` holds a number that is not finite");
    return *d;
}

}  // namespace

MeshRecord MeshRecord::from_json(const Json& rec) {
    MeshRecord m;
    if (const Json* pts = find_key(rec, "points"); pts && pts->is_array()) {
        m.points.reserve(pts->size());
        for (const Json& p : *pts)
            if (p.is_array())
                m.points.push_back({num(p, 0, "points"), num(p, 1, "points"), num(p, 2, "points")});
    }
    m.face_vertex_counts = int_list(find_key(rec, "face_vertex_counts"), "face_vertex_counts");
    m.face_vertex_indices = int_list(find_key(rec, "face_vertex_indices"), "face_vertex_indices");
    if (const Json* uvs = find_key(rec, "uvs"); uvs && uvs->is_array()) {
        m.uvs.reserve(uvs->size());
        for (const Json& t : *uvs)
            if (t.is_array()) m.uvs.push_back({num(t, 0, "uvs"), num(t, 1, "uvs")});
    }
    // An empty array becomes a present but empty list, unlike null; to_json keeps that difference,
    // writing [] for one and null for the other.
    if (const Json* idx = find_key(rec, "uv_indices"); idx && idx->is_array())
        m.uv_indices = int_list(idx, "uv_indices");
    return m;
}

Json MeshRecord::to_json() const {
    Json j = Json::object();
    Json pts = Json::array();
    for (const Vec3& p : points) pts.push_back(Json::array({p.x, p.y, p.z}));
    j["points"] = std::move(pts);
    j["face_vertex_counts"] = face_vertex_counts;
    j["face_vertex_indices"] = face_vertex_indices;
    Json t = Json::array();
    for (const Vec2& uv : uvs) t.push_back(Json::array({uv.u, uv.v}));
    j["uvs"] = std::move(t);
    j["uv_indices"] = uv_indices ? Json(*uv_indices) : Json(nullptr);
    return j;
}

std::optional<std::vector<int>> corner_uv_references(const std::vector<Vec2>& uvs,
                                                     const std::optional<std::vector<int>>& uv_indices,
                                                     size_t point_count,
                                                     const std::vector<int>& face_vertex_indices) {
    const size_t corners = face_vertex_indices.size();
    std::vector<int> refs(corners);
    const bool indexed = uv_indices && !uv_indices->empty();
    for (size_t k = 0; k < corners; ++k) {
        const int p = face_vertex_indices[k];
        // The point index is checked even where the UV is found by corner, so one bad point index
        // leaves the whole record without a result.
        if (p < 0 || static_cast<size_t>(p) >= point_count) return std::nullopt;
        long long t;
        if (indexed) {
            // The corner count is tested first, so it wins when both counts agree: with 4 corners,
            // 4 points and 4 indices, corner k reads index k and not the index of its point.
            if (uv_indices->size() == corners)
                t = (*uv_indices)[k];
            else if (uv_indices->size() == point_count)
                t = (*uv_indices)[static_cast<size_t>(p)];
            else
                return std::nullopt;
        } else {
            // Same precedence without indices. With 24 corners, 8 points and 8 UVs, a corner on
            // point 5 takes UV 5; with 24 UVs, corner 5 takes UV 5.
            t = uvs.size() == corners ? static_cast<long long>(k) : p;
        }
        // The wide type lets a negative index be caught here before the cast to an unsigned size.
        if (t < 0 || static_cast<size_t>(t) >= uvs.size()) return std::nullopt;
        refs[k] = static_cast<int>(t);
    }
    return refs;
}

UvInterpolation usd_uv_interpolation(size_t uv_count, const std::optional<std::vector<int>>& uv_indices,
                                     size_t corner_count) {
    // Indices that do not match the corner count are passed over, and the UV count then decides.
    // Per point is the fallback, so that result does not prove that the counts fit.
    if (uv_indices && uv_indices->size() == corner_count) return UvInterpolation::FaceVaryingIndexed;
    if (uv_count == corner_count) return UvInterpolation::FaceVarying;
    return UvInterpolation::Vertex;
}

}  // namespace brelvik
