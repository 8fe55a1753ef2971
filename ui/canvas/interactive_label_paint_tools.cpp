// The painted mask of MASK CONSTRUCTION: the paint layer over the full compositor canvas, erase
// strokes clipped to the lasso or marquee selection, the flattening of each stroke and the paint
// undo.
#include "ui/canvas/interactive_label.h"

#include "ui/canvas/paint_stroke.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brelvik {

namespace {

// Keeps a paint layer in canvas pixels, or in shown-image pixels while no canvas size is known. A
// press pushes an undo step and fixes the clip, moves draw antialiased pieces for live display,
// and the end of the stroke puts the old pixels back and lays the stroke on again flattened. The
// layer, _stroke and the newest undo step belong together, so a running stroke is ended before the
// layer is swapped or cleared. Lasso and marquee releases build selection_path in displayed-image
// pixels, and a stroke maps it to layer pixels at its press.
bool control_held(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }

bool usable(const std::optional<QRectF>& r) { return r && r->width() > 0 && r->height() > 0; }

QImage blank_layer(QSize size) {
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) layer.fill(Qt::transparent);
    return layer;
}

// The part of the layer a piece from a to b of width w can touch, with the flattening's reach.
QRect piece_bounds(QPointF a, QPointF b, double w) {
    // Half the brush, 2 spare pixels and the flattening's reach: a width of 10 pads by 7 plus
    // FLATTEN_REACH. The pad also gives a single dot, where a equals b, an area.
    const double pad = w / 2 + 2 + FLATTEN_REACH;
    return QRectF(QPointF(std::min(a.x(), b.x()) - pad, std::min(a.y(), b.y()) - pad),
                  QPointF(std::max(a.x(), b.x()) + pad, std::max(a.y(), b.y()) + pad))
        .toAlignedRect();
}

}  // namespace

// --- The layer

std::optional<QSize> InteractiveLabel::_paint_layer_target_size() const {
    if (!has_image()) return std::nullopt;
    if (_paint_canvas_w > 0 && _paint_canvas_h > 0) return QSize(_paint_canvas_w, _paint_canvas_h);
    return image_size();
}

// Does nothing when the size already fits, otherwise scales the old paint into a new layer.
// Without an image or memory no layer is made, so callers still check paint_layer.
void InteractiveLabel::_ensure_paint_layer() {
    const auto target = _paint_layer_target_size();
    if (!target || target->isEmpty()) return;
    if (paint_layer && paint_layer->size() == *target) return;
    QImage layer = blank_layer(*target);
    if (layer.isNull()) return;  // no memory for it: the old layer stays
    const bool canvas_known = _paint_canvas_w > 0 && _paint_canvas_h > 0;
    if (paint_layer && !paint_layer->isNull()) {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int W = target->width(), H = target->height();
        // A layer as large as the shown image is taken for a crop and goes to the crop's place. On
        // a 4000 by 2000 canvas with a display rectangle at 0.25, 0.25 and half of each side, it
        // lands at 1000, 500 with a size of 2000 by 1000.
        if (canvas_known && usable(_paint_display_norm) && paint_layer->size() == image_size()) {
            // The old layer covered only the displayed crop.
            const QRectF& d = *_paint_display_norm;
            p.drawImage(QRect(int(d.x() * W), int(d.y() * H), int(d.width() * W), int(d.height() * H)),
                        *paint_layer);
        } else {
            p.drawImage(QRect(0, 0, W, H), *paint_layer);
        }
    }
    paint_layer = std::move(layer);
    _paint_layer_is_crop = !canvas_known;
}

QPointF InteractiveLabel::_norm_display_to_canvas_px(QPointF p) const {
    const auto target = _paint_layer_target_size();
    if (!target) return {0, 0};
    const double W = target->width(), H = target->height();
    if (_paint_canvas_w > 0 && usable(_paint_display_norm)) {
        const QRectF& d = *_paint_display_norm;
        return {(d.x() + p.x() * d.width()) * W, (d.y() + p.y() * d.height()) * H};
    }
    return {p.x() * W, p.y() * H};
}

void InteractiveLabel::set_paint_layer(std::optional<QImage> layer, bool is_crop) {
    // The running stroke must be flattened into the layer it was drawn on; after the swap its
    // segments and undo pixels would meet another image.
    if (_paint_drawing) _end_paint_stroke();
    if (layer && layer->format() != QImage::Format_ARGB32_Premultiplied)
        layer = layer->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    paint_layer = std::move(layer);
    _paint_layer_is_crop = paint_layer && is_crop;
    update();
}

bool InteractiveLabel::clear_paint_layer() {
    if (!paint_layer) return false;
    // Ended before the fill, because the flattening would otherwise draw the stroke back onto the
    // emptied layer.
    if (_paint_drawing) _end_paint_stroke();
    paint_layer->fill(Qt::transparent);
    clear_paint_undo();
    selection_path.reset();
    update();
    return true;
}

