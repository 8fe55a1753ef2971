#pragma once
// The projection gizmo of the staging view as plain geometry: the frame a projection record draws
// over the model's bounds with its nine handles, the pick of a handle on screen from the matrices
// of the last paint, and the records a drag step makes. Nothing here needs a GL context.
#include "core/base/json_io.h"
#include "core/geometry/mesh_types.h"
#include "ui/gl/viewer_camera.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace brelvik {

inline constexpr int GIZMO_CIRCLE_SEGMENTS = 32;
inline constexpr int GIZMO_CYLINDER_LINE_EVERY = 8;  // segments between the cylinder's vertical lines
inline constexpr float GIZMO_HANDLE_SIZE = 15.0f;    // pixels
inline constexpr double GIZMO_PICK_RADIUS = 40.0;    // device pixels
inline constexpr double GIZMO_SCALE_PER_PIXEL = 0.01;
inline constexpr double GIZMO_OFFSET_PER_PIXEL = 0.005;
inline constexpr double GIZMO_LEAST_SCALE = 0.01;
inline constexpr double GIZMO_ZERO_SCALE = 0.001;  // a scale of exactly 0 is drawn as this
inline constexpr int GIZMO_CENTER_HANDLE = 8;      // 0..3 front corners, 4..7 back corners

struct GizmoColour {
    float r = 1, g = 1, b = 1;
    bool operator==(const GizmoColour&) const = default;
};
inline constexpr GizmoColour GIZMO_YELLOW{1, 1, 0};
inline constexpr GizmoColour GIZMO_MAGENTA{1, 0, 1};
inline constexpr GizmoColour GIZMO_WHITE{1, 1, 1};

enum class GizmoShape { Rectangle, Cylinder, Sphere, Box };

// Components (0 x, 1 y, 2 z) that the label's u and v span and that w crosses. For Planar w is the
// projection axis; for the other types v is the cylinder's or sphere's axis.
struct GizmoAxisRoles {
    int u = 0, v = 1, w = 2;
    bool operator==(const GizmoAxisRoles&) const = default;
};
GizmoAxisRoles gizmo_axis_roles(bool planar, std::string_view axis);

struct GizmoSegment {
    Vec3 a, b;
};

struct GizmoFrame {
    GizmoShape shape = GizmoShape::Box;
    GizmoColour colour;
    std::vector<GizmoSegment> segments;  // model space
    std::vector<Vec3> handles;           // 9: front corners, back corners, their mean
};

// The frame of `record` (the reader's defaults for missing keys) over the model's bounds.
GizmoFrame gizmo_frame(const Json& record, const Bounds3& bounds);

// The handle nearest to the widget position (x, y), scaled by the device pixel ratio and turned to
// GL's bottom-up y, when it lies within GIZMO_PICK_RADIUS on screen; the earlier index on a tie.
// A handle that does not project prints "Error in gluProject: ..." and is skipped.
std::optional<int> pick_gizmo_handle(const std::vector<Vec3>& handles, double x, double y,
                                     double device_pixel_ratio, const Matrix4& model_view,
                                     const Matrix4& projection, const std::array<int, 4>& viewport);

// A copy of `record` after a drag of the corner handle by dy widget pixels (y down): both scales
// grow by -dy x GIZMO_SCALE_PER_PIXEL, each at least GIZMO_LEAST_SCALE.
Json gizmo_corner_drag(const Json& record, double dy);
// A copy of `record` after a drag of the centre handle by (dx, dy) widget pixels: the label follows.
Json gizmo_center_drag(const Json& record, double dx, double dy);

}  // namespace brelvik
