/*
 * Builds and refreshes the flat mesh lists of a MeshState. load_usd opens a stage (an OBJ goes
 * through import_obj_as_usd), extract_mesh_data concatenates the chosen meshes into one set of
 * lists with shifted indices, and load_usd then stores the UVs as the originals and projects
 * default ones if there are none. create_default_cube fills the same lists with no stage behind
 * them. Changes are announced through two revision numbers, one that moves with every change and
 * one for points and faces, which extract_mesh_data puts back when the geometry turns out the
 * same.
 */
#include "core/geometry/mesh_state.h"

#include "core/base/console.h"
#include "core/geometry/mesh_projection.h"
#include "core/geometry/obj_reader.h"
#include "core/geometry/uv_mapper.h"

#include <algorithm>
#include <atomic>

namespace brelvik {
namespace {

// One counter serves all states, so two states do not get the same number for different contents;
// atomic, so states on different threads can draw from it.
std::atomic<uint64_t> next_revision{1};

// How one mesh's "st" values reach its corners.
enum class UvLayout { None, Indexed, PerCorner, PerPoint };

// Indices decide before the interpolation name does. With neither indices nor a known name the
// counts decide, and one UV per corner wins over one per point when both would fit.
UvLayout layout_of(const UsdMesh& m) {
    if (m.st.empty()) return UvLayout::None;
    if (!m.st_indices.empty()) return UvLayout::Indexed;
    if (m.st_interpolation == "faceVarying") return UvLayout::PerCorner;
    if (m.st_interpolation == "vertex" || m.st_interpolation == "varying") return UvLayout::PerPoint;
    return m.st.size() == m.face_vertex_indices.size() ? UvLayout::PerCorner : UvLayout::PerPoint;
}

// Has to choose the same meshes as the selection test of the projection code, which splits the
// flat lists by the order and corner counts that result from it.
bool takes(const UsdMesh& m, const std::optional<GroupList>& selected) {
    if (!selected || selected->empty() || m.name == "Mesh") return true;
    return std::find(selected->begin(), selected->end(), m.name) != selected->end();
}

// The index of the UV of each corner of one mesh, within that mesh's own UVs; -1 for none.
void append_explicit_indices(std::vector<int>& out, const UsdMesh& m, UvLayout layout, int uv_offset) {
    const size_t corners = m.face_vertex_indices.size();
    const size_t points = m.points.size();
    for (size_t k = 0; k < corners; ++k) {
        const int p = m.face_vertex_indices[k];
        const bool point_known = p >= 0 && static_cast<size_t>(p) < points;
        long long t = -1;
        switch (layout) {
            case UvLayout::None:
                break;
            case UvLayout::Indexed:
                // The indices may be one per corner or one per point. If they fit neither count
                // the corner keeps -1.
                if (m.st_indices.size() == corners)
                    t = m.st_indices[k];
                else if (m.st_indices.size() == points && point_known)
                    t = m.st_indices[static_cast<size_t>(p)];
                break;
            case UvLayout::PerCorner:
                t = static_cast<long long>(k);
                break;
            case UvLayout::PerPoint:
                if (point_known) t = p;
                break;
        }
        // The range is tested within the mesh's own UVs before the offset is added; afterwards a
        // bad index could land on a UV of the next mesh.
        out.push_back(t >= 0 && static_cast<size_t>(t) < m.st.size() ? static_cast<int>(t + uv_offset) : -1);
    }
}

void clear_lists(MeshState& s) {
    s.mesh_points.clear();
    s.mesh_indices.clear();
    s.mesh_counts.clear();
    s.mesh_uvs.clear();
    // A present but empty list; the readers here test for empty as well as for no value.
    s.mesh_uv_indices = std::vector<int>{};
    s.mesh_bounds.reset();
    s.mesh_changed();
}

}  // namespace

// Both numbers take the same new value, so views see new geometry and new UVs. uvs_changed below
// moves the mesh revision alone, which lets a view keep its points and faces.
void MeshState::mesh_changed() { geometry_revision = mesh_revision = next_revision.fetch_add(1); }
void MeshState::uvs_changed() { mesh_revision = next_revision.fetch_add(1); }

// Keeps pointers to the corner list and the indices, not copies, so both must outlive the rule.
// The mode is chosen once from the counts; corner count goes before point count, and indices that
// fit neither give Mode::None.
CornerUvRule::CornerUvRule(size_t uv_count, const std::optional<std::vector<int>>& uv_indices,
                           size_t point_count, const std::vector<int>& corner_points)
    : uv_count_(uv_count), point_count_(point_count), corners_(&corner_points) {
    const size_t corners = corner_points.size();
    if (uv_indices && !uv_indices->empty()) {
        indices_ = &*uv_indices;
        if (uv_indices->size() == corners)
            mode_ = Mode::ByCorner;
        else if (uv_indices->size() == point_count)
            mode_ = Mode::ByPoint;
        else
            mode_ = Mode::None;
    } else {
        mode_ = uv_count == corners ? Mode::Corner : Mode::Point;
    }
}

// Runs the rule over every corner at once; the result has one entry per corner, in corner order.
std::vector<int> corner_uv_lookup(size_t uv_count, const std::optional<std::vector<int>>& uv_indices,
                                  size_t point_count, const std::vector<int>& corner_points) {
    const CornerUvRule rule(uv_count, uv_indices, point_count, corner_points);
    std::vector<int> out(corner_points.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = rule(k);
    return out;
}

std::optional<Bounds3> used_point_bounds(const std::vector<Vec3f>& points,
                                         const std::vector<int>& corner_points) {
    if (points.empty()) return std::nullopt;
    // Without corners every point counts as used, so a bare point list still has bounds. Otherwise
    // only points named by a corner are marked, and indices out of range are skipped.
    std::vector<char> used(points.size(), corner_points.empty() ? 1 : 0);
    for (const int p : corner_points)
        if (p >= 0 && static_cast<size_t>(p) < points.size()) used[static_cast<size_t>(p)] = 1;
    // Stays without a value when no corner names an existing point; the first used point starts
    // both ends of the box.
    std::optional<Bounds3> b;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!used[i]) continue;
        const Vec3 p{points[i].x, points[i].y, points[i].z};
        if (!b) {
            b = Bounds3{p, p};
            continue;
        }
        b->min = {std::min(b->min.x, p.x), std::min(b->min.y, p.y), std::min(b->min.z, p.z)};
        b->max = {std::max(b->max.x, p.x), std::max(b->max.y, p.y), std::max(b->max.z, p.z)};
    }
    return b;
}

