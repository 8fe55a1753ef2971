// The order in which a press, a move and a release are offered to guides, ROI editing, the tools,
// panning and the select tool's click or rubber band.
#include "ui/canvas/interactive_label.h"

#include <QMouseEvent>

#include <cmath>

namespace brelvik {

namespace {

// Meta counts as Control, so on macOS, where Qt reports the Command key as Control and the Control
// key as Meta, either key works.
bool control_held(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }

}  // namespace

// The first taker in the chain returns, so one press starts at most one gesture. Buttons other
// than the left skip the chain and just record the position that panning measures from.
void InteractiveLabel::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Even a press that then changes nothing can be undone.
        if (shape_tool != "erase") push_undo();
        // Guides go ahead of ROI editing and the tools, so a press on a ruler band does not reach
        // them. The undo step has to be taken before this call, since a picked-up guide is erased
        // at once.
        if (_guide_press(pos, event->modifiers())) return;
        const bool image = has_image();
        if (mode_roi && image) {
            _roi_press(event);
            return;
        }
        if (image && shape_tool != "select") {
            _tool_press(event);
            return;
        }
        if (image && _select_press(event)) return;
        if (image) {
            // Both corners start at the press, so a release without a move measures no distance
            // and counts as a click.
            drag_start = pos;
            drag_current = pos;
        }
    }
    last_mouse_pos = pos;
}

// The gesture in progress is found from the state its press left behind, in a fixed order, and
// takes the whole event. Panning and the rubber band get what is left.
void InteractiveLabel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool left = event->buttons() & Qt::LeftButton;
    if (_dragging_guide) {
        last_mouse_pos = pos;
        update();
        return;
    }
    if (mode_roi && (dragging_roi || drawing_roi)) {
        _roi_move(event);
        return;
    }
    if (_erase_or_lasso_in_progress()) {
        _paint_gesture_move(event);
        return;
    }
    if (_shape_drawing) {
        _shape_gesture_move(event);
        return;
    }
    // The left button must still be down, so a move with the button up does not go on resizing.
    if (_resizing_shape && left) {
        _handle_drag_move(event);
        return;
    }
    if (_dragging_shape && left) {
        _shape_drag_move(event);
        return;
    }
    if (event->buttons() & (Qt::RightButton | Qt::MiddleButton)) {
        // Each move adds the step since the last one: from (100, 50) to (110, 45) the pan grows by
        // (10, -5). last_mouse_pos must therefore be updated after this line, not before.
        pan_offset += pos - last_mouse_pos;
        update();
    } else if (left && drag_start) {
        drag_current = pos;
        update();
    }
    last_mouse_pos = pos;
    // While a button is held, Qt keeps sending moves from outside the widget, hence the test
    // against its rectangle.
    _cursor_over = rect().contains(pos);
    if (shape_tool == "rect" || shape_tool == "ellipse" || shape_tool == "polygon" || shape_tool == "erase")
        update();  // the tool badge and the brush outline follow the cursor
}

void InteractiveLabel::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    if (_dragging_guide) {
        _finish_guide(pos);
        return;
    }
    // In ROI mode a left release ends here even when no ROI gesture is running.
    if (mode_roi && left) {
        _roi_release(event);
        return;
    }
    if (left && (_shape_drawing || _erase_or_lasso_in_progress())) {
        _tool_release(event);
        return;
    }
    if (left && _resizing_shape) {
        _handle_drag_release(event);
        return;
    }
    if (left && _dragging_shape) {
        _shape_drag_release(event);
        return;
    }
    // drag_start is set only when neither a handle nor a shape took the press. _click_or_band
    // dereferences it, so it is cleared afterwards.
    if (left && has_image() && drag_start) {
        _click_or_band(pos, event->modifiers());
        drag_start.reset();
        drag_current.reset();
        update();
    }
}

void InteractiveLabel::_click_or_band(const QPoint& release, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = control_held(modifiers), shift = modifiers & Qt::ShiftModifier;
    // A release (3, 1) from the press sums to 4 and is a click; (3, 2) sums to 5 and is a band.
    if ((release - *drag_start).manhattanLength() < CLICK_DISTANCE) {
        const QSize s = image_size();
        const QRectF r = _get_final_rect();
        // With the image starting at 50 and zoom 2, a release at 150 is image pixel 50, or 0.25 of
        // a 200-pixel width. A click beside the image emits nothing.
        const double x = (release.x() - r.x()) / zoom_factor, y = (release.y() - r.y()) / zoom_factor;
        if (x >= 0 && x <= s.width() && y >= 0 && y <= s.height())
            emit clicked_at(x / s.width(), y / s.height(), ctrl, shift);
        return;
    }
    // The band's corners are the press and the last move, not the release point.
    const QPoint a = *drag_start, b = drag_current.value_or(*drag_start);
    // Taking the minimum and maximum per axis makes p1 the top left corner whichever way the band
    // was dragged.
    const QPointF p1 = _widget_to_norm(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const QPointF p2 = _widget_to_norm(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    emit selection_rect_changed(p1.x(), p1.y(), p2.x(), p2.y(), ctrl, shift);
}

// --- Guides

bool InteractiveLabel::_guide_press(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    const auto start = [&](char kind) {
        _dragging_guide = kind;
        last_mouse_pos = pos;  // the placing line starts under the cursor
        update();
        return true;
    };
    // The corner square, where both coordinates are at most RULER_SIZE, starts no guide. The bands
    // are tested before has_image, so they react without an image too.
    if (pos.y() <= RULER_SIZE && pos.x() > RULER_SIZE) return start('h');
    if (pos.x() <= RULER_SIZE && pos.y() > RULER_SIZE) return start('v');
    if (!control_held(modifiers) || !has_image()) return false;
    // Control picks a guide up again: it is removed and placed anew.
    const QRectF r = _get_final_rect();
    for (auto it = guides_h.begin(); it != guides_h.end(); ++it) {
        // A guide at 0.25 of an image 400 high that starts at y 40 lies at 140 and is picked from
        // 136 to 144. The loop must end after the erase, which invalidates the iterator.
        if (std::abs(pos.y() - (r.y() + *it * r.height())) <= GUIDE_PICK_DISTANCE) {
            guides_h.erase(it);
            return start('h');
        }
    }
    for (auto it = guides_v.begin(); it != guides_v.end(); ++it) {
        if (std::abs(pos.x() - (r.x() + *it * r.width())) <= GUIDE_PICK_DISTANCE) {
            guides_v.erase(it);
            return start('v');
        }
    }
    return false;
}

void InteractiveLabel::_finish_guide(const QPoint& pos) {
    // Released over its own ruler band, the guide is discarded.
    const QPointF n = _widget_to_norm(pos.x(), pos.y());
    if (_dragging_guide == 'h' && pos.y() > RULER_SIZE) guides_h.push_back(n.y());
    if (_dragging_guide == 'v' && pos.x() > RULER_SIZE) guides_v.push_back(n.x());
    // Cleared for a discarded guide too, or later moves would still be taken as guide dragging.
    _dragging_guide = 0;
    update();
}

}  // namespace brelvik
