/*
 * Builds the preview's transforms as row-major matrices that act on column vectors, so in a
 * product the rightmost factor applies first. preview_camera chains the elementary matrices into a
 * view, puts the projection in front of it and inverts the view to find the eye. Angles come in as
 * degrees and are converted where the sines and tangents are taken. The functions keep no state,
 * so they can be called in any order.
 */
#include "ui/gl/shader_viewer_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brelvik {
namespace {

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

}  // namespace

Mat4f mat4_identity() {
    Mat4f m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
    return m;
}

// A point at z = -n gets clip z = -n and w = n, so depth -1; at z = -f both are f, so depth 1. n
// and f must therefore be positive and different, and aspect must not be 0.
Mat4f _perspective(float fovy, float aspect, float n, float f) {
    const float t = 1.0f / std::tan(radians(fovy) / 2.0f);
    Mat4f m{};
    m[0][0] = t / aspect;
    m[1][1] = t;
    m[2][2] = (f + n) / (n - f);
    m[2][3] = 2.0f * f * n / (n - f);
    m[3][2] = -1.0f;
    return m;
}

Mat4f _rx(float d) {
    const float c = std::cos(radians(d)), s = std::sin(radians(d));
    Mat4f m = mat4_identity();
    m[1][1] = c, m[1][2] = -s;
    m[2][1] = s, m[2][2] = c;
    return m;
}

Mat4f _ry(float d) {
    const float c = std::cos(radians(d)), s = std::sin(radians(d));
    Mat4f m = mat4_identity();
    m[0][0] = c, m[0][2] = s;
    m[2][0] = -s, m[2][2] = c;
    return m;
}

Mat4f _t(float x, float y, float z) {
    Mat4f m = mat4_identity();
    m[0][3] = x, m[1][3] = y, m[2][3] = z;
    return m;
}

Mat4f operator*(const Mat4f& a, const Mat4f& b) {
    Mat4f out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[r][k] * b[k][c];
            out[r][c] = s;
        }
    return out;
}

std::optional<Mat4f> mat4_inverse(const Mat4f& m) {
    // Gauss-Jordan with partial pivoting, in double so that a near-singular view still inverts well.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? double(m[r][c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // The limit is absolute, not relative to the matrix's scale: a uniform scale of 1e-13
        // already counts as singular.
        if (std::fabs(a[pivot][col]) < 1e-12) return std::nullopt;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        const double inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= inv;
        // Clearing the column above the pivot as well as below leaves the identity in the left
        // half and the inverse in the right, with no back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            const double k = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= k * a[col][c];
        }
    }
    Mat4f out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = float(a[r][c + 4]);
    return out;
}

Vec3 mat4_project(const Mat4f& m, const Vec3& p) {
    double v[4];
    for (int r = 0; r < 4; ++r) v[r] = m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3];
    // A point with w = 0 has no finite image; dividing by 1 keeps infinities and NaN out of the
    // result.
    const double w = v[3] == 0.0 ? 1.0 : v[3];
    return {v[0] / w, v[1] / w, v[2] / w};
}

PreviewCamera preview_camera(int width, int height, double rotation_x, double rotation_y, double zoom,
                             const Vec3& c) {
    // A viewport of height 0 would make the aspect ratio infinite or NaN.
    width = std::max(width, 1);
    height = std::max(height, 1);
    PreviewCamera cam;
    cam.view = _t(0, 0, float(zoom)) * _rx(float(rotation_x)) * _ry(float(rotation_y)) *
               _t(float(-c.x), float(-c.y), float(-c.z));
    cam.mvp = _perspective(45.0f, float(width) / float(height), 0.01f, 1000.0f) * cam.view;
    // The view takes the eye to the origin, so the inverse applied to the origin, which is its
    // last column, is the eye.
    if (const std::optional<Mat4f> inv = mat4_inverse(cam.view))
        cam.position = {(*inv)[0][3], (*inv)[1][3], (*inv)[2][3]};
    else
        cam.position = {0, 0, 5};
    return cam;
}

Mat4f axis_cross_mvp(double rotation_x, double rotation_y) {
    return _perspective(45.0f, 1.0f, 0.1f, 100.0f) * _t(0, 0, -3) * _rx(float(rotation_x)) *
           _ry(float(rotation_y));
}

double preview_framing_zoom(const Bounds3& b) {
    // Bounds of 2 x 1 x 1 give -2.8; a single point gives -0.5. The sign is negative because the
    // camera looks down -z and the model has to be pushed away from it.
    const double extent = std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
    return -std::max(extent * 1.4, 0.5);
}

}  // namespace brelvik
