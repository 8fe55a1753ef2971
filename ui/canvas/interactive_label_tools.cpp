// The shape and paint tools' side of the canvas's press, move, release and key orders; a gesture
// that has nothing to edit yet only ends. ROI editing has its own file.
#include "ui/canvas/interactive_label.h"

#include <QMouseEvent>

namespace brelvik {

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
