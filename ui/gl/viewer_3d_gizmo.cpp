// The staging view's projection gizmo: the frame and handles drawn before the model, the handle
// picking, the hover cursors and the drag steps that scale and move the label.
#include "ui/gl/viewer_3d.h"
#include "ui/gl/viewer_gizmo.h"

#include <QOpenGLFunctions_2_1>

namespace brelvik {

// Keeps the handles for later picks. Without a context or bounds the list is emptied, so a press
// cannot grab a handle left from an earlier paint.
void USDViewerWidget::draw_gizmo() {
    QOpenGLFunctions_2_1* f = gl_functions();
    if (!f || !mesh_bounds) {
        gizmo_corners.clear();
        return;
    }
    const GizmoFrame frame = gizmo_frame(last_projection_params, *mesh_bounds);
    gizmo_corners = frame.handles;

    // The enable bits cover lighting, texturing and the depth test, not colour or point size. With
    // the depth test off the lines write no depth either, so the model drawn afterwards paints
    // over them.
    f->glPushAttrib(GL_ENABLE_BIT);
    f->glDisable(GL_LIGHTING);
    f->glDisable(GL_TEXTURE_2D);
    f->glDisable(GL_DEPTH_TEST);
    f->glColor3f(frame.colour.r, frame.colour.g, frame.colour.b);
    f->glBegin(GL_LINES);
    for (const GizmoSegment& s : frame.segments) {
        f->glVertex3d(s.a.x, s.a.y, s.a.z);
        f->glVertex3d(s.b.x, s.b.y, s.b.z);
    }
    f->glEnd();
    // Must stay inside the push and pop, so that the points are also drawn unlit, untextured and
    // without depth.
    draw_handles(gizmo_corners);
    f->glPopAttrib();
}

void USDViewerWidget::draw_handles(const std::vector<Vec3>& points) {
    QOpenGLFunctions_2_1* f = gl_functions();
    if (!f) return;
    f->glPointSize(GIZMO_HANDLE_SIZE);
    f->glColor3f(GIZMO_WHITE.r, GIZMO_WHITE.g, GIZMO_WHITE.b);
    f->glBegin(GL_POINTS);
    for (const Vec3& p : points) f->glVertex3d(p.x, p.y, p.z);
    f->glEnd();
    // The caller's GL_ENABLE_BIT push does not save the point size, so it is put back by hand.
    f->glPointSize(1.0f);
}

std::optional<int> USDViewerWidget::get_handle_at_pos(double x, double y) const {
    return pick_gizmo_handle(gizmo_corners, x, y, devicePixelRatioF(), modelview, projection, viewport);
}

void USDViewerWidget::grab_gizmo_handle(const QPoint& pos) {
    // Reset first, so that a press that misses, or one in another UV mode, leaves nothing to drag.
    active_handle.reset();
    if (uv_source_mode == "Custom") active_handle = get_handle_at_pos(pos.x(), pos.y());
}

void USDViewerWidget::show_gizmo_cursor(const QPoint& pos) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (uv_source_mode == "Custom") {
        if (const std::optional<int> h = get_handle_at_pos(pos.x(), pos.y()))
            shape = *h == GIZMO_CENTER_HANDLE ? Qt::SizeAllCursor : Qt::SizeFDiagCursor;
    }
    if (cursor().shape() != shape) setCursor(shape);
}

// Each step builds on last_projection_params. The record is applied before the signal, so
// listeners find the view already changed.
bool USDViewerWidget::drag_gizmo_handle(double dx, double dy) {
    if (!active_handle) return false;
    const Json next = *active_handle == GIZMO_CENTER_HANDLE
                          ? gizmo_center_drag(last_projection_params, dx, dy)
                          : gizmo_corner_drag(last_projection_params, dy);
    apply_projection(next);
    emit projectionChanged(next);
    return true;
}

}  // namespace brelvik
