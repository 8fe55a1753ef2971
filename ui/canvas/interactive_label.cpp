// The canvas's viewport (zoom, pan, fit, coordinate maps), its wheel and keys, and the vector undo.
#include "ui/canvas/interactive_label.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brelvik {

namespace {

// int() of a pan component: truncated toward zero, kept inside the integer range.
int trunc_int(double v) {
    // Converting a double beyond the int range is undefined in C++, and a large pan at high zoom
    // could get there; 1e9 fits a 32-bit int.
    constexpr double limit = 1e9;
    return static_cast<int>(std::clamp(v, -limit, limit));
}

bool is_modifier_key(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

bool is_arrow_key(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

InteractiveLabel::InteractiveLabel(QWidget* parent) : InteractiveLabel(QString(), parent) {}

InteractiveLabel::InteractiveLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Strong focus lets both a click and the Tab key bring the keyboard here, which the key
    // handlers below depend on. Mouse tracking delivers move events with no button held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

InteractiveLabel::~InteractiveLabel() = default;

QSize InteractiveLabel::sizeHint() const { return {400, 300}; }

QSize InteractiveLabel::minimumSizeHint() const { return {100, 100}; }

// --- Viewport

bool InteractiveLabel::has_image() const { return !pixmap().isNull(); }

QSize InteractiveLabel::image_size() const {
    const QPixmap pm = pixmap();
    return pm.isNull() ? QSize(0, 0) : QSize(pm.width(), pm.height());
}

void InteractiveLabel::fit_zoom() {
    const QSize s = image_size();
    if (s.isEmpty()) return;
    pan_offset = QPoint(0, 0);
    if (width() > 0 && height() > 0) {
        // The tighter side decides, so the whole image fits: a 400x300 widget and an 800x300 image
        // give 0.5 and 1.0, hence 0.5. With the pan at zero the image is centred. A widget without
        // a size keeps its old zoom.
        const double z = std::min(double(width()) / s.width(), double(height()) / s.height());
        zoom_factor = std::clamp(z, MIN_ZOOM, MAX_ZOOM);
    }
    update();
}

QRectF InteractiveLabel::_get_final_rect() const {
    const QSize s = image_size();
    // A 1x1 rectangle stands for no image, so callers never get a zero width or height.
    if (s.isEmpty()) return {0, 0, 1, 1};
    const double w = s.width() * zoom_factor, h = s.height() * zoom_factor;
    // The margin that centres the image, before panning. It turns negative once the zoomed image
    // is larger than the widget, which is intended: the image then overhangs equally on both
    // sides.
    const double bx = (width() - w) / 2, by = (height() - h) / 2;
    return {bx + pan_offset.x(), by + pan_offset.y(), w, h};
}

// The inverse of _get_final_rect(), in fractions of the image. With a 400 wide widget and an 800
// wide image at zoom 0.25 the image starts at 100, so x = 150 gives 50 / 0.25 / 800 = 0.25. Points
// beside the image give values below 0 or above 1; nothing is clamped here.
QPointF InteractiveLabel::_widget_to_norm(double wx, double wy) const {
    const QSize s = image_size();
    if (s.isEmpty() || zoom_factor <= 0) return {0, 0};
    const QRectF r = _get_final_rect();
    return {((wx - r.x()) / zoom_factor) / s.width(), ((wy - r.y()) / zoom_factor) / s.height()};
}

QRect InteractiveLabel::_paint_rect() const {
    const QRectF r = _get_final_rect();
    return {trunc_int(r.x()), trunc_int(r.y()), trunc_int(r.width()), trunc_int(r.height())};
}

void InteractiveLabel::set_bg(const QString& color) {
    bg_color = QColor(color);
    update();
}

void InteractiveLabel::set_highlights(std::vector<NormBox> boxes) {
    highlights = std::move(boxes);
    update();
}

void InteractiveLabel::set_highlight(const NormBox& box) { set_highlights({box}); }

void InteractiveLabel::clear_highlight() { set_highlights({}); }

// Each axis snaps on its own, so a point near a vertical and a horizontal guide lands on their
// crossing. A coordinate with no guide in reach comes back unchanged.
QPointF InteractiveLabel::_snap_to_guides(double nx, double ny) const {
    for (double g : guides_v)
        if (std::abs(nx - g) <= GUIDE_SNAP) nx = g;
    for (double g : guides_h)
        if (std::abs(ny - g) <= GUIDE_SNAP) ny = g;
    return {nx, ny};
}

void InteractiveLabel::wheelEvent(QWheelEvent* event) {
    // Accepted up front, even when nothing is zoomed, so that a scrolling parent doesn't move
    // along with the wheel.
    event->accept();
    const int dy = event->angleDelta().y();
    // With a brush callback set, Ctrl or Meta plus wheel never zooms, even when the vertical delta
    // is 0. Without a callback the modifiers are ignored and the wheel zooms as usual.
    if (brush_wheel_step_callback && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        if (dy != 0) brush_wheel_step_callback(dy > 0 ? 1 : -1);
        return;
    }
    const QSize s = image_size();
    if (s.isEmpty() || zoom_factor <= 0) return;
    // The image point under the cursor stays where it is.
    const QPointF c = event->position();
    const double z = zoom_factor;
    const double bx = (width() - s.width() * z) / 2, by = (height() - s.height() * z) / 2;
    const double px = (c.x() - bx - pan_offset.x()) / z, py = (c.y() - by - pan_offset.y()) / z;
    // The two factors are reciprocal (1.25 x 0.8 = 1), so a step in and a step out restore the
    // zoom unless a limit cut one of them short.
    const double z2 = std::clamp(z * (dy > 0 ? 1.25 : 0.8), MIN_ZOOM, MAX_ZOOM);
    const double bx2 = (width() - s.width() * z2) / 2, by2 = (height() - s.height() * z2) / 2;
    zoom_factor = z2;
    // Solves the pan that puts the same image point back under the cursor. Widget 400, image 800,
    // zoom 0.5, pan 0, cursor at 100: the point is image x 200. At zoom 0.625 the margin is -50,
    // so the pan becomes 100 + 50 - 125 = 25. The limited zoom has to be used here, or the image
    // would drift at the zoom limits.
    pan_offset = QPoint(trunc_int(c.x() - bx2 - px * z2), trunc_int(c.y() - by2 - py * z2));
    update();
}

// --- Keys of the focused canvas

bool InteractiveLabel::event(QEvent* event) {
    if (event->type() == QEvent::FontChange) _ruler_labels.clear();
    // The window's arrow shortcuts would take the arrows first; in ROI editing with a single ROI
    // they belong to the ROI nudge.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is let through because it modifies the nudge, and the keypad flag because Qt sets
        // it on some arrow keys by itself. Arrows with Ctrl, Alt or Meta stay with the window's
        // shortcuts.
        const auto others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (is_arrow_key(key->key()) && !others && mode_roi && roi_rect && has_image()) {
            // Accepting the override makes Qt send the key as an ordinary key press, which then
            // reaches the nudge in keyPressEvent().
            event->accept();
            return true;
        }
    }
    return QLabel::event(event);
}

void InteractiveLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (is_modifier_key(key)) {
        update();  // the tool badge and modifier-dependent previews
        QLabel::keyPressEvent(event);
        return;
    }
    // Keep this condition in line with the one in event(): an arrow claimed there but not handled
    // here would do nothing at all.
    if (is_arrow_key(key) && mode_roi && roi_rect && has_image()) {
        _nudge_roi(key, event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    // The narrowest target goes first: a box face that is being worked on, then the selected
    // shapes. If there is neither, the base class gets the key and may leave it to a parent.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        if (_delete_active_box_face()) {
            event->accept();
            return;
        }
        if (any_shape_selected()) {
            delete_selected_shapes();
            event->accept();
            return;
        }
        QLabel::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Escape) {
        // Comes before any other Escape step, so a cancelled drag can't leave the whole
        // application's mouse input tied to this widget.
        if (QWidget::mouseGrabber() == this) releaseMouse();
        if (_paint_drawing) {
            // A running stroke uses up the Escape: it is ended, and polygon and selection stay
            // untouched until the next press.
            _end_paint_stroke();
            event->accept();
            return;
        }
        if (_active_polygon) {
            const auto it = std::find_if(shapes.begin(), shapes.end(),
                                         [this](const auto& s) { return s.get() == _active_polygon; });
            // The drag and resize pointers are plain pointers into the list, so they are cleared
            // before the entry goes; otherwise the next mouse move could use a destroyed shape.
            if (_dragging_shape == _active_polygon) _dragging_shape = nullptr;
            if (_resizing_shape == _active_polygon) _resizing_shape = nullptr;
            if (it != shapes.end()) shapes.erase(it);
            _active_polygon = nullptr;
        } else {
            for (auto& s : shapes) s->selected = false;
        }
        update();
    }
    // Reached after Escape too, so the base class still sees the key and can pass it to the
    // parent.
    QLabel::keyPressEvent(event);
}

void InteractiveLabel::enterEvent(QEnterEvent* event) {
    _cursor_over = true;
    if (shape_tool == "erase") update();
    QLabel::enterEvent(event);
}

void InteractiveLabel::leaveEvent(QEvent* event) {
    _cursor_over = false;
    if (shape_tool == "erase") update();
    QLabel::leaveEvent(event);
}

void InteractiveLabel::keyReleaseEvent(QKeyEvent* event) {
    if (is_modifier_key(event->key())) update();
    QLabel::keyReleaseEvent(event);
}

// --- Vector undo

bool InteractiveLabel::any_shape_selected() const {
    return std::any_of(shapes.begin(), shapes.end(), [](const auto& s) { return s->selected; });
}

// Stores the state as it is now, so it has to be called before a change, as the delete, clear and
// move methods below do. Shapes are saved as records rather than pointers, so later edits to the
// live shapes don't reach the snapshot. Painted pixels are not part of it; they have their own
// undo stack.
void InteractiveLabel::push_undo() {
    VectorSnapshot snap;
    for (const auto& s : shapes) snap.shapes.push_back(s->to_dict());
    snap.roi_rect = roi_rect;
    snap.multi_roi_rects = multi_roi_rects;
    snap.guides_h = guides_h;
    snap.guides_v = guides_v;
    _undo_stack.push_back(std::move(snap));
    // The oldest snapshots go first: 21 entries with a limit of 20 drop one from the front. A
    // limit of 0 or below keeps none, not even the one just added.
    const size_t cap = static_cast<size_t>(std::max(0, _max_undo));
    if (_undo_stack.size() > cap)
        _undo_stack.erase(_undo_stack.begin(),
                          _undo_stack.begin() + static_cast<long>(_undo_stack.size() - cap));
}

// Takes the newest snapshot off the stack and rebuilds shapes, ROIs and guides from it. There is
// no redo: the state being replaced is not saved. The shape objects are new afterwards, so a
// pointer to a shape taken before the call must not be used again.
void InteractiveLabel::undo() {
    if (_undo_stack.empty()) return;
    VectorSnapshot snap = std::move(_undo_stack.back());
    _undo_stack.pop_back();

    // A polygon still under construction goes on as its restored copy, when the snapshot holds it.
    long polygon_index = -1;
    for (size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].get() == _active_polygon) polygon_index = static_cast<long>(i);
    // The position of the open polygon has to be known by now, because its pointer can't be
    // matched once the old shapes are gone.
    shapes.clear();
    for (const auto& rec : snap.shapes) {
        try {
            if (auto s = MaskShape::from_dict(rec)) {
                // A snapshot taken before a delete or a move carries the selected flags of that
                // time; they are dropped, so nothing is selected after an undo.
                s->selected = false;
                shapes.push_back(std::move(s));
            }
        } catch (const ShapeDataError&) {
            // Our own records always read back; a broken one is dropped, not the whole undo.
        }
    }
    _active_polygon = nullptr;
    if (polygon_index >= 0 && polygon_index < static_cast<long>(shapes.size())) {
        // The shape at that position may be of another kind or already closed in the snapshot;
        // drawing only goes on with an open polygon.
        auto* poly = dynamic_cast<PolygonShape*>(shapes[static_cast<size_t>(polygon_index)].get());
        if (poly && !poly->closed) _active_polygon = poly;
    }
    // Both may still point at shapes destroyed above, so a drag or resize in progress ends here.
    _dragging_shape = nullptr;
    _resizing_shape = nullptr;
    _resize_handle_id.reset();

