/*
 * Turns 3D points into label UVs with a Planar, Cylindrical or Spherical formula, then scales and
 * offsets the result about the centre of the unit square. A ProjectionParams record names the
 * formula and axis; UvProjection resolves those texts once in its constructor, so its call
 * operator is left with arithmetic. The point pass fills one UV per point in slices. The corner
 * pass runs it first, then hands the results to the face corners, replacing those of faces turned
 * away from the axis when the record asks for culling.
 */
#include "core/geometry/projection_uv.h"
#include "core/base/json_io.h"
#include "core/base/parallel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace brelvik {
namespace {

// Brings an axis text to one form for the comparisons below: " -x " becomes "-X", and empty or
// blank text becomes "+Z". The unsigned char casts matter because isspace and toupper are
// undefined for negative char values.
std::string upper_axis(std::string_view axis) {
    while (!axis.empty() && std::isspace(static_cast<unsigned char>(axis.front()))) axis.remove_prefix(1);
    while (!axis.empty() && std::isspace(static_cast<unsigned char>(axis.back()))) axis.remove_suffix(1);
    std::string s(axis.empty() ? std::string_view("+Z") : axis);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// A model flat along one axis has range 0; dividing by 1 instead puts its points at 0 rather than
// at NaN.
double nonzero(double range) { return range == 0.0 ? 1.0 : range; }

}  // namespace

ProjectionParams ProjectionParams::from_json(const Json& rec) {
    ProjectionParams p;
    p.type = value_or(rec, "type", p.type);
    p.axis = value_or(rec, "axis", p.axis);
    p.scale_u = value_or(rec, "scale_u", p.scale_u);
    p.scale_v = value_or(rec, "scale_v", p.scale_v);
    p.offset_x = value_or(rec, "offset_x", p.offset_x);
    p.offset_y = value_or(rec, "offset_y", p.offset_y);
    p.rotation = value_or(rec, "rotation", p.rotation);
    // The struct's own default is true, so this one is spelled out: a record without the key keeps
    // its back faces. to_json writes the key either way, so a round trip preserves the value.
    p.planar_front_only = value_or(rec, "planar_front_only", false);
    return p;
}

Json ProjectionParams::to_json() const {
    Json j = Json::object();
    j["type"] = type;
    j["axis"] = axis;
    j["scale_u"] = scale_u;
    j["scale_v"] = scale_v;
    j["offset_x"] = offset_x;
    j["offset_y"] = offset_y;
    j["rotation"] = rotation;
    j["planar_front_only"] = planar_front_only;
    return j;
}

bool projection_maths_is_cylindrical(std::string_view type) { return contains(type, "Cylindrical"); }

ProjectionKind ProjectionParams::kind() const {
    if (contains(type, "Planar")) return ProjectionKind::Planar;
    if (projection_maths_is_cylindrical(type)) return ProjectionKind::Cylindrical;
    if (contains(type, "Spherical")) return ProjectionKind::Spherical;
    return ProjectionKind::None;
}

Vec3 axis_direction(std::string_view axis) {
    const std::string a = upper_axis(axis);
    if (a == "+X") return {1, 0, 0};
    if (a == "-X") return {-1, 0, 0};
    if (a == "+Y") return {0, 1, 0};
    if (a == "-Y") return {0, -1, 0};
    if (a == "-Z") return {0, 0, -1};
    return {0, 0, 1};
}

// Tests the letter without the sign, so +X and -X share a plane. The sign counts in
// axis_direction, which culling uses.
std::pair<int, int> planar_uv_plane_indices(std::string_view axis) {
    const std::string a = upper_axis(axis);
    if (contains(a, "X")) return {2, 1};
    if (contains(a, "Y")) return {0, 2};
    return {0, 1};
}

std::optional<Vec3> face_geometric_normal(const std::vector<Vec3>& points, std::span<const int> corners) {
    if (corners.size() < 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (corners[i] < 0 || static_cast<size_t>(corners[i]) >= points.size()) return std::nullopt;
    const Vec3& p0 = points[static_cast<size_t>(corners[0])];
    const Vec3& p1 = points[static_cast<size_t>(corners[1])];
    const Vec3& p2 = points[static_cast<size_t>(corners[2])];
    const Vec3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    // Cross product of two edges, so the winding decides the side: (0,0,0), (1,0,0), (0,1,0) gives
    // (0,0,1). Later corners of a polygon play no part.
    const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The length is twice the triangle's area; repeated or collinear corners bring it near zero,
    // where the direction means nothing.
    if (len < 1e-12) return std::nullopt;
    return Vec3{n.x / len, n.y / len, n.z / len};
}

bool face_points_toward_axis(const std::optional<Vec3>& normal, std::string_view axis, double min_dot) {
    if (!normal) return true;
    const Vec3 a = axis_direction(axis);
    return normal->x * a.x + normal->y * a.y + normal->z * a.z >= min_dot;
}

UvProjection::UvProjection(const ProjectionParams& params, const Bounds3& bounds)
    : kind_(params.kind()), params_(params), bounds_(bounds) {
    range_ = {nonzero(bounds.max.x - bounds.min.x), nonzero(bounds.max.y - bounds.min.y),
              nonzero(bounds.max.z - bounds.min.z)};
    const std::string a = upper_axis(params.axis);
    std::tie(u_comp_, v_comp_) = planar_uv_plane_indices(a);
    // The component along the axis goes to h_comp_ and the other two feed the angle: "+Z" gives 2,
    // with 0 and 1.
    if (contains(a, "X")) {
        h_comp_ = 0, a1_ = 1, a2_ = 2;
    } else if (contains(a, "Z")) {
        h_comp_ = 2, a1_ = 0, a2_ = 1;
    } else {
        h_comp_ = 1, a1_ = 0, a2_ = 2;
    }
    rotate_ = params.rotation != 0.0;
    if (rotate_) {
        const double r = params.rotation * std::numbers::pi / 180.0;
        cos_ = std::cos(r);
        sin_ = std::sin(r);
    }
}

Vec2 UvProjection::operator()(const Vec3& p) const {
    double un = 0, vn = 0;
    switch (kind_) {
        case ProjectionKind::None:
            // Returned before scale and offset, so neither of them shifts it.
            return {0.0, 0.0};
        case ProjectionKind::Planar: {
            un = (p[u_comp_] - bounds_.min[u_comp_]) / range_[u_comp_];
            vn = (p[v_comp_] - bounds_.min[v_comp_]) / range_[v_comp_];
            if (rotate_) {
                // Turns about the centre of the square: at 90 degrees (1, 0.5) goes to (0.5, 1).
                // Both centred values are saved first because un is overwritten before vn is
                // computed.
                const double uc = un - 0.5, vc = vn - 0.5;
                un = uc * cos_ - vc * sin_ + 0.5;
                vn = uc * sin_ + vc * cos_ + 0.5;
            }
            break;
        }
        case ProjectionKind::Cylindrical:
        case ProjectionKind::Spherical: {
            const double a1 = p[a1_], a2 = p[a2_], h = p[h_comp_];
            // The angle is measured around the axis through the origin, not the centre of the
            // bounds, and -pi..pi maps to 0..1. For +Z the point (1, 0, h) has angle pi/2 and u
            // 0.75.
            un = (std::atan2(a1, a2) + std::numbers::pi) / (2 * std::numbers::pi);
            if (kind_ == ProjectionKind::Cylindrical) {
                vn = (h - bounds_.min[h_comp_]) / range_[h_comp_];
            } else {
                const double r = std::sqrt(a1 * a1 + a2 * a2 + h * h);
                // The clamp keeps rounding from pushing h / r past 1, where acos gives NaN; the
                // origin has no direction and takes 0. v runs from 1 at the positive pole through
                // 0.5 at the equator to 0.
                const double phi = r == 0.0 ? 0.0 : std::acos(std::clamp(h / r, -1.0, 1.0));
                vn = 1.0 - phi / std::numbers::pi;
            }
            break;
        }
    }
    // Scaling leaves 0.5 in place and the offset is subtracted unscaled: 0.75 with scale 2 and
    // offset 0.1 gives 0.9.
    return {(un - 0.5) * params_.scale_u + 0.5 - params_.offset_x,
            (vn - 0.5) * params_.scale_v + 0.5 - params_.offset_y};
}

namespace {

constexpr size_t ITEMS_PER_TASK = 16384;

// fn(begin, end) over [0, count) in slices on the worker threads.
template <typename Fn>
void in_slices(size_t count, Fn&& fn) {
    // Rounds up: 40000 items make 3 tasks, the last with 7232. A single slice, or an empty one,
    // runs on the calling thread.
    const int tasks = static_cast<int>((count + ITEMS_PER_TASK - 1) / ITEMS_PER_TASK);
    if (tasks <= 1) {
        fn(size_t{0}, count);
        return;
    }
    parallel_for(tasks, [&](int t) {
        const size_t begin = static_cast<size_t>(t) * ITEMS_PER_TASK;
        fn(begin, std::min(count, begin + ITEMS_PER_TASK));
    });
}

}  // namespace

std::vector<Vec2> project_point_uvs(const std::vector<Vec3>& points, const Bounds3& bounds,
                                    const ProjectionParams& params) {
    std::vector<Vec2> out;
    project_point_uvs(points, bounds, params, out);
    return out;
}

void project_point_uvs(const std::vector<Vec3>& points, const Bounds3& bounds, const ProjectionParams& params,
                       std::vector<Vec2>& out) {
    const UvProjection uv(params, bounds);
    // Sized before the slices start, as they write to their own elements of one shared buffer.
    out.resize(points.size());
    in_slices(points.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) out[i] = uv(points[i]);
    });
}