void extract_mesh_data(MeshState& s, const std::optional<GroupList>& selected) {
    // A projection step extracts the same points and faces again: the views then rebuild only
    // what the UVs feed.
    struct KeepGeometryRevision {
        // Takes the old lists over before they are cleared. The destructor runs on every return,
        // compares them with the new ones and, if points, indices and counts are all equal, puts
        // the old geometry revision back; the mesh revision keeps its new number because the UVs
        // may differ.
        MeshState& s;
        std::vector<Vec3f> points;
        std::vector<int> indices, counts;
        uint64_t revision;
        ~KeepGeometryRevision() {
            if (s.mesh_points == points && s.mesh_indices == indices && s.mesh_counts == counts)
                s.geometry_revision = revision;
        }
    } keep{s, std::move(s.mesh_points), std::move(s.mesh_indices), std::move(s.mesh_counts),
           s.geometry_revision};
    // Gives both revisions a new number before the stage is looked at, so a state without stage or
    // matching mesh ends up empty and marked as changed.
    clear_lists(s);
    if (!s.usd_stage) return;

    std::vector<const UsdMesh*> taken;
    size_t points = 0, corners = 0, faces = 0, uvs = 0;
    for (const UsdMesh& m : s.usd_stage->meshes) {
        // Meshes without points are left out here and in write_restored_st alike, which keeps the
        // shares of the lists aligned.
        if (!takes(m, selected) || m.points.empty()) continue;
        taken.push_back(&m);
        points += m.points.size();
        corners += m.face_vertex_indices.size();
        faces += m.face_vertex_counts.size();
        uvs += m.st.size();
    }
    if (taken.empty()) {
        console_line("No mesh found in USD");
        return;
    }

    // Meshes whose UVs reach their corners alike concatenate as they stand. Otherwise (indexed next
    // to unindexed, per point next to per corner, with and without UVs) and where per-point UVs would
    // be read per corner because the counts agree, every corner gets an explicit index.
    UvLayout common = layout_of(*taken.front());
    bool mixed = false;
    for (const UsdMesh* m : taken) mixed = mixed || layout_of(*m) != common;

    s.mesh_points.reserve(points);
    s.mesh_indices.reserve(corners);
    s.mesh_counts.reserve(faces);
    s.mesh_uvs.reserve(uvs);
    std::vector<int> uv_indices;
    for (const UsdMesh* m : taken) {
        // Both offsets are read before this mesh is appended. After a first mesh of 4 points and 6
        // UVs, the second mesh's point 0 becomes 4 and its UV index 0 becomes 6.
        const int point_offset = static_cast<int>(s.mesh_points.size());
        const int uv_offset = static_cast<int>(s.mesh_uvs.size());
        for (const Vec3& p : m->points)
            s.mesh_points.push_back(
                {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        for (const int i : m->face_vertex_indices) s.mesh_indices.push_back(i + point_offset);
        s.mesh_counts.insert(s.mesh_counts.end(), m->face_vertex_counts.begin(), m->face_vertex_counts.end());
        for (const Vec2& t : m->st) s.mesh_uvs.push_back({static_cast<float>(t.u), static_cast<float>(t.v)});
        // Explicit indices come out one per corner for each mesh, so the combined list has the
        // length of mesh_indices whatever the layouts were.
        if (mixed)
            append_explicit_indices(uv_indices, *m, layout_of(*m), uv_offset);
        else if (common == UvLayout::Indexed)
            for (const int t : m->st_indices) uv_indices.push_back(t + uv_offset);
    }
    // The case of equal counts: a quad with corners 3, 2, 1, 0 has 4 points, 4 corners and 4 UVs,
    // and would be read per corner, giving corner 0 UV 0 instead of UV 3. The point indices then
    // serve as UV indices. When corner k is point k both readings agree and no indices are needed.
    if (!mixed && common == UvLayout::PerPoint && s.mesh_uvs.size() == s.mesh_points.size() &&
        s.mesh_indices.size() == s.mesh_points.size()) {
        bool identity = true;
        for (size_t k = 0; k < s.mesh_indices.size() && identity; ++k)
            identity = s.mesh_indices[k] == static_cast<int>(k);
        if (!identity) uv_indices = s.mesh_indices;
    }
    s.mesh_uv_indices = std::move(uv_indices);
    // Taken after all meshes are in, over the shifted indices, so the box encloses the whole
    // selection.
    s.mesh_bounds = used_point_bounds(s.mesh_points, s.mesh_indices);
}

// Sets the stage alone; on success the caller still has to run extract_mesh_data to fill the
// lists.
bool import_obj_as_usd(MeshState& s, const QString& path, const GroupList& selected_groups,
                       std::string* error, ObjModelCache* cache) {
    try {
        s.usd_stage = std::make_shared<UsdStage>(cache ? cache->stage(path, selected_groups)
                                                       : UsdStage::from_obj(path, selected_groups));
        return true;
    } catch (const std::exception& e) {
        console_line(std::string("Error parsing OBJ: ") + e.what());
        if (error) *error = path.toStdString() + ": " + e.what();
        // A failed import drops the former model too: no stage, empty lists, new revisions.
        s.usd_stage.reset();
        clear_lists(s);
        return false;
    }
}

void create_default_cube(MeshState& s) {
    // In each face the corners run counter-clockwise seen from outside, so the normals point
    // outward; reordering them would turn the face round for front-face tests.
    static const float faces[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      // z = +1
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},  // z = -1
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},      // y = +1
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // y = -1
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},      // x = +1
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},  // x = -1
    };
    static const Vec2f corner_uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The cube lives in the lists alone, so a later projection on it is recorded but computes no
    // UVs.
    s.usd_stage.reset();
    s.mesh_points.clear();
    s.mesh_indices.clear();
    s.mesh_counts.assign(6, 4);
    s.mesh_uvs.clear();
    std::vector<int> uv_indices;
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            s.mesh_points.push_back({faces[f][c][0], faces[f][c][1], faces[f][c][2]});
            // Faces share no points, so the cube has 24 points instead of 8 and each face can show
            // the full texture. Corner 1 of face 2 is point 2 * 4 + 1 = 9, and its UV has the same
            // index.
            s.mesh_indices.push_back(f * 4 + c);
            s.mesh_uvs.push_back(corner_uvs[c]);
            uv_indices.push_back(f * 4 + c);
        }
    }
    s.mesh_uv_indices = uv_indices;
    s.original_uvs = s.mesh_uvs;
    s.original_uv_indices = uv_indices;
    s.mesh_bounds = Bounds3{{-1, -1, -1}, {1, 1, 1}};
    Json p = Json::object();
    p["type"] = "Planar";
    p["axis"] = "+Z";
    p["scale_u"] = 1.0;
    p["scale_v"] = 1.0;
    p["rotation"] = 0.0;
    p["planar_front_only"] = true;
    s.last_projection_params = std::move(p);
    s.mesh_changed();
}