std::optional<QPainterPath> InteractiveLabel::_selection_in_layer_px() const {
    if (!selection_path || selection_path->isEmpty() || !has_image() || !paint_layer) return std::nullopt;
    const QSize shown = image_size();
    const bool canvas_known = _paint_canvas_w > 0 && _paint_canvas_h > 0;
    if (!canvas_known || paint_layer->size() == shown || !usable(_paint_display_norm)) return selection_path;
    // Displayed-image pixels to the layer's: the displayed crop's place on the full canvas.
    const QRectF& d = *_paint_display_norm;
    const double W = paint_layer->width(), H = paint_layer->height();
    // Points are scaled first and then shifted, though the calls read the other way round. For a
    // 1000 by 500 image filling half of each side of a 4000 by 2000 layer from 0.25, 0.25, the
    // point 100, 50 doubles and moves to 1200, 600.
    QTransform t;
    t.translate(d.x() * W, d.y() * H);
    t.scale(d.width() * W / std::max(shown.width(), 1), d.height() * H / std::max(shown.height(), 1));
    return t.map(*selection_path);
}

// --- Strokes

void InteractiveLabel::push_paint_undo_snapshot() {
    std::optional<QImage> before = paint_layer;  // shares the pixels until the layer changes
    const bool before_crop = _paint_layer_is_crop;
    // The undo step is sized to the layer, so the layer must have its final size first. A layer of
    // another size that was replaced here goes into the step as a whole.
    _ensure_paint_layer();
    if (!paint_layer) return;
    PaintUndoStep step(paint_layer->size());
    if (before && before->size() != paint_layer->size()) {
        step.keep_replaced_layer(*before);
        step.replaced_was_crop = before_crop;
    }
    _paint_undo_stack.push_back(std::move(step));
    _trim_paint_undo();
}

