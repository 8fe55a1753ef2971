#pragma once
// The staging view's camera as plain maths: orbit, pan and zoom steps, framing, and the matrices a
// paint loads (column-major, as OpenGL takes them), so that they are tested without a display.
#include "core/geometry/mesh_state.h"
#include "core/geometry/mesh_types.h"

#include <array>
#include <optional>
#include <vector>

namespace brelvik {

using Matrix4 = std::array<double, 16>;  // column-major

inline constexpr double ORBIT_DEGREES_PER_PIXEL = 0.5;
inline constexpr double WHEEL_ZOOM_PER_NOTCH = 0.3;
inline constexpr double FIELD_OF_VIEW_DEGREES = 45.0;
inline constexpr double NEAR_PLANE = 0.1;
inline constexpr double FAR_PLANE = 100.0;
inline constexpr double CLOSEST_FRAMING_ZOOM = -2.0;

// Model-space distance the orbit centre moves per pixel of a middle-button drag.
double pan_step(double zoom);
// The orbit centre after a middle-button drag of (dx, dy) pixels: the model follows the mouse.
Vec3 panned_center(const Vec3& center, double dx, double dy, double zoom);
// `zoom` after a right-button drag with Alt held.
double drag_zoomed(double zoom, double dx, double dy);
// `zoom` after a wheel turn of `angle_delta` eighths of a degree (120 a notch).
double wheel_zoomed(double zoom, double angle_delta);

struct Framing {
    Vec3 center;
    double zoom = 0;
};
// Centre of the box around every point and a distance of 1.5 times its largest extent, never closer
// than CLOSEST_FRAMING_ZOOM. No value without points.
std::optional<Framing> frame_points(const std::vector<Vec3f>& points);

// Width over height, 1 for a zero height.
double view_aspect(int width, int height);
Matrix4 perspective_matrix(double fovy_degrees, double aspect, double near_plane, double far_plane);
Matrix4 orthographic_matrix(double left, double right, double bottom, double top, double near_plane,
                            double far_plane);
// translate (0, 0, zoom), rotate rotation_x about X, rotation_y about Y, translate by -center.
Matrix4 orbit_model_view(double zoom, double rotation_x, double rotation_y, const Vec3& center);

// Window coordinates (x right, y up from the viewport's bottom, depth 0..1) of a model point, as GLU
// projects it; no value for a point at the eye.
std::optional<Vec3> project_to_window(const Vec3& p, const Matrix4& model_view, const Matrix4& projection,
                                      const std::array<int, 4>& viewport);

}  // namespace brelvik
