/*
 * Gives the stage's meshes texture coordinates and keeps the flat lists of the MeshState in step
 * with them. apply_projection is the entry: it computes UVs into the stage and reads the lists
 * back with extract_mesh_data, or goes the other way through restore_uvs, which changes the lists
 * first and then writes them into the stage. The lists hold the meshes one after another, so both
 * ways rely on the selection and mesh order of the extraction. fitted_projection_params builds a
 * new record from the bounds and leaves the state alone.
 */
#include "core/geometry/mesh_projection.h"

#include "core/base/parallel.h"
#include "core/base/py_format.h"
#include "core/geometry/projection_uv.h"

#include <algorithm>
#include <numbers>
#include <unordered_map>

namespace brelvik {
namespace {

// "st" as a stage keeps it: single precision.
Vec2 stored(const Vec2& uv) { return {static_cast<float>(uv.u), static_cast<float>(uv.v)}; }

// No selection and an empty one both take the whole stage, and a mesh named "Mesh" passes whatever
// the selection says. This has to agree with the test extract_mesh_data uses, or write_restored_st
// would split the lists at the wrong corners.
bool selected(const UsdMesh& m, const std::optional<GroupList>& groups) {
    if (!groups || groups->empty() || m.name == "Mesh") return true;
    return std::find(groups->begin(), groups->end(), m.name) != groups->end();
}

// The selection the flat lists were last extracted over.
std::optional<GroupList> extraction_selection(const MeshState& s) {
    return s._is_imported_obj ? std::nullopt : s.current_selected_groups;
}

Vec2 to_vec2(const Vec2f& uv) { return {uv.u, uv.v}; }

// Writes the shown UVs into the stage, face-varying, indexed when the lists are. The flat lists hold
// the prims they were extracted from one after another, so each of those prims gets its own share
// of the corners (and of the UVs they name); a single prim gets the lists as they stand. When the
// lists do not match those prims' corners, every prim gets the lists whole.
void write_restored_st(MeshState& s) {
    // Gathers the meshes by the same test and in the same stage order as the extraction, because a
    // mesh's share is found by its position in the lists alone.
    std::vector<UsdMesh*> taken;
    size_t corners = 0;
    const std::optional<GroupList> selection = extraction_selection(s);
    for (UsdMesh& m : s.usd_stage->meshes) {
        if (!selected(m, selection) || m.points.empty()) continue;
        taken.push_back(&m);
        corners += m.face_vertex_indices.size();
    }
    const bool indexed = s.mesh_uv_indices && !s.mesh_uv_indices->empty();
    // The number of corners the lists describe: one index per corner when indexed, else one UV per
    // corner. Lists with one entry per point usually differ from `corners` and so are not split.
    const size_t shares = indexed ? s.mesh_uv_indices->size() : s.mesh_uvs.size();
    std::vector<Vec2> all(s.mesh_uvs.size());
    std::transform(s.mesh_uvs.begin(), s.mesh_uvs.end(), all.begin(), to_vec2);

    const auto write_whole = [&](UsdMesh& m) {
        m.st = all;
        m.st_interpolation = "faceVarying";
        m.st_indices = indexed ? *s.mesh_uv_indices : std::vector<int>{};
    };
    if (taken.size() <= 1 || shares != corners) {
        if (taken.size() <= 1 && shares == corners) {
            for (UsdMesh* m : taken) write_whole(*m);
        } else {
            for (UsdMesh& m : s.usd_stage->meshes) write_whole(m);
        }
        return;
    }
    size_t start = 0;
    for (UsdMesh* m : taken) {
        const size_t n = m->face_vertex_indices.size();
        m->st_interpolation = "faceVarying";
        m->st.clear();
        m->st_indices.clear();
        if (indexed) {
            // The UVs this prim's corners name, in first-use order.
            std::unordered_map<int, int> local;
            m->st_indices.reserve(n);
            for (size_t k = start; k < start + n; ++k) {
                const int t = (*s.mesh_uv_indices)[k];
                // Renumbers the shared UVs for this mesh: corners naming 7, 9, 7 store UVs 7 and 9
                // and get the indices 0, 1, 0. An index outside the list, such as the -1 the
                // extraction writes for a corner without UV, gets a default UV, so the local index
                // stays valid.
                auto [it, fresh] = local.try_emplace(t, static_cast<int>(m->st.size()));
                if (fresh) m->st.push_back(t >= 0 && static_cast<size_t>(t) < all.size() ? all[t] : Vec2{});
                m->st_indices.push_back(it->second);
            }
        } else {
            m->st.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                         all.begin() + static_cast<std::ptrdiff_t>(start + n));
        }
        // Moves on to the next mesh's corners; the shares add up to `corners`, which was checked
        // against the lists above.
        start += n;
    }
}

// UVs and indices are replaced together, since indices belong to the list they were made for.
// "Unwrap_uv" without stored unwrap UVs falls through to the model's own.
void restore_uvs(MeshState& s, const std::string& type) {
    const bool unwrap = type == "Unwrap_uv" && s._unwrap_uvs && !s._unwrap_uvs->empty();
    if (unwrap) {
        s.mesh_uvs = *s._unwrap_uvs;
        s.mesh_uv_indices = s._unwrap_uv_indices && !s._unwrap_uv_indices->empty()
                                ? s._unwrap_uv_indices
                                : std::optional<std::vector<int>>();
    } else if (!s.original_uvs.empty()) {
        s.mesh_uvs = s.original_uvs;
        s.mesh_uv_indices = s.original_uv_indices && !s.original_uv_indices->empty()
                                ? s.original_uv_indices
                                : std::optional<std::vector<int>>();
    } else {
        return;  // nothing to restore: the current UVs stay
    }
    // The points and faces are untouched, so the geometry revision stays as it is.
    s.uvs_changed();
    if (s.usd_stage && !s.mesh_uvs.empty()) write_restored_st(s);
}

// A flat mesh has a range of 0 along one axis; 1 in its place keeps the division in the fit
// defined.
double nonzero(double range) { return range == 0.0 ? 1.0 : range; }

// fn(begin, end) over [0, count) in slices on the worker threads.
template <typename Fn>
void in_slices(size_t count, Fn&& fn) {
    constexpr size_t SLICE = 65536;
    // Rounds up, so the last slice may be short: 65536 entries make one task and run on the
    // calling thread, 65537 make two, the second with a single entry.
    const int tasks = static_cast<int>((count + SLICE - 1) / SLICE);
    if (tasks <= 1) return fn(size_t{0}, count);
    parallel_for(tasks, [&](int t) {
        const size_t begin = static_cast<size_t>(t) * SLICE;
        fn(begin, std::min(count, begin + SLICE));
    });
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

Json reset_projection_params() {
    Json p = Json::object();
    p["type"] = "Planar";
    p["axis"] = "+Z";
    p["scale_u"] = 1.0;
    p["scale_v"] = 1.0;
    p["offset_x"] = 0.0;
    p["offset_y"] = 0.0;
    p["rotation"] = 0.0;
    p["planar_front_only"] = true;
    return p;
}

void apply_projection(MeshState& s, const Json& params) {
    s.last_projection_params = params;
    const std::string type = value_or(params, "type", "Planar");
    if (s.uv_source_mode == "Original" || type == "Unwrap_uv") {
        restore_uvs(s, type);
        return;
    }
    // The parameters are already recorded by now, so a mesh without stage or bounds still
    // remembers the projection asked for.
    if (!s.usd_stage || !s.mesh_bounds) return;
    const ProjectionParams p = ProjectionParams::from_json(params);
    for (UsdMesh& m : s.usd_stage->meshes) {
        if (!selected(m, s.current_selected_groups) || m.points.empty()) continue;
        // Written over in place, so a step on a large model allocates nothing.
        const bool per_corner = p.culls_faces();
        if (per_corner) {
            project_corner_uvs(m.points, m.face_vertex_counts, m.face_vertex_indices, *s.mesh_bounds, p,
                               m.st);
            m.st_interpolation = "faceVarying";
            // Corner UVs are indexed one to one; the loop below fills these indices, so the list
            // must have its full size before the slices write into it.
            m.st_indices.resize(m.st.size());
        } else {
            project_point_uvs(m.points, *s.mesh_bounds, p, m.st);
            m.st_interpolation = "vertex";
            m.st_indices.clear();  // blocked
        }
        // Rounds to single precision in place. Slices cover separate ranges of `st` and
        // `st_indices`, so the workers need no lock.
        in_slices(m.st.size(), [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                m.st[k] = stored(m.st[k]);
                if (per_corner) m.st_indices[k] = static_cast<int>(k);
            }
        });
    }
    // Brings the new UVs from the stage into the flat lists. For an OBJ this covers meshes outside
    // the current selection too, and those keep the UVs they had.
    extract_mesh_data(s, extraction_selection(s));
}

std::optional<Json> fitted_projection_params(const MeshState& s, const std::optional<QSize>& texture_size) {
    if (!s.mesh_bounds) return std::nullopt;
    Json rec = s.last_projection_params.is_object() ? s.last_projection_params : Json::object();
    const ProjectionParams p = ProjectionParams::from_json(rec);
    const Bounds3& b = *s.mesh_bounds;
    const Vec3 range{b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
    const auto [u_comp, v_comp] = planar_uv_plane_indices(p.axis);
    double w = nonzero(range[u_comp]);
    double h = nonzero(range[v_comp]);

    const QSize tex = texture_size.value_or(QSize(1, 1));
    // Width over height; a height of 0 is taken as 1 to avoid dividing by zero.
    const double aspect = static_cast<double>(tex.width()) / (tex.height() == 0 ? 1 : tex.height());

    const ProjectionKind kind = p.kind();
    if (kind == ProjectionKind::Cylindrical || kind == ProjectionKind::Spherical) {
        const std::string axis = [&] {
            std::string a = p.axis;
            for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return a;
        }();
        // Component of the axis the shape stands on: X is looked for first, then Z, and other text
        // means Y. The sign is ignored, so "+Z" and "-z" both give 2.
        const int h_comp = axis.find('X') != std::string::npos   ? 0
                           : axis.find('Z') != std::string::npos ? 2
                                                                 : 1;
        // The two components across that axis: 1 and 2 for X, 0 and 2 for Y, 0 and 1 for Z. The
        // larger range is the diameter.
        const int a1 = h_comp == 0 ? 1 : 0, a2 = h_comp == 2 ? 1 : 2;
        const double d = nonzero(std::max(range[a1], range[a2]));
        // The label runs once round the circumference; a sphere's height is half of it, from pole
        // to pole. A cylinder on Z with ranges 2, 2, 5 has w = 6.283 and h = 5, which with a
        // square texture gives scale_u 1.257.
        w = std::numbers::pi * d;
        h = kind == ProjectionKind::Cylindrical ? nonzero(range[h_comp]) : std::numbers::pi * d / 2;
    }
    const double scale_v = 1.0;
    // With w = 2, h = 4 and a texture of 200 by 100 the aspect is 2 and scale_u is 2 / (4 * 2) =
    // 0.25.
    double scale_u = w * scale_v / (h * aspect);
    // Written as a negation so that NaN is replaced as well as zero and negative values.
    if (!(scale_u > 0)) scale_u = 1.0;
    scale_u = py_round(scale_u, 3);
    // A scale too small to survive the rounding would show nothing.
    if (!(scale_u > 0)) scale_u = 1.0;
    rec["scale_u"] = scale_u;
    rec["scale_v"] = py_round(scale_v, 3);
    rec["offset_x"] = py_round(0.0, 3);
    rec["offset_y"] = py_round(0.0, 3);
    rec["rotation"] = 0.0;
    return rec;
}

}  // namespace brelvik
