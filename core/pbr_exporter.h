#pragma once
// Geometry side of the per-product scene export: the UV bake into the model's OBJ copy.
#include "core/json_io.h"

#include <QString>

#include <string>
#include <vector>

namespace brelvik {

// Rewrites `in_obj` into `out_obj` with one new texture coordinate per corner of every selected face,
// projected by `proj_params`; the faces of other groups and their group lines are left out. Group
// names are matched exactly; an empty selection takes every group. Returns false and writes nothing
// when the file is missing, has no vertices, or the projection type has no formula (the caller then
// copies the model, keeping its own UVs). Malformed content and write failures throw.
bool _patch_obj_uvs(const QString& in_obj, const QString& out_obj, const Json& proj_params,
                    const std::vector<std::string>& selected_groups = {});

}  // namespace brelvik
