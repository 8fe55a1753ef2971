#pragma once
// Label UV projection: the record every product carries and the Planar, Cylindrical and Spherical
// formulas that the staging view and the export share.
#include "core/base/json_fwd.h"
#include "core/geometry/mesh_types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelvik {

enum class ProjectionKind { Planar, Cylindrical, Spherical, None };

// The projection maths' rule for a cylindrical projection: the type text contains "Cylindrical",
// letter case counting. (The base texture and the masks have their own rule: texture_is_cylindrical.)
bool projection_maths_is_cylindrical(std::string_view type);

struct ProjectionParams {
    std::string type = "Planar";
    std::string axis = "+Z";
    double scale_u = 1.0;
    double scale_v = 1.0;
    double offset_x = 0.0;
    double offset_y = 0.0;
    double rotation = 0.0;  // degrees, Planar only
    bool planar_front_only = true;

    // A reader's defaults; an absent `planar_front_only` reads as false.
    static ProjectionParams from_json(const Json& rec);
    // All eight keys.
    Json to_json() const;

    // The text is tested for "Planar", "Cylindrical" and "Spherical", in that order.
    ProjectionKind kind() const;
    // Front-only Planar projections give every face corner its own UV.
    bool culls_faces() const { return planar_front_only && kind() == ProjectionKind::Planar; }
};

// Given to every corner of a culled face: just outside the unit square, so the face shows no label.
inline constexpr Vec2 CULLED_PLANAR_UV{-0.01, -0.01};
// Least dot product between a face's unit normal and the axis for the face to count as facing it.
inline constexpr double FRONT_DOT_EPS = 0.01;

// Unit vector of "+X" ... "-Z" (trimmed, any case); anything else is +Z.
Vec3 axis_direction(std::string_view axis);
// (u component, v component) of the Planar plane: X -> (z, y), Y -> (x, z), otherwise (x, y).
std::pair<int, int> planar_uv_plane_indices(std::string_view axis);
// Unit normal of the first three corners; no value for fewer corners or a degenerate triangle.
std::optional<Vec3> face_geometric_normal(const std::vector<Vec3>& points, std::span<const int> corners);
// True without a normal.
bool face_points_toward_axis(const std::optional<Vec3>& normal, std::string_view axis,
                             double min_dot = FRONT_DOT_EPS);

// One projection over fixed bounds: the formula, then scale and offset. A type without a formula
// gives (0, 0).
class UvProjection {
public:
    UvProjection(const ProjectionParams& params, const Bounds3& bounds);
    Vec2 operator()(const Vec3& p) const;

private:
    ProjectionKind kind_;
    ProjectionParams params_;
    Bounds3 bounds_;
    Vec3 range_;
    int u_comp_ = 0, v_comp_ = 1;       // Planar plane
    int h_comp_ = 1, a1_ = 0, a2_ = 2;  // Cylindrical / Spherical axis and the two others
    double cos_ = 1, sin_ = 0;
    bool rotate_ = false;
};

// One UV per point (every kind, no culling).
std::vector<Vec2> project_point_uvs(const std::vector<Vec3>& points, const Bounds3& bounds,
                                    const ProjectionParams& params);
// One UV per face corner, in corner order; culled faces of a front-only Planar projection get
// CULLED_PLANAR_UV.
std::vector<Vec2> project_corner_uvs(const std::vector<Vec3>& points,
                                     const std::vector<int>& face_vertex_counts,
                                     const std::vector<int>& face_vertex_indices, const Bounds3& bounds,
                                     const ProjectionParams& params);
// Both into `out`, whose memory is reused; the loops run on the worker threads.
void project_point_uvs(const std::vector<Vec3>& points, const Bounds3& bounds, const ProjectionParams& params,
                       std::vector<Vec2>& out);
void project_corner_uvs(const std::vector<Vec3>& points, const std::vector<int>& face_vertex_counts,
                        const std::vector<int>& face_vertex_indices, const Bounds3& bounds,
                        const ProjectionParams& params, std::vector<Vec2>& out);

}  // namespace brelvik