    // Read before the ROI is overwritten, since the signal below depends on whether there was one.
    const bool had_roi = roi_rect.has_value();
    roi_rect = snap.roi_rect;
    multi_roi_rects = std::move(snap.multi_roi_rects);
    guides_h = std::move(snap.guides_h);
    guides_v = std::move(snap.guides_v);
    // An ROI that the undo removes is reported as cleared, or the window would keep cropping to it.
    if (roi_rect)
        emit roi_changed(*roi_rect);
    else if (had_roi)
        emit roi_changed(QRectF());
    // Sent only once everything is restored, so a slot that reads the canvas never meets half an
    // undo.
    emit shapes_changed();
    emit shape_selection_changed();
    update();
}

void InteractiveLabel::clear_undo() { _undo_stack.clear(); }

void InteractiveLabel::deselect_all_shapes() {
    // Stops before the signal and the repaint, so listeners aren't told of a selection change that
    // didn't happen.
    if (!any_shape_selected()) return;
    for (auto& s : shapes) s->selected = false;
    emit shape_selection_changed();
    update();
}

void InteractiveLabel::delete_selected_shapes() {
    // Saved only when something will go, so pressing delete without a selection leaves no empty
    // undo step.
    if (any_shape_selected()) push_undo();
    for (auto it = shapes.begin(); it != shapes.end();) {
        MaskShape* s = it->get();
        if (!s->selected) {
            ++it;
            continue;
        }
        // The plain pointers are compared while the shape still exists, then erase() removes it
        // and returns the next position, which keeps the loop valid.
        if (s == _active_polygon) _active_polygon = nullptr;
        if (s == _dragging_shape) _dragging_shape = nullptr;
        if (s == _resizing_shape) _resizing_shape = nullptr;
        it = shapes.erase(it);
    }
    emit shapes_changed();
    emit shape_selection_changed();
    update();
}

