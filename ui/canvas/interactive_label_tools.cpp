// The tools' side of the canvas's press, move, release and key orders. The ROI, shape and paint
// gestures take their events here; a gesture that has nothing to edit yet only ends.
#include "ui/canvas/interactive_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace brelvik {

// --- ROI editing

void InteractiveLabel::_roi_press(QMouseEvent*) { update(); }

void InteractiveLabel::_roi_move(QMouseEvent*) { update(); }

void InteractiveLabel::_roi_release(QMouseEvent*) {
    drawing_roi = false;
    dragging_roi = false;
    roi_start.reset();
    roi_current.reset();
    update();
}

void InteractiveLabel::_nudge_roi(int key, bool shift) {
    const QSize s = image_size();
    if (!roi_rect || s.isEmpty()) return;
    const double step = shift ? 10 : 1;
    double dx = 0, dy = 0;
    if (key == Qt::Key_Left) dx = -step / s.width();
    if (key == Qt::Key_Right) dx = step / s.width();
    if (key == Qt::Key_Up) dy = -step / s.height();
    if (key == Qt::Key_Down) dy = step / s.height();
    QRectF r = *roi_rect;
    const double x = std::max(0.0, std::min(r.x() + dx, 1.0 - r.width()));
    const double y = std::max(0.0, std::min(r.y() + dy, 1.0 - r.height()));
    r.moveTo(x, y);
    roi_rect = r;
    emit roi_changed(r);
    update();
}

bool InteractiveLabel::_delete_active_box_face() {
    if (!multi_roi_mode || active_roi_index < 0 ||
        active_roi_index >= static_cast<int>(multi_roi_rects.size()))
        return false;
    multi_roi_rects.erase(multi_roi_rects.begin() + active_roi_index);
    active_roi_index = -1;
    update();
    return true;
}

// --- Shape and paint tools

void InteractiveLabel::_tool_press(QMouseEvent*) { update(); }

bool InteractiveLabel::_select_press(QMouseEvent*) { return false; }

void InteractiveLabel::_paint_gesture_move(QMouseEvent*) { update(); }

void InteractiveLabel::_shape_gesture_move(QMouseEvent*) { update(); }

void InteractiveLabel::_handle_drag_move(QMouseEvent*) { update(); }

void InteractiveLabel::_shape_drag_move(QMouseEvent*) { update(); }

void InteractiveLabel::_tool_release(QMouseEvent*) {
    if (_paint_drawing) {
        _end_paint_stroke();
        return;
    }
    _shape_drawing = false;
    _shape_start_n.reset();
    _shape_current_n.reset();
    _lasso_points.clear();
    update();
}

void InteractiveLabel::_handle_drag_release(QMouseEvent*) {
    _resizing_shape = nullptr;
    _resize_handle_id.reset();
    emit shapes_changed();
    update();
}

void InteractiveLabel::_shape_drag_release(QMouseEvent*) {
    _dragging_shape = nullptr;
    emit shapes_changed();
    update();
}

void InteractiveLabel::_end_paint_stroke() {
    if (QWidget::mouseGrabber() == this) releaseMouse();
    _paint_drawing = false;
    _paint_last_p.reset();
    update();
}

}  // namespace brelvik
