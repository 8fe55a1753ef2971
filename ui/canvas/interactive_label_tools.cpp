// The shape and paint tools' side of the canvas's press, move and release orders, and the vector
// shapes' gestures: rectangles, ellipses and polygons drawn, shapes selected, moved and resized.
// The paint tools' gestures are in interactive_label_paint_tools.cpp, ROI editing in its own file.
#include "ui/canvas/interactive_label.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace brelvik {

namespace {

// Turns mouse presses, moves and releases into changes of the shape list. A press with a box or
// marquee tool stores a start and a current point, moves shift only the current one, and the
// release builds the box from both and then clears them. A polygon works differently: it enters
// the list at its first click and grows there until a click closes it. A press for selecting picks
// a resize handle or a shape body and keeps a raw pointer to the shape, which the drag functions
// then use without a check, so they must follow such a press while the shape is still in the list.
bool control_held(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }

QPointF event_norm(const InteractiveLabel& c, QMouseEvent* event) {
    const QPointF p = event->position();
    return c._widget_to_norm(p.x(), p.y());
}

bool is_box_tool(const QString& tool) { return tool == "rect" || tool == "ellipse"; }
bool is_marquee_tool(const QString& tool) { return tool == "marquee_rect" || tool == "marquee_ellipse"; }

// The direction of a drag along one axis: plus when the current value is greater, else minus.
double direction(double current, double first) { return current > first ? 1.0 : -1.0; }

}  // namespace

// --- Dispatch from the press, move and release orders

void InteractiveLabel::_tool_press(QMouseEvent* event) {
    if (is_box_tool(shape_tool) || is_marquee_tool(shape_tool)) {
        _shape_press(event);
    } else if (shape_tool == "polygon") {
        _polygon_press(event);
    } else if (shape_tool == "erase") {
        _erase_press(event);
    } else if (shape_tool == "lasso") {
        const QPointF n = event_norm(*this, event);
        // Starting a lasso replaces the earlier points. A list that is not empty is what sends the
        // release to _lasso_release.
        _lasso_points = {_snap_to_guides(n.x(), n.y())};
    }
    update();
}

// Snapping comes before clamping, so a guide that lies outside the ROI cannot pull the corner out
// of it.
void InteractiveLabel::_shape_gesture_move(QMouseEvent* event) {
    const QPointF n = event_norm(*this, event);
    const QPointF snapped = _snap_to_guides(n.x(), n.y());
    // Marquees are bounded by no ROI.
    _shape_current_n =
        is_marquee_tool(shape_tool) ? snapped : _clamp_point_to_active_shape_roi(snapped.x(), snapped.y());
    update();
}

// The order of the tests decides which gesture ends. Paint strokes and lassos are known by their
// own state rather than by the tool, and each branch returns so that one release ends one gesture.
void InteractiveLabel::_tool_release(QMouseEvent* event) {
    if (_paint_drawing) {
        _end_paint_stroke();
        return;
    }
    if (!_lasso_points.empty()) {
        _lasso_release(event);
        return;
    }
    if (_shape_drawing && is_marquee_tool(shape_tool)) {
        _marquee_release(event);
        return;
    }
    if (_shape_drawing) {
        _shape_release(event);
        return;
    }
    // A release after a polygon click arrives here, since _polygon_press leaves _shape_drawing
    // alone; the polygon stays open for the next click.
    update();
}

// --- Rectangles and ellipses

