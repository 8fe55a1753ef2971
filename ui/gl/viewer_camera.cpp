/*
 * Computes how mouse input moves the staging camera and builds the matrices that place and project
 * the model. The step functions take the current zoom or centre and return the new one, so the
 * caller holds the camera state. Zoom is a signed distance along the view axis, normally negative,
 * and both pan and drag steps grow with its size. The orbit matrix is composed from small
 * translation and rotation matrices, and the window projection multiplies it with a projection
 * matrix in the same column-major layout.
 */
#include "ui/gl/viewer_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brelvik {
namespace {

Matrix4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Returns a times b, so a point meets b first. Element (row r, column c) is at c * 4 + r; swapping
// the indices would transpose the result.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
    return out;
}

Matrix4 translation(double x, double y, double z) {
    Matrix4 m = identity();
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// As glRotated about a unit axis of the coordinate frame.
Matrix4 rotation(double degrees, int axis) {
    const double r = degrees * std::numbers::pi / 180.0, c = std::cos(r), s = std::sin(r);
    Matrix4 m = identity();
    // The two other axes in cyclic order keep the turn right-handed: axis 1 gives a = 2, b = 0, so
    // sin lands in m[8] and -sin in m[2].
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m[a * 4 + a] = c;
    m[b * 4 + b] = c;
    m[a * 4 + b] = s;
    m[b * 4 + a] = -s;
    return m;
}

}  // namespace

// The floor takes over when zoom is within 5 of zero, so panning never stalls: -5 gives 0.01, -20
// gives 0.04.
double pan_step(double zoom) { return std::max(0.01, std::fabs(zoom) * 0.002); }

Vec3 panned_center(const Vec3& c, double dx, double dy, double zoom) {
    const double s = pan_step(zoom);
    // The centre moves against the mouse in x. The y sign differs because widget y runs down and
    // model y up.
    return {c.x - dx * s, c.y + dy * s, c.z};
}

double drag_zoomed(double zoom, double dx, double dy) {
    // Dragging right or up moves the model away: 10 pixels right at zoom -5 gives -5 - 10 * 0.005
    // * 5 = -5.25. The 0.5 floor keeps the step from vanishing near zero.
    return zoom - (dx - dy) * 0.005 * std::max(0.5, std::fabs(zoom));
}

double wheel_zoomed(double zoom, double angle_delta) { return zoom + angle_delta / 120.0 * WHEEL_ZOOM_PER_NOTCH; }

std::optional<Framing> frame_points(const std::vector<Vec3f>& points) {
    if (points.empty()) return std::nullopt;
    Vec3f lo = points.front(), hi = points.front();
    for (const Vec3f& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    Framing f;
    f.center = {(double(lo.x) + hi.x) / 2, (double(lo.y) + hi.y) / 2, (double(lo.z) + hi.z) / 2};
    const double extent = std::max({double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z});
    // Zoom is negative, so min picks the farther distance: an extent of 4 gives -6, while an
    // extent of 1 gives -1.5 and becomes -2. A single point also ends at -2.
    f.zoom = std::min(-1.5 * extent, CLOSEST_FRAMING_ZOOM);
    return f;
}

double view_aspect(int width, int height) { return height == 0 ? 1.0 : double(width) / height; }

Matrix4 perspective_matrix(double fovy, double aspect, double n, double f) {
    // Dividing by 360 rather than 180 halves the angle while turning it into radians.
    const double t = 1.0 / std::tan(fovy * std::numbers::pi / 360.0);
    Matrix4 m{};
    m[0] = t / aspect;
    m[5] = t;
    m[10] = (f + n) / (n - f);
    // Copies -z into w, so the later division by w shrinks distant points.
    m[11] = -1;
    m[14] = 2 * f * n / (n - f);
    return m;
}

Matrix4 orthographic_matrix(double l, double r, double b, double t, double n, double f) {
    Matrix4 m = identity();
    m[0] = 2 / (r - l);
    m[5] = 2 / (t - b);
    m[10] = -2 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    return m;
}

// Read from the last factor back: the centre goes to the origin, the model turns about Y, then X,
// then moves away. Another order would make it orbit some other point.
Matrix4 orbit_model_view(double zoom, double rotation_x, double rotation_y, const Vec3& c) {
    Matrix4 m = translation(0, 0, zoom);
    m = multiply(m, rotation(rotation_x, 0));
    m = multiply(m, rotation(rotation_y, 1));
    return multiply(m, translation(-c.x, -c.y, -c.z));
}

std::optional<Vec3> project_to_window(const Vec3& p, const Matrix4& mv, const Matrix4& proj,
                                      const std::array<int, 4>& vp) {
    const Matrix4 m = multiply(proj, mv);
    double v[4];
    for (int r = 0; r < 4; ++r) v[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
    if (v[3] == 0.0) return std::nullopt;
    const double x = v[0] / v[3], y = v[1] / v[3], z = v[2] / v[3];
    // Maps -1..1 to the viewport: x = 0 in a viewport 800 wide starting at 0 gives 400.
    return Vec3{vp[0] + (x + 1) * vp[2] / 2, vp[1] + (y + 1) * vp[3] / 2, (z + 1) / 2};
}

}  // namespace brelvik
