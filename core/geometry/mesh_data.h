#pragma once
// MeshData: the copy of a view's mesh state that a product keeps as its `mesh_data`, for the studio,
// its export and sessions.
#include "core/base/json_io.h"
#include "core/geometry/mesh_record.h"
#include "core/geometry/mesh_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace brelvik {

// The record of a view's state for the product whose model is `obj_path`: `obj_path`, `points`,
// `face_vertex_counts`, `face_vertex_indices`, `uvs`, `uv_indices` (null when empty) and
// `projection_params` (null when empty). With `prefer_unwrap_uvs` (a copy of the staging view) the
// box-unwrap UVs stand in for the shown ones when the state holds any.
Json mesh_data_record(const MeshState& state, std::string_view obj_path, bool prefer_unwrap_uvs = false);

// The record when it may stand in for the model `obj_path`: an object (or the JSON text of one, as
// sessions may hold it) with a non-empty `points` list and the same model path. No value otherwise.
std::optional<Json> usable_mesh_data(const Json& value, std::string_view obj_path);

// The five mesh lists of a view's state as the export takes them; `uv_indices` none when empty.
MeshRecord mesh_record_of(const MeshState& state);

// Makes a record the state: its lists, the bounds of the points its faces use, its projection as the
// last one. There is no stage; the record's UVs are also the model's own.
void mesh_state_from_record(MeshState& state, const Json& record);

}  // namespace brelvik
