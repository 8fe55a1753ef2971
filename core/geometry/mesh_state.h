#pragma once
// The mesh state of a 3D view: the loaded model held twice, as a stage that projections write their
// texture coordinates into and as the flat lists that the view draws and other views copy. The
// staging view and the material preview share these names; copying the struct copies the state
// (the stage itself is shared, as the studio holds the same stage object after a hand-off).
#include "core/base/json_io.h"
#include "core/geometry/mesh_types.h"
#include "core/geometry/usd_stage.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

// Single precision, as the views keep their points and UVs.
struct Vec2f {
    float u = 0, v = 0;
    bool operator==(const Vec2f&) const = default;
};

struct Vec3f {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3f&) const = default;
};

using GroupList = std::vector<std::string>;

struct MeshState {
    std::shared_ptr<UsdStage> usd_stage;              // in memory for an OBJ, the opened file otherwise
    std::vector<Vec3f> mesh_points;                   // all points of the extracted meshes, mesh after mesh
    std::vector<int> mesh_indices;                    // face corners as indices into mesh_points
    std::vector<int> mesh_counts;                     // corners of each face
    std::vector<Vec2f> mesh_uvs;                      // the texture coordinates now shown
    std::optional<std::vector<int>> mesh_uv_indices;  // empty or no value: not indexed
    std::optional<Bounds3> mesh_bounds;  // over the points that faces use; no value without points
    std::vector<Vec2f> original_uvs;     // the model's own UVs as the last load read them
    std::optional<std::vector<int>> original_uv_indices;
    std::optional<std::vector<Vec2f>>
        _unwrap_uvs;  // kept when the last load remapped into box-unwrap rectangles
    std::optional<std::vector<int>> _unwrap_uv_indices;
    std::string uv_source_mode = "Custom";             // "Custom" (computed UVs) or "Original"
    Json last_projection_params = Json::object();      // the projection last applied; empty before any
    std::optional<GroupList> current_selected_groups;  // the selection of the last load
    bool _is_imported_obj = false;                     // the last load read an OBJ file
    Vec3 model_center;                                 // orbit centre of the camera

    // Changes, to a value no other state has had, whenever the points, faces or shown UVs change,
    // so that a view rebuilds its buffers only then; `geometry_revision` changes only with the
    // points and faces, so that a projection step rebuilds only what the UVs feed. Writers of the
    // lists above call mesh_changed(), or uvs_changed() when only the UVs changed.
    uint64_t mesh_revision = 0;
    uint64_t geometry_revision = 0;
    void mesh_changed();
    void uvs_changed();

    bool has_points() const { return !mesh_points.empty(); }
};

// The UV of every face corner by the views' corner rule, as an index into `uv_count` UVs, or -1 for
// a corner without one. Indexed UVs (a non-empty index list): one index per corner, else one per
// point, else none. Unindexed: one UV per corner when the counts agree, else the UV of the corner's
// point. A count equal to both the corner and the point count counts as one per corner.
std::vector<int> corner_uv_lookup(size_t uv_count, const std::optional<std::vector<int>>& uv_indices,
                                  size_t point_count, const std::vector<int>& corner_points);

// The same rule asked corner by corner, for loops that must not build the whole list. Holds
// references: the lists must outlive it.
class CornerUvRule {
public:
    CornerUvRule(size_t uv_count, const std::optional<std::vector<int>>& uv_indices, size_t point_count,
                 const std::vector<int>& corner_points);
    int operator()(size_t corner) const {
        long long t = -1;
        switch (mode_) {
            case Mode::ByCorner:
                t = (*indices_)[corner];
                break;
            case Mode::ByPoint:
                if (const long long p = point(corner); p >= 0) t = (*indices_)[static_cast<size_t>(p)];
                break;
            case Mode::None:
                break;
            case Mode::Corner:
                t = static_cast<long long>(corner);
                break;
            case Mode::Point:
                t = point(corner);
                break;
        }
        return t >= 0 && static_cast<size_t>(t) < uv_count_ ? static_cast<int>(t) : -1;
    }

private:
    enum class Mode { ByCorner, ByPoint, None, Corner, Point };
    long long point(size_t corner) const {
        const int p = (*corners_)[corner];
        return p >= 0 && static_cast<size_t>(p) < point_count_ ? p : -1;
    }
    Mode mode_ = Mode::None;
    size_t uv_count_, point_count_;
    const std::vector<int>* indices_ = nullptr;
    const std::vector<int>* corners_;
};

// Over the points that some face corner names (all points when there are no corners); no value
// without points.
std::optional<Bounds3> used_point_bounds(const std::vector<Vec3f>& points,
                                         const std::vector<int>& corner_points);

// Rebuilds the five lists and the bounds from the stage: every mesh prim in traversal order, skipped
// when a selection is given (and not empty), its name is not "Mesh" and not selected, or it has no
// points. Prints "No mesh found in USD" when none is taken. The model's own UVs are left alone.
void extract_mesh_data(MeshState& state, const std::optional<GroupList>& selected_groups);

// Parses an OBJ file into a new in-memory stage with one mesh "/Mesh" (faces of the selected groups,
// normalised names). A file that cannot be read leaves no stage and the five lists empty, prints
// "Error parsing OBJ: ..." and returns false with the reason in `error`. With a cache, a file it
// already holds parsed is not read again.
bool import_obj_as_usd(MeshState& state, const QString& path, const GroupList& selected_groups,
                       std::string* error = nullptr, ObjModelCache* cache = nullptr);

// The placeholder shown before any model: a cube of six faces with their own points and UVs.
void create_default_cube(MeshState& state);

struct ModelLoadResult {
    bool loaded = false;  // a stage was opened: the view frames its camera and repaints
    std::string error;    // why the model did not open
};

// Loads a model file into the state. OBJ files are remapped into the box-unwrap rectangles when
// some are given (normalised into their bounding square) and parsed into an in-memory stage; other
// files open as USD stages. The extraction's UVs become the model's own; a model without UVs gets
// the default front-only Planar projection. A file that does not open keeps the previous model and
// its selection; an OBJ that does not parse leaves an empty state. Framing is the view's.
// With a cache, an OBJ loaded without rectangles is parsed only when the cache does not hold it.
ModelLoadResult load_usd(MeshState& state, const QString& path,
                         const std::optional<GroupList>& selected_groups,
                         const std::optional<std::vector<QRectF>>& multi_roi_rects = std::nullopt,
                         int front_face_offset = 0, ObjModelCache* cache = nullptr);

}  // namespace brelvik
