/*
 * Turns a projection record and the model's bounds into the lines and handles of the gizmo, finds
 * the handle under the mouse, and turns drags into changed records. The frame is built in a
 * normalised label space: axis roles say which model axis each label direction follows, and
 * FrameSpace undoes the label's scale, offset and rotation to reach model space. Handle order is
 * shared by the frame builder, the pick and the callers that test for the centre index. No state
 * is kept here; the caller passes the handles and matrices of its last paint to the pick and
 * applies the record a drag returns.
 */
#include "ui/gl/viewer_gizmo.h"

#include "core/base/console.h"
#include "core/geometry/projection_uv.h"

#include <GL/glu.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

namespace brelvik {
namespace {

constexpr double TAU = 2 * std::numbers::pi;

// The axis text as the projection maths reads it: trimmed, upper case, "+Z" when empty.
std::string upper_axis(std::string_view axis) {
    while (!axis.empty() && std::isspace(static_cast<unsigned char>(axis.front()))) axis.remove_prefix(1);
    while (!axis.empty() && std::isspace(static_cast<unsigned char>(axis.back()))) axis.remove_suffix(1);
    std::string s(axis.empty() ? std::string_view("+Z") : axis);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The scale is used as a divisor below, so an exact zero would give infinite coordinates.
double drawn_scale(double s) { return s == 0.0 ? GIZMO_ZERO_SCALE : s; }

// Label space (u, v, w normalised over the bounds) to model space.
class FrameSpace {
public:
    FrameSpace(const ProjectionParams& p, const Bounds3& b, GizmoAxisRoles roles)
        : roles_(roles),
          scale_u_(drawn_scale(p.scale_u)),
          scale_v_(drawn_scale(p.scale_v)),
          offset_x_(p.offset_x),
          offset_y_(p.offset_y) {
        const double r = p.rotation * std::numbers::pi / 180.0;
        cos_ = std::cos(r);
        sin_ = std::sin(r);
        for (int i = 0; i < 3; ++i) {
            min_[i] = b.min[i];
            const double extent = b.max[i] - b.min[i];
            // A flat model has no extent on one axis; 1 gives the frame a size there. With min and
            // max both 2, the range 0..1 is drawn from 2 to 3.
            extent_[i] = extent == 0.0 ? 1.0 : extent;
        }
    }

    double scale_v() const { return scale_v_; }
    double offset_x() const { return offset_x_; }
    double offset_y() const { return offset_y_; }

    // A corner of the label square taken back through scale and offset, then turned back.
    Vec3 label_corner(double tu, double tv, double w) const {
        // Dividing means a larger scale draws a smaller frame: scale 2 without offset takes 0..1
        // to 0.25..0.75. At scale 1 an offset of 0.1 shifts the corners by +0.1.
        const double ru = (tu - 0.5 + offset_x_) / scale_u_ + 0.5;
        const double rv = (tv - 0.5 + offset_y_) / scale_v_ + 0.5;
        return turned(ru, rv, w);
    }

    // (u, v) turned back about the centre by the rotation, w kept, then placed in the box.
    Vec3 turned(double u, double v, double w) const {
        const double du = u - 0.5, dv = v - 0.5;
        // A turn by minus the rotation: at 90 degrees (1, 0.5) goes to (0.5, 0). It happens before
        // the extents are applied, so on a box with unequal sides the drawn frame is skewed.
        return placed(du * cos_ + dv * sin_ + 0.5, -du * sin_ + dv * cos_ + 0.5, w);
    }

private:
    // The roles must be a permutation of 0, 1, 2, or one component would stay 0. Values outside
    // 0..1 are allowed and land outside the box.
    Vec3 placed(double u, double v, double w) const {
        double out[3] = {0, 0, 0};
        out[roles_.u] = min_[roles_.u] + u * extent_[roles_.u];
        out[roles_.v] = min_[roles_.v] + v * extent_[roles_.v];
        out[roles_.w] = min_[roles_.w] + w * extent_[roles_.w];
        return {out[0], out[1], out[2]};
    }

    GizmoAxisRoles roles_;
    double scale_u_, scale_v_, offset_x_, offset_y_;
    double cos_ = 1, sin_ = 0;
    double min_[3] = {0, 0, 0}, extent_[3] = {1, 1, 1};
};

Vec3 midpoint(const Vec3& a, const Vec3& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

// Expects four corners in order around the outline; the modulo joins the last to the first.
void add_loop(std::vector<GizmoSegment>& out, const Vec3* corners) {
    for (int i = 0; i < 4; ++i) out.push_back({corners[i], corners[(i + 1) % 4]});
}

// The circle lies in u and w and the height runs along v, filling the box, so unequal extents make
// it an ellipse. The horizontal offset turns the start angle, 0.25 being a quarter turn; scale_u
// plays no part in these lines.
void add_cylinder(std::vector<GizmoSegment>& out, const FrameSpace& s) {
    const double start = TAU * s.offset_x();
    auto at = [&](int i, double h) {
        const double a = TAU * i / GIZMO_CIRCLE_SEGMENTS - start;
        return s.turned(0.5 + 0.5 * std::cos(a), h, 0.5 + 0.5 * std::sin(a));
    };
    // The heights at which label v is 0 and 1, by the same inverse as in label_corner: scale_v 2
    // without offset gives 0.25 and 0.75.
    const double bottom = (-0.5 + s.offset_y()) / s.scale_v() + 0.5;
    const double top = (0.5 + s.offset_y()) / s.scale_v() + 0.5;
    for (const double h : {bottom, top})
        for (int i = 0; i < GIZMO_CIRCLE_SEGMENTS; ++i) out.push_back({at(i, h), at(i + 1, h)});
    // With 32 segments and a step of 8 this gives four lines, at i = 0, 8, 16 and 24.
    for (int i = 0; i < GIZMO_CIRCLE_SEGMENTS; i += GIZMO_CYLINDER_LINE_EVERY)
        out.push_back({at(i, bottom), at(i, top)});
}

void add_sphere(std::vector<GizmoSegment>& out, const FrameSpace& s) {
    const double start = TAU * s.offset_x();
    // A label height to the polar angle, then the point at that angle and a turn angle.
    auto at = [&](double height, double a) {
        // The polar angle is measured from the top of v. With scale 1 and no offset, height 1
        // gives 0 (the upper pole), 0.5 the equator and 0 gives pi (the lower pole).
        const double phi = (1.0 - ((height - 0.5 + s.offset_y()) / s.scale_v() + 0.5)) * std::numbers::pi;
        const double r = 0.5 * std::sin(phi);
        return s.turned(0.5 + r * std::cos(a), 0.5 * std::cos(phi) + 0.5, 0.5 + r * std::sin(a));
    };
    // Rings at the label's lower edge, middle and upper edge. At scale 1 without offset the outer
    // two shrink to the poles.
    for (const double height : {0.0, 0.5, 1.0})
        for (int i = 0; i < GIZMO_CIRCLE_SEGMENTS; ++i)
            out.push_back({at(height, TAU * i / GIZMO_CIRCLE_SEGMENTS - start),
                           at(height, TAU * (i + 1) / GIZMO_CIRCLE_SEGMENTS - start)});
    // Four lines from the label's lower to its upper edge, a quarter turn apart; a width of 1
    // would repeat the one at 0.
    for (const double width : {0.0, 0.25, 0.5, 0.75}) {
        const double a = TAU * width - start;
        for (int i = 0; i < GIZMO_CIRCLE_SEGMENTS; ++i)
            out.push_back(
                {at(double(i) / GIZMO_CIRCLE_SEGMENTS, a), at(double(i + 1) / GIZMO_CIRCLE_SEGMENTS, a)});
    }
}

}  // namespace

GizmoAxisRoles gizmo_axis_roles(bool planar, std::string_view axis) {
    const std::string a = upper_axis(axis);
    const auto has = [&](char c) { return a.find(c) != std::string::npos; };
    // Only the letter counts, not its sign, and X wins over Y when the text holds both. Text
    // without X or Y is taken as Z here.
    if (planar) {
        if (has('X')) return {2, 1, 0};
        if (has('Y')) return {0, 2, 1};
        return {0, 1, 2};
    }
    // The named axis goes to v, the height direction, instead of w. Text with none of the three
    // letters falls back to Y, whereas an empty text has already become +Z.
    if (has('X')) return {1, 0, 2};
    if (has('Y')) return {0, 1, 2};
    if (has('Z')) return {0, 2, 1};
    return {0, 1, 2};
}

GizmoFrame gizmo_frame(const Json& record, const Bounds3& bounds) {
    // A record that is not an object is read as an empty one, so the frame is still drawn, from
    // the defaults.
    const ProjectionParams p = ProjectionParams::from_json(record.is_object() ? record : Json::object());
    GizmoFrame frame;
    const ProjectionKind kind = p.kind();
    switch (kind) {
        case ProjectionKind::Planar:
            frame.shape = GizmoShape::Rectangle;
            frame.colour = GIZMO_YELLOW;
            break;
        case ProjectionKind::Cylindrical:
            frame.shape = GizmoShape::Cylinder;
            frame.colour = GIZMO_YELLOW;
            break;
        case ProjectionKind::Spherical:
            frame.shape = GizmoShape::Sphere;
            frame.colour = GIZMO_MAGENTA;
            break;
        case ProjectionKind::None:
            frame.shape = GizmoShape::Box;
            frame.colour = GIZMO_WHITE;
            break;
    }
    const FrameSpace space(p, bounds, gizmo_axis_roles(kind == ProjectionKind::Planar, p.axis));

    Vec3 corners[8];
    // Goes around the square, so neighbours share an edge. add_loop and the midpoint lines below
    // rely on this order.
    constexpr double label[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        corners[i] = space.label_corner(label[i][0], label[i][1], 0.0);
        corners[i + 4] = space.label_corner(label[i][0], label[i][1], 1.0);
    }
    // The box corners serve as handles for the cylinder and sphere too, and follow scale_u even
    // where the drawn lines do not.
    frame.handles.assign(corners, corners + 8);
    Vec3 sum;
    for (const Vec3& c : corners) sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
    // Pushed last so that it gets index 8, which GIZMO_CENTER_HANDLE names.
    frame.handles.push_back({sum.x / 8, sum.y / 8, sum.z / 8});

    std::vector<GizmoSegment>& s = frame.segments;
    switch (frame.shape) {
        case GizmoShape::Rectangle:
            add_loop(s, corners);
            // A cross through the midpoints of opposite edges. The rectangle is drawn at w = 0
            // only, although the handles at w = 1 exist as well.
            s.push_back({midpoint(corners[0], corners[1]), midpoint(corners[2], corners[3])});
            s.push_back({midpoint(corners[1], corners[2]), midpoint(corners[3], corners[0])});
            break;
        case GizmoShape::Cylinder:
            add_cylinder(s, space);
            break;
        case GizmoShape::Sphere:
            add_sphere(s, space);
            break;
        case GizmoShape::Box:
            add_loop(s, corners);
            add_loop(s, corners + 4);
            for (int i = 0; i < 4; ++i) s.push_back({corners[i], corners[i + 4]});
            break;
    }
    return frame;
}

std::optional<int> pick_gizmo_handle(const std::vector<Vec3>& handles, double x, double y,
                                     double device_pixel_ratio, const Matrix4& model_view,
                                     const Matrix4& projection, const std::array<int, 4>& viewport) {
    if (handles.empty()) return std::nullopt;
    const double px = x * device_pixel_ratio;
    // Flips y by the viewport height, which fits a viewport starting at 0: with height 600 and
    // ratio 2, y = 100 becomes 400.
    const double py = viewport[3] - y * device_pixel_ratio;
    const GLint vp[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    std::optional<int> best;
    // Starting at the radius makes one comparison test both reach and nearness. It is strict, so a
    // handle exactly 40 pixels away is missed.
    double best_distance = GIZMO_PICK_RADIUS;
    for (size_t i = 0; i < handles.size(); ++i) {
        const Vec3& h = handles[i];
        GLdouble wx = 0, wy = 0, wz = 0;
        if (gluProject(h.x, h.y, h.z, model_view.data(), projection.data(), vp, &wx, &wy, &wz) != GL_TRUE) {
            console_line("Error in gluProject: handle " + std::to_string(i) +
                         " does not project to the screen");
            continue;
        }
        const double d = std::hypot(wx - px, wy - py);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

Json gizmo_corner_drag(const Json& record, double dy) {
    Json next = record.is_object() ? record : Json::object();
    // Widget y runs down, so dragging up enlarges: dy = -20 adds 0.2. The amount is added, not
    // multiplied, so scales of 1 and 2 become 1.2 and 2.2 and their ratio changes.
    const double d = -dy * GIZMO_SCALE_PER_PIXEL;
    // Keeps the scale positive: 0.05 with dy = 10 would be -0.05 and becomes 0.01. Once one scale
    // is held here, dragging back does not restore the old difference between the two.
    next["scale_u"] = std::max(GIZMO_LEAST_SCALE, value_or(next, "scale_u", 1.0) + d);
    next["scale_v"] = std::max(GIZMO_LEAST_SCALE, value_or(next, "scale_v", 1.0) + d);
    return next;
}

Json gizmo_center_drag(const Json& record, double dx, double dy) {
    Json next = record.is_object() ? record : Json::object();
    // Offsets are not limited, so the label can leave the box. From 0, dx = 40 and dy = -20 give
    // 0.2 and 0.1; the record's other keys are kept.
    next["offset_x"] = value_or(next, "offset_x", 0.0) + dx * GIZMO_OFFSET_PER_PIXEL;
    next["offset_y"] = value_or(next, "offset_y", 0.0) - dy * GIZMO_OFFSET_PER_PIXEL;
    return next;
}

}  // namespace brelvik