QRectF InteractiveLabel::_shape_rect(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers,
                                     bool bounded) const {
    const double sx = start.x(), sy = start.y();
    double cx = current.x(), cy = current.y();
    if (modifiers & Qt::ShiftModifier) {
        // Square in image pixels.
        const QSize s = image_size();
        // Normalised units differ per axis, so the page's aspect ratio converts between them. On a
        // 2000 x 1000 page a is 2, and a drag of 0.1 by 0.1 (200 by 100 pixels) becomes 0.1 by
        // 0.2, which is 200 by 200 pixels.
        const double a = s.height() > 0 ? double(s.width()) / s.height() : 1.0;
        const double dx = std::abs(cx - sx), dy = std::abs(cy - sy);
        // The side that is longer in pixels is kept and the other one grows to match it, in the
        // direction of the drag.
        if (dx * a > dy)
            cy = sy + direction(cy, sy) * dx * a;
        else
            cx = sx + direction(cx, sx) * dy / a;
    }
    double x0 = sx, y0 = sy, x1 = cx, y1 = cy;
    // The start becomes the centre: from 0.5 to 0.6 the box spans 0.4 to 0.6. As this follows the
    // Shift step, a square stays square.
    if (modifiers & Qt::AltModifier) {
        x0 = 2 * sx - cx;
        y0 = 2 * sy - cy;
    }
    double left = std::min(x0, x1), right = std::max(x0, x1);
    double top = std::min(y0, y1), bottom = std::max(y0, y1);
    // The ROI cuts the finished box, because mirroring or squaring may have pushed it past a limit
    // that both points respected. A square can lose its equal sides here.
    if (bounded) {
        if (const auto roi = _get_active_shape_roi()) {
            left = std::max(left, roi->left());
            right = std::min(right, roi->right());
            top = std::max(top, roi->top());
            bottom = std::min(bottom, roi->bottom());
            // A box wholly outside the ROI would come out inverted. A box from 0.1 to 0.2 against
            // an ROI starting at 0.5 gives left 0.5 and right 0.2, so right is set to 0.5 and the
            // width is zero.
            if (right < left) right = left;
            if (bottom < top) bottom = top;
        }
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Both points start out equal, so a click without a drag yields a box of zero size, which
// _shape_release drops.
void InteractiveLabel::_shape_press(QMouseEvent* event) {
    const QPointF n = event_norm(*this, event);
    const QPointF snapped = _snap_to_guides(n.x(), n.y());
    const QPointF p =
        is_marquee_tool(shape_tool) ? snapped : _clamp_point_to_active_shape_roi(snapped.x(), snapped.y());
    _shape_start_n = p;
    _shape_current_n = p;
    _shape_drawing = true;
    // The blend mode is fixed at the press; letting go of the key during the drag does not change
    // it. Shift and Alt, in contrast, are read at the release.
    if (is_box_tool(shape_tool)) _shape_blend_mode = control_held(event->modifiers()) ? "subtract" : "add";
}

void InteractiveLabel::_shape_release(QMouseEvent* event) {
    if (_shape_start_n && _shape_current_n) {
        const QRectF r = _shape_rect(*_shape_start_n, *_shape_current_n, event->modifiers(), true);
        // Both sides must exceed the minimum, otherwise no shape is added and no signal is sent,
        // though the gesture state is still cleared below.
        if (r.width() > MIN_SHAPE_SIZE && r.height() > MIN_SHAPE_SIZE) {
            std::unique_ptr<MaskShape> shape;
            if (shape_tool == "rect")
                shape = std::make_unique<RectShape>(r.left(), r.top(), r.right(), r.bottom());
            else
                shape = std::make_unique<EllipseShape>(r.center().x(), r.center().y(), r.width() / 2,
                                                       r.height() / 2);
            shape->set_blend_mode(_shape_blend_mode.toStdString());
            // The new shape becomes the only selected one. It goes to the end of the list, where
            // _select_press looks first.
            for (auto& s : shapes) s->selected = false;
            shape->selected = true;
            shapes.push_back(std::move(shape));
            emit shapes_changed();
            emit shape_selection_changed();
        }
    }
    _shape_drawing = false;
    _shape_start_n.reset();
    _shape_current_n.reset();
    update();
}

// --- Polygons

void InteractiveLabel::_polygon_press(QMouseEvent* event) {
    const QPointF n = event_norm(*this, event);
    const QPointF p = _snap_to_guides(n.x(), n.y());
    if (!_active_polygon) {
        auto poly = std::make_unique<PolygonShape>();
        poly->set_blend_mode(control_held(event->modifiers()) ? "subtract" : "add");
        poly->add_point(p.x(), p.y());
        // The list owns the polygon and this pointer only refers to it. It has to be taken before
        // the move, which leaves poly null.
        _active_polygon = poly.get();
        shapes.push_back(std::move(poly));
    } else if (_active_polygon->points.size() >= 3 && _active_polygon->is_near_first(p.x(), p.y())) {
        // With fewer than three points a click near the first one just adds another point. The
        // closing click's own position is not added.
        _active_polygon->close();
        _active_polygon = nullptr;
        emit shapes_changed();
    } else {
        _active_polygon->add_point(p.x(), p.y());
    }
}

// --- Select, move and resize

bool InteractiveLabel::_select_press(QMouseEvent* event) {
    const QPointF n = event_norm(*this, event);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const QRectF display = _get_final_rect();
    // Handles of selected shapes are tried before any shape body, so a handle can be grabbed even
    // where it lies over another shape.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        MaskShape* s = it->get();
        if (!s->selected) continue;
        if (auto handle = s->hit_handle(n.x(), n.y(), display)) {
            _resizing_shape = s;
            _resize_handle_id = std::move(handle);
            _resize_proportional = shift;
            return true;
        }
    }
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        MaskShape* s = it->get();
        if (!s->contains(n.x(), n.y())) continue;
        if (shift) {
            s->selected = !s->selected;
        } else if (!s->selected) {
            // An already selected shape keeps the whole selection, so that they move together.
            for (auto& other : shapes) other->selected = false;
            s->selected = true;
        }
        emit shape_selection_changed();
        _dragging_shape = s;
        // Despite its name this holds the last pointer position, not a distance from the shape.
        _drag_shape_offset = n;
        update();
        return true;
    }
    // A press on empty space clears the selection unless Shift is held. The result is false either
    // way, which tells the caller that no drag has begun.
    if (!shift && any_shape_selected()) {
        for (auto& s : shapes) s->selected = false;
        emit shape_selection_changed();
        update();
    }
    return false;
}

void InteractiveLabel::_handle_drag_move(QMouseEvent* event) {
    const QPointF n = event_norm(*this, event);
    if (_resize_handle_id)
        _resizing_shape->resize_handle(*_resize_handle_id, n.x(), n.y(),
                                       event->modifiers() & Qt::ShiftModifier);
    emit shapes_changed();
    update();
}

void InteractiveLabel::_shape_drag_move(QMouseEvent* event) {
    const QPointF n = event_norm(*this, event);
    // Only the step since the previous move is applied: a pointer going from 0.30 to 0.32 to 0.35
    // moves the shapes by 0.02 and then by 0.03.
    const QPointF d = n - _drag_shape_offset;
    if (_dragging_shape->selected) {
        for (auto& s : shapes)
            if (s->selected) s->move(d.x(), d.y());
    } else {
        // A Shift press may just have deselected the shape under the pointer; it then moves alone
        // and the selected ones stay put.
        _dragging_shape->move(d.x(), d.y());
    }
    _drag_shape_offset = n;
    update();
}

void InteractiveLabel::_handle_drag_release(QMouseEvent*) {
    _resizing_shape = nullptr;
    _resize_handle_id.reset();
    emit shapes_changed();
    update();
}

// Moving shapes only repaints, so shapes_changed is sent once, here, whereas resizing sends it on
// each move as well.
void InteractiveLabel::_shape_drag_release(QMouseEvent*) {
    _dragging_shape = nullptr;
    emit shapes_changed();
    update();
}

}  // namespace brelvik
