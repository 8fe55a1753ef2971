#pragma once
// The material preview's matrices: 4 x 4, single precision, row-major ([row][column]), handed to
// OpenGL with the transpose flag set. Angles in degrees.
#include "core/geometry/mesh_state.h"
#include "core/geometry/mesh_types.h"

#include <array>
#include <optional>

namespace brelvik {

using Mat4f = std::array<std::array<float, 4>, 4>;

// All zero except [0][0] = f / aspect, [1][1] = f, [2][2] = (far + near) / (near - far),
// [2][3] = 2 far near / (near - far), [3][2] = -1, with f = 1 / tan(fovy / 2).
Mat4f _perspective(float fovy, float aspect, float near_plane, float far_plane);
Mat4f _rx(float degrees);             // rotation about X
Mat4f _ry(float degrees);             // rotation about Y
Mat4f _t(float x, float y, float z);  // identity with x, y, z in the last column

Mat4f mat4_identity();
Mat4f operator*(const Mat4f& a, const Mat4f& b);
// No value for a singular matrix.
std::optional<Mat4f> mat4_inverse(const Mat4f& m);
// (x, y, z, 1) through the matrix, divided by w.
Vec3 mat4_project(const Mat4f& m, const Vec3& p);

struct PreviewCamera {
    Mat4f mvp;
    Mat4f view;
    Vec3f position;  // in world space
};

// view = T(0, 0, zoom) Rx(rotation_x) Ry(rotation_y) T(-centre); projection P(45, w / h, 0.01, 1000)
// for a viewport of w x h (each at least 1); the camera position is the translation of the inverse
// view, (0, 0, 5) when the view does not invert.
PreviewCamera preview_camera(int width, int height, double rotation_x, double rotation_y, double zoom,
                             const Vec3& center);

// The corner axis cross: T(0, 0, -3) Rx Ry seen through P(45, 1, 0.1, 100).
Mat4f axis_cross_mvp(double rotation_x, double rotation_y);

// The zoom that frames the bounds: -max(largest extent x 1.4, 0.5).
double preview_framing_zoom(const Bounds3& bounds);

}  // namespace brelvik