std::vector<Vec2> project_corner_uvs(const std::vector<Vec3>& points,
                                     const std::vector<int>& face_vertex_counts,
                                     const std::vector<int>& face_vertex_indices, const Bounds3& bounds,
                                     const ProjectionParams& params) {
    std::vector<Vec2> out;
    project_corner_uvs(points, face_vertex_counts, face_vertex_indices, bounds, params, out);
    return out;
}

void project_corner_uvs(const std::vector<Vec3>& points, const std::vector<int>& face_vertex_counts,
                        const std::vector<int>& face_vertex_indices, const Bounds3& bounds,
                        const ProjectionParams& params, std::vector<Vec2>& out) {
    // Every corner of a face that is kept shows the UV of its point, so each point is projected once.
    std::vector<Vec2> point_uv;
    project_point_uvs(points, bounds, params, point_uv);
    const bool cull = params.culls_faces();
    const Vec3 axis = axis_direction(params.axis);
    const size_t faces = face_vertex_counts.size();
    // Running totals tell a slice where its faces begin: counts 3 and 4 give 0, 3, 7. A negative
    // count adds nothing, and totals stop at the end of the index list, so a short list leaves the
    // last faces with fewer corners.
    std::vector<size_t> starts(faces + 1, 0);
    for (size_t f = 0; f < faces; ++f)
        starts[f + 1] = std::min(face_vertex_indices.size(),
                                 starts[f] + static_cast<size_t>(std::max(face_vertex_counts[f], 0)));
    out.resize(starts[faces]);
    in_slices(faces, [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f) {
            const std::span<const int> corners(face_vertex_indices.data() + starts[f],
                                               starts[f + 1] - starts[f]);
            bool culled = false;
            if (cull) {
                const std::optional<Vec3> n = face_geometric_normal(points, corners);
                // A face without a normal is kept; a side wall with dot 0 is below FRONT_DOT_EPS
                // and is culled.
                culled = n && n->x * axis.x + n->y * axis.y + n->z * axis.z < FRONT_DOT_EPS;
            }
            Vec2* o = out.data() + starts[f];
            for (const int i : corners) {
                // An index outside the point list gets a default Vec2, which keeps one UV per
                // corner.
                const bool known = i >= 0 && static_cast<size_t>(i) < points.size();
                *o++ = culled ? CULLED_PLANAR_UV : (known ? point_uv[static_cast<size_t>(i)] : Vec2{});
            }
        }
    });
}

}  // namespace brelvik