// Failures are reported in the result and on the console, not thrown: `loaded` turns true as the
// last step, so an exception from the opening, the extraction or the default projection leaves it
// false with the message in `error`.
ModelLoadResult load_usd(MeshState& s, const QString& path, const std::optional<GroupList>& selected_groups,
                         const std::optional<std::vector<QRectF>>& multi_roi_rects, int front_face_offset,
                         ObjModelCache* cache) {
    const bool is_obj = path.endsWith(".obj", Qt::CaseInsensitive);
    const bool remap = is_obj && multi_roi_rects && !multi_roi_rects->empty();
    ModelLoadResult result;
    try {
        if (is_obj) {
            QString source = path;
            if (remap) {
                try {
                    // If the remapping throws, `source` is still the model's own path and loading
                    // goes on with that file.
                    source = apply_smart_uv_remapping(path, *multi_roi_rects, front_face_offset);
                } catch (const std::exception& e) {
                    console_line(std::string("DEBUG UV MAPPER ERR: ") + e.what());
                }
            }
            // A remapped copy is a new file every time; only the model file itself is worth keeping.
            if (!import_obj_as_usd(s, source, selected_groups.value_or(GroupList{}), &result.error,
                                   remap ? nullptr : cache)) {
                // An OBJ that does not parse leaves nothing of the model it was to replace.
                s.original_uvs.clear();
                // The lists were cleared by the import; the stored UV sets go as well, so
                // restore_uvs cannot put the old model's UVs back.
                s.original_uv_indices.reset();
                s._unwrap_uvs.reset();
                s._unwrap_uv_indices.reset();
                console_line("Stage failed to open: " + path.toStdString());
                return result;
            }
            // The selection changes only once the new model is open, so a model kept after a failed
            // open keeps its own.
            s.current_selected_groups = selected_groups;
            s._is_imported_obj = true;
            extract_mesh_data(s, std::nullopt);  // the import already took the selected faces
        } else {
            // Opened into a local first: if this throws, the state keeps its former stage, lists
            // and selection.
            auto stage = std::make_shared<UsdStage>(UsdStage::open(path));
            s.usd_stage = std::move(stage);
            s.current_selected_groups = selected_groups;
            s._is_imported_obj = false;
            extract_mesh_data(s, selected_groups);
        }
        // The unwrap set exists just for loads with a remapping that ended up with UVs; otherwise
        // it is cleared, so it does not survive from the model before.
        if (remap && !s.mesh_uvs.empty()) {
            s._unwrap_uvs = s.mesh_uvs;
            s._unwrap_uv_indices = s.mesh_uv_indices && !s.mesh_uv_indices->empty()
                                       ? s.mesh_uv_indices
                                       : std::optional<std::vector<int>>();
        } else {
            s._unwrap_uvs.reset();
            s._unwrap_uv_indices.reset();
        }
        // Must come before the default projection below, which overwrites mesh_uvs. A model
        // without UVs thus has empty originals, and restore_uvs then leaves its computed UVs shown
        // instead of treating them as the model's own.
        s.original_uvs = s.mesh_uvs;
        s.original_uv_indices = s.mesh_uv_indices && !s.mesh_uv_indices->empty()
                                    ? s.mesh_uv_indices
                                    : std::optional<std::vector<int>>();
        if (s.mesh_uvs.empty()) apply_projection(s, default_load_projection());
        result.loaded = true;
    } catch (const std::exception& e) {
        console_line(std::string("Error loading Model: ") + e.what());
        result.error = e.what();
    }
    return result;
}

}  // namespace brelvik