void InteractiveLabel::clear_all_shapes() {
    // One undo step brings all the shapes back. ROIs and guides are left alone, and the signals
    // are sent even for a canvas that was already empty.
    if (!shapes.empty() || _active_polygon) push_undo();
    shapes.clear();
    _active_polygon = nullptr;
    _dragging_shape = nullptr;
    _resizing_shape = nullptr;
    _resize_handle_id.reset();
    emit shapes_changed();
    emit shape_selection_changed();
    update();
}

// The offsets go to each selected shape unchanged. False means that nothing moved and no undo step
// was saved, either because there is no image or because nothing is selected.
bool InteractiveLabel::move_selected_shapes(double dx, double dy) {
    if (image_size().isEmpty() || !any_shape_selected()) return false;
    push_undo();
    for (auto& s : shapes)
        if (s->selected) s->move(dx, dy);
    emit shapes_changed();
    update();
    return true;
}

// --- Paint undo and selection

bool InteractiveLabel::undo_paint() {
    // A stroke still in progress ends first, so that it is the step undone.
    if (_paint_drawing) _end_paint_stroke();
    // False tells undo_shortcut() that there was nothing to undo here, so it can turn to the
    // workspace instead.
    if (_paint_undo_stack.empty()) return false;
    const PaintUndoStep step = std::move(_paint_undo_stack.back());
    _paint_undo_stack.pop_back();
    // Has to be asked before the pixels change; its answer tells _layer_changed() whether the
    // step's bounds can be relied on. A step that swaps the whole layer never counts as a limited
    // change, whatever the answer.
    const bool known = _layer_change_begins();
    step.undo(paint_layer);
    _layer_changed(step.bounds(), known && !step.replaces_layer());
    // The crop flag belongs to the layer that was put back, so it returns together with it.
    if (step.replaces_layer()) _paint_layer_is_crop = step.replaced_was_crop;
    update();
    return true;
}

