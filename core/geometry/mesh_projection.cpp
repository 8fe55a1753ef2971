#include "core/geometry/mesh_projection.h"

#include "core/geometry/projection_uv.h"

#include <algorithm>

namespace brelvik {
namespace {

// "st" as a stage keeps it: single precision.
Vec2 stored(const Vec2& uv) { return {static_cast<float>(uv.u), static_cast<float>(uv.v)}; }

bool selected(const UsdMesh& m, const std::optional<GroupList>& groups) {
    if (!groups || groups->empty() || m.name == "Mesh") return true;
    return std::find(groups->begin(), groups->end(), m.name) != groups->end();
}

}  // namespace

Json default_load_projection() {
    Json p = Json::object();
    p["type"] = "Planar";
    p["axis"] = "+Z";
    p["scale_u"] = 1.0;
    p["scale_v"] = 1.0;
    p["offset_x"] = 0.0;
    p["offset_y"] = 0.0;
    p["planar_front_only"] = true;
    return p;
}

void apply_projection(MeshState& s, const Json& params) {
    s.last_projection_params = params;
    if (!s.usd_stage || !s.mesh_bounds) return;
    const ProjectionParams p = ProjectionParams::from_json(params);
    for (UsdMesh& m : s.usd_stage->meshes) {
        if (!selected(m, s.current_selected_groups) || m.points.empty()) continue;
        if (p.culls_faces()) {
            m.st = project_corner_uvs(m.points, m.face_vertex_counts, m.face_vertex_indices, *s.mesh_bounds, p);
            m.st_interpolation = "faceVarying";
            m.st_indices.resize(m.st.size());
            for (size_t k = 0; k < m.st_indices.size(); ++k) m.st_indices[k] = static_cast<int>(k);
        } else {
            m.st = project_point_uvs(m.points, *s.mesh_bounds, p);
            m.st_interpolation = "vertex";
            m.st_indices.clear();  // blocked
        }
        for (Vec2& uv : m.st) uv = stored(uv);
    }
    extract_mesh_data(s, s._is_imported_obj ? std::nullopt : s.current_selected_groups);
}

}  // namespace brelvik
