/*
 * Turns the live mesh state into a JSON record and back. mesh_data_record widens the
 * single-precision points and UVs to doubles on the way out, usable_mesh_data decides whether a
 * stored value may serve a given model path, and mesh_state_from_record fills a state from a
 * record by way of MeshRecord. mesh_record_of takes the same mesh lists out as a typed record,
 * with no JSON in between.
 */
#include "core/geometry/mesh_data.h"

#include "core/base/model_path.h"
#include "core/geometry/mesh_record.h"

namespace brelvik {
namespace {

Json uv_list(const std::vector<Vec2f>& uvs) {
    Json out = Json::array();
    for (const Vec2f& t : uvs)
        out.push_back(Json::array({static_cast<double>(t.u), static_cast<double>(t.v)}));
    return out;
}

Json index_list(const std::optional<std::vector<int>>& idx) {
    return idx && !idx->empty() ? Json(*idx) : Json(nullptr);
}

}  // namespace

Json mesh_data_record(const MeshState& s, std::string_view obj_path, bool prefer_unwrap_uvs) {
    // One flag picks both the UV list and its indices below, so the two stay a pair: unwrap UVs
    // without indices give a null `uv_indices`, even when the shown UVs have some.
    const bool unwrap = prefer_unwrap_uvs && s._unwrap_uvs && !s._unwrap_uvs->empty();
    Json rec = Json::object();
    rec["obj_path"] = std::string(obj_path);
    Json points = Json::array();
    for (const Vec3f& p : s.mesh_points)
        points.push_back(
            Json::array({static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)}));
    rec["points"] = std::move(points);
    rec["face_vertex_counts"] = s.mesh_counts;
    rec["face_vertex_indices"] = s.mesh_indices;
    rec["uvs"] = uv_list(unwrap ? *s._unwrap_uvs : s.mesh_uvs);
    rec["uv_indices"] = index_list(unwrap ? s._unwrap_uv_indices : s.mesh_uv_indices);
    rec["projection_params"] = s.last_projection_params.is_object() && !s.last_projection_params.empty()
                                   ? s.last_projection_params
                                   : Json(nullptr);
    return rec;
}

std::optional<Json> usable_mesh_data(const Json& value, std::string_view obj_path) {
    Json rec = value;
    if (value.is_string()) {
        // Text that does not parse counts as an unusable record, so the caller gets no value and
        // no exception.
        try {
            rec = parse_json(value.get<std::string>());
        } catch (const JsonError&) {
            return std::nullopt;
        }
    }
    if (!rec.is_object()) return std::nullopt;
    const Json* points = find_key(rec, "points");
    if (!points || !points->is_array() || points->empty()) return std::nullopt;
    if (!same_model_path(value_or(rec, "obj_path", ""), obj_path)) return std::nullopt;
    return rec;
}

void mesh_state_from_record(MeshState& s, const Json& rec) {
    // Parsed before the state is touched: when a number in the record makes this throw, the state
    // still holds its former mesh.
    const MeshRecord m = MeshRecord::from_json(rec);
    // Without a stage, apply_projection records new parameters but computes no UVs for this mesh.
    s.usd_stage.reset();
    s.mesh_points.resize(m.points.size());
    for (size_t i = 0; i < m.points.size(); ++i)
        s.mesh_points[i] = {static_cast<float>(m.points[i].x), static_cast<float>(m.points[i].y),
                            static_cast<float>(m.points[i].z)};
    s.mesh_counts = m.face_vertex_counts;
    s.mesh_indices = m.face_vertex_indices;
    s.mesh_uvs.resize(m.uvs.size());
    for (size_t i = 0; i < m.uvs.size(); ++i)
        s.mesh_uvs[i] = {static_cast<float>(m.uvs[i].u), static_cast<float>(m.uvs[i].v)};
    s.mesh_uv_indices = m.uv_indices.value_or(std::vector<int>{});
    // Needs the points and indices assigned above; points that no corner names do not widen the
    // bounds.
    s.mesh_bounds = used_point_bounds(s.mesh_points, s.mesh_indices);
    s.original_uvs = s.mesh_uvs;
    s.original_uv_indices = m.uv_indices && !m.uv_indices->empty() ? m.uv_indices : std::nullopt;
    // Left in place, the former model's unwrap UVs would be shown on this mesh by a later
    // "Unwrap_uv" projection.
    s._unwrap_uvs.reset();
    s._unwrap_uv_indices.reset();
    const Json* proj = find_key(rec, "projection_params");
    s.last_projection_params = proj && proj->is_object() ? *proj : Json::object();
    s.mesh_changed();
}

MeshRecord mesh_record_of(const MeshState& state) {
    MeshRecord m;
    m.points.reserve(state.mesh_points.size());
    for (const Vec3f& p : state.mesh_points) m.points.push_back({p.x, p.y, p.z});
    m.face_vertex_counts = state.mesh_counts;
    m.face_vertex_indices = state.mesh_indices;
    m.uvs.reserve(state.mesh_uvs.size());
    for (const Vec2f& t : state.mesh_uvs) m.uvs.push_back({t.u, t.v});
    if (state.mesh_uv_indices && !state.mesh_uv_indices->empty()) m.uv_indices = state.mesh_uv_indices;
    return m;
}

}  // namespace brelvik