void InteractiveLabel::clear_paint_undo() { _paint_undo_stack.clear(); }

std::size_t InteractiveLabel::paint_undo_bytes() const {
    std::size_t n = 0;
    for (const auto& step : _paint_undo_stack) n += step.bytes();
    return n;
}

void InteractiveLabel::_trim_paint_undo() {
    // At least 1, so even a limit of 0 keeps the newest step.
    const std::size_t cap = static_cast<std::size_t>(std::max(1, _max_paint_undo));
    std::size_t drop = _paint_undo_stack.size() > cap ? _paint_undo_stack.size() - cap : 0;
    std::size_t bytes = paint_undo_bytes();
    for (std::size_t i = 0; i < drop; ++i) bytes -= _paint_undo_stack[i].bytes();
    // After the step limit comes the memory budget, again from the oldest on. With a budget of 100
    // and steps of 60, 50 and 40, the total of 150 falls to 90 after one drop. The newest step
    // always stays, even if it exceeds the budget alone, so the last stroke can still be undone.
    while (bytes > _paint_undo_budget && drop + 1 < _paint_undo_stack.size())
        bytes -= _paint_undo_stack[drop++].bytes();
    if (drop)
        _paint_undo_stack.erase(_paint_undo_stack.begin(),
                                _paint_undo_stack.begin() + static_cast<long>(drop));
}

void InteractiveLabel::_clear_selection() {
    // A missing and an empty path count the same, and neither causes a repaint.
    if (!selection_path || selection_path->isEmpty()) return;
    selection_path.reset();
    update();
}

}  // namespace brelvik