void InteractiveLabel::_draw_paint_stroke(QPointF p1, QPointF p2) {
    if (!paint_layer) return;
    const QPointF a = _norm_display_to_canvas_px(p1), b = _norm_display_to_canvas_px(p2);
    const double w = brush_width_px(brush_size_norm, paint_layer->size());
    const QRect reach = piece_bounds(a, b, w).intersected(paint_layer->rect());
    if (_paint_drawing) {
        // The pixels as they were before the stroke, for its undo and its flattening.
        if (!_paint_undo_stack.empty()) _paint_undo_stack.back().keep(*paint_layer, reach);
        _stroke.segments.emplace_back(a, b);
        _stroke.bounds |= reach;
        _stroke.width = w;
    }
    const bool known = _layer_change_begins();
    {
        QPainter p(&*paint_layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // A stroke keeps the clip fixed at its press, so its live pieces and its flattened form
        // share one outline. A piece drawn outside a stroke takes the current selection.
        const std::optional<QPainterPath>& clip = _paint_drawing ? _stroke.clip : _selection_in_layer_px();
        if (clip) p.setClipPath(*clip);
        draw_stroke_pieces(p, a, b, w);
    }
    _layer_changed(reach, known);
}

void InteractiveLabel::_erase_press(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPointF n = _widget_to_norm(pos.x(), pos.y());
    const QPointF p = _snap_to_guides(n.x(), n.y());  // not clamped
    push_paint_undo_snapshot();                       // ensures the layer first
    if (!paint_layer) return;
    // Set before the first dot, since _draw_paint_stroke records segments and undo pixels just
    // while this flag is on.
    _paint_drawing = true;
    _stroke = Stroke();
    _stroke.clip = _selection_in_layer_px();
    _draw_paint_stroke(p, p);  // a round dot
    _paint_last_p = p;
    // Moves and the release arrive even outside the canvas.
    grabMouse();
}

void InteractiveLabel::_paint_gesture_move(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPointF n = _widget_to_norm(pos.x(), pos.y());
    last_mouse_pos = pos.toPoint();
    _cursor_over = rect().contains(last_mouse_pos);
    if (_paint_drawing) {
        // Each piece starts where the last one ended, so a fast pointer leaves no gaps. The press
        // is snapped to guides, the moves are not.
        if (_paint_last_p) _draw_paint_stroke(*_paint_last_p, n);
        _paint_last_p = n;
    } else {
        _lasso_points.push_back(n);
    }
    update();
}

void InteractiveLabel::_end_paint_stroke() {
    if (QWidget::mouseGrabber() == this) releaseMouse();
    if (_paint_drawing) {
        _paint_drawing = false;
        // Reads _stroke, so it must run before the reset below. The undo step took in pixels
        // during the stroke, hence the second trim.
        _flatten_paint_layer_binary_mask();
        _trim_paint_undo();
    }
    _stroke = Stroke();
    _paint_last_p.reset();
    update();
}

void InteractiveLabel::_flatten_paint_layer_binary_mask() {
    if (!paint_layer || _stroke.segments.empty()) return;
    const QRect r = _stroke.bounds.intersected(paint_layer->rect());
    if (r.isEmpty()) return;
    // The stroke alone, drawn again on its own and flattened: earlier strokes keep their edges.
    QImage stroke = blank_layer(r.size());
    if (stroke.isNull()) return;
    {
        QPainter p(&stroke);
        p.setRenderHint(QPainter::Antialiasing);
        // The small image begins at the corner of the stroke's bounds. Shifting before the clip is
        // set lets clip and segments both stay in layer pixels.
        p.translate(-r.topLeft());
        if (_stroke.clip) p.setClipPath(*_stroke.clip);
        for (const auto& [a, b] : _stroke.segments) draw_stroke_pieces(p, a, b, _stroke.width);
    }
    flatten_binary_mask(stroke);
    const bool known = _layer_change_begins();
    QRect changed = r;
    // Takes the live antialiased drawing off again, so the flattened stroke lands on the pixels
    // from before the press. The restored area can exceed the stroke's rectangle, so both are
    // reported as changed.
    if (!_paint_undo_stack.empty() && _paint_undo_stack.back().layer_size() == paint_layer->size()) {
        _paint_undo_stack.back().restore_tiles(*paint_layer);
        changed |= _paint_undo_stack.back().bounds();
    }
    {
        QPainter p(&*paint_layer);
        // The blur's growth stays inside the selection too.
        if (_stroke.clip) p.setClipPath(*_stroke.clip);
        p.drawImage(r.topLeft(), stroke);
    }
    _layer_changed(changed, known);
}

// Converts the brush from canvas to widget pixels on each axis. A size of 0.05 on a 4000 by 2000
// canvas is 200 pixels; with half of each side shown in a 1000 by 500 rectangle, both radii are
// 50. They differ when the display is stretched unevenly.
std::pair<double, double> InteractiveLabel::_brush_display_radii_widget(const QRectF& r) const {
    const auto target = _paint_layer_target_size();
    const QSize shown = image_size();
    if (target && !target->isEmpty() && !shown.isEmpty()) {
        const double W = target->width(), H = target->height();
        const QRectF d = usable(_paint_display_norm) ? *_paint_display_norm : QRectF(0, 0, 1, 1);
        const double b = brush_size_norm * std::max(W, H);
        return {0.5 * b * r.width() / std::max(d.width() * W, 0.000001),
                0.5 * b * r.height() / std::max(d.height() * H, 0.000001)};
    }
    const double radius = brush_size_norm * std::max(shown.width(), shown.height()) * zoom_factor / 2;
    return {radius, radius};
}

// --- Lasso and marquees

void InteractiveLabel::_lasso_release(QMouseEvent* event) {
    const QSize shown = image_size();
    QPainterPath path;
    // Fewer than three points enclose nothing.
    if (_lasso_points.size() >= 3) {
        QPolygonF polygon;
        for (const QPointF& p : _lasso_points)
            polygon << QPointF(p.x() * shown.width(), p.y() * shown.height());
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    _lasso_points.clear();
    // After too few points the path is empty: without a modifier that drops the selection, with
    // Shift or Control it leaves the selection as it was.
    _combine_selection(path, event->modifiers());
    update();
}

void InteractiveLabel::_marquee_release(QMouseEvent* event) {
    const QSize shown = image_size();
    QRectF px;
    if (_shape_start_n && _shape_current_n) {
        const QRectF r = _shape_rect(*_shape_start_n, *_shape_current_n, event->modifiers(), false);
        px = QRectF(r.left() * shown.width(), r.top() * shown.height(), r.width() * shown.width(),
                    r.height() * shown.height());
    }
    const QString tool = shape_tool;
    _shape_drawing = false;
    _shape_start_n.reset();
    _shape_current_n.reset();
    // Both sides must be short to count as a click, which deselects whatever modifier is held. A
    // long, thin marquee goes through.
    if (px.width() < MIN_MARQUEE_PX && px.height() < MIN_MARQUEE_PX) {
        selection_path.reset();
        update();
        return;
    }
    QPainterPath path;
    if (tool == "marquee_ellipse")
        path.addEllipse(px);
    else
        path.addRect(px);
    _combine_selection(path, event->modifiers());
    update();
}

void InteractiveLabel::_combine_selection(const QPainterPath& path, Qt::KeyboardModifiers modifiers) {
    const bool have = selection_path && !selection_path->isEmpty();
    // Shift is tested first, so Shift with Control adds. With no selection yet, Shift starts one
    // and Control does nothing.
    if (modifiers & Qt::ShiftModifier) {
        if (have)
            selection_path = selection_path->united(path);
        else if (!path.isEmpty())
            selection_path = path;
    } else if (control_held(modifiers)) {
        if (have) selection_path = selection_path->subtracted(path);
    } else {
        selection_path = path;
    }
    // An emptied selection becomes no selection, after which strokes are unclipped rather than
    // blocked.
    if (selection_path && selection_path->isEmpty()) selection_path.reset();
}

}  // namespace brelvik
