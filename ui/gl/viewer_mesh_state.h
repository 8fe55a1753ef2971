#pragma once
// The mesh state that the 3D views share by name: the staging view and the material preview carry
// it, the studio copies it between them and into a product's MeshData.
#include "core/base/json_io.h"
#include "core/geometry/mesh_record.h"
#include "core/geometry/mesh_types.h"
#include "core/geometry/usd_stage.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

struct ViewerMeshState {
    std::shared_ptr<UsdStage> usd_stage;  // none: no model loaded
    std::vector<Vec3> mesh_points;
    std::vector<int> mesh_indices;  // face corners, face after face
    std::vector<int> mesh_counts;   // corners of each face
    std::vector<Vec2> mesh_uvs;
    std::optional<std::vector<int>> mesh_uv_indices;
    std::optional<Bounds3> mesh_bounds;
    std::vector<Vec2> original_uvs;
    std::optional<std::vector<int>> original_uv_indices;
    std::optional<std::vector<Vec2>> _unwrap_uvs;
    std::optional<std::vector<int>> _unwrap_uv_indices;
    QString uv_source_mode = QStringLiteral("Custom");
    Json last_projection_params = Json::object();
    std::optional<std::vector<std::string>> current_selected_groups;
    bool _is_imported_obj = false;
    Vec3 model_center;

    virtual ~ViewerMeshState() = default;
};

// The five mesh keys of a view's state as the export takes them; `uv_indices` none when empty.
inline MeshRecord mesh_record_of(const ViewerMeshState& state) {
    MeshRecord m;
    m.points = state.mesh_points;
    m.face_vertex_counts = state.mesh_counts;
    m.face_vertex_indices = state.mesh_indices;
    m.uvs = state.mesh_uvs;
    if (state.mesh_uv_indices && !state.mesh_uv_indices->empty()) m.uv_indices = state.mesh_uv_indices;
    return m;
}

}  // namespace brelvik
