// ROI editing on the workspace canvas: the single ROI and the box-unwrap faces, drawn and dragged
// with their edges snapping to the die-cut rectangles, the other faces and the guides; the nudge,
// the removal of a face, and their look over the page.
#include "ui/canvas/interactive_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brelvik {

namespace {

// Edits rectangles held as fractions of the page, either the single roi_rect or, in multi mode,
// the list of faces with active_roi_index. A press inside a rectangle starts a drag and elsewhere
// starts a new drawing; moves update the drag or the dashed preview, and the release keeps or
// drops what was drawn. Points and dragged edges snap to faces, the thinned snap rectangles and
// the guides. Changes to the single ROI made by gesture or nudge are signalled with roi_changed,
// changes to faces are not. Painting turns the fractions into widget pixels.
const QColor ROI_GREEN(0, 255, 0);
const QColor BOX_ORANGE(255, 140, 0);
const QColor FACE_BLUE(0, 200, 255);
const QColor FACE_GREY(150, 150, 150);
const QColor ROI_RED(255, 50, 50);

bool contains_with_edges(const QRectF& r, const QPointF& p) {
    const QRectF n = r.normalized();
    return p.x() >= n.left() && p.x() <= n.right() && p.y() >= n.top() && p.y() <= n.bottom();
}

QPointF clamped_to_page(const QPointF& p) {
    return {std::clamp(p.x(), 0.0, 1.0), std::clamp(p.y(), 0.0, 1.0)};
}

// A normalised rectangle over the display rectangle.
QRectF on_display(const QRectF& n, const QRect& r) {
    // With the display at 100, 50 and 800 by 600 large, a rectangle at 0.25, 0.5 sized 0.5 by 0.25
    // is drawn at 300, 350 with 400 by 150 pixels.
    return {r.x() + n.x() * r.width(), r.y() + n.y() * r.height(), n.width() * r.width(),
            n.height() * r.height()};
}

QColor with_alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

}  // namespace

// Takes rectangles at a fixed stride until max_count is reached, keeping their order. For 250
// rectangles and a limit of 100 the stride is 2, so indices 0, 2 and on to 198 are taken. A limit
// of 0 gives an empty list, without dividing by zero.
std::vector<QRectF> thin_snap_rects(const std::vector<QRectF>& rects, size_t max_count) {
    if (rects.size() <= max_count) return rects;
    const size_t k = std::max<size_t>(1, rects.size() / std::max<size_t>(1, max_count));
    std::vector<QRectF> out;
    out.reserve(max_count);
    for (size_t i = 0; i < rects.size() && out.size() < max_count; i += k) out.push_back(rects[i]);
    return out;
}

// --- State

void InteractiveLabel::set_roi_mode(bool enabled) {
    mode_roi = enabled;
    if (!enabled) {
        // A gesture cut short by the mode going off must not resume when it comes back.
        drawing_roi = false;
        dragging_roi = false;
        roi_start.reset();
        roi_current.reset();
    }
    setCursor(enabled ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void InteractiveLabel::set_multi_roi_mode(bool enabled) {
    multi_roi_mode = enabled;
    update();
}

// Does not emit roi_changed, so a listener may answer that signal by calling this without starting
// a loop.
void InteractiveLabel::set_roi_rect(const std::optional<QRectF>& rect) {
    roi_rect = rect;
    update();
}

void InteractiveLabel::set_snap_lines(std::vector<QRectF> rects) {
    snap_lines = std::move(rects);
    // The snapping loops run on each mouse move, so they use this shortened copy; snap_lines keeps
    // the full list.
    _snap_lines_roi = thin_snap_rects(snap_lines, MAX_ROI_SNAP_RECTS);
}

std::optional<QRectF> InteractiveLabel::_get_active_shape_roi() const {
    std::optional<QRectF> r;
    if (multi_roi_mode) {
        if (active_roi_index >= 0 && active_roi_index < static_cast<int>(multi_roi_rects.size()))
            r = multi_roi_rects[static_cast<size_t>(active_roi_index)];
    } else {
        r = roi_rect;
    }
    if (!r || !(r->width() > 0 && r->height() > 0)) return std::nullopt;
    return r->normalized();
}

QPointF InteractiveLabel::_clamp_point_to_active_shape_roi(double nx, double ny) const {
    const auto r = _get_active_shape_roi();
    if (!r) return {nx, ny};
    return {std::max(r->left(), std::min(r->right(), nx)), std::max(r->top(), std::min(r->bottom(), ny))};
}

// Snaps each axis on its own, and an edge counts however far away it lies along the other axis.
// The comparison uses the unsnapped x and y, and the last match wins, not the nearest, so guides
// beat rectangles. With d at 0.01, x at 0.503, an edge at 0.5 and a guide at 0.51, the result is
// 0.51.
QPointF InteractiveLabel::_snap_roi_point(double x, double y, double d) const {
    double tx = x, ty = y;
    const auto against = [&](const QRectF& r) {
        if (std::abs(x - r.left()) < d)
            tx = r.left();
        else if (std::abs(x - r.right()) < d)
            tx = r.right();
        if (std::abs(y - r.top()) < d)
            ty = r.top();
        else if (std::abs(y - r.bottom()) < d)
            ty = r.bottom();
    };
    if (multi_roi_mode)
        for (const QRectF& r : multi_roi_rects) against(r);
    for (const QRectF& r : _snap_lines_roi) against(r);
    for (double g : guides_v)
        if (std::abs(x - g) < d) tx = g;
    for (double g : guides_h)
        if (std::abs(y - g) < d) ty = g;
    return {tx, ty};
}

// --- Gestures

void InteractiveLabel::_roi_press(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPointF p = _widget_to_norm(pos.x(), pos.y());
    const auto start_drag = [&](const QRectF& r) {
        dragging_roi = true;
        // The grip point within the rectangle: subtracting it from the pointer later gives the
        // corner, so the rectangle does not jump at the first move.
        _roi_drag_offset = p - r.topLeft();
        _roi_drag_start_p = p;
        _roi_original_rect = r;
    };
    if (multi_roi_mode) {
        // The later face lies on top, so it takes the press.
        for (int i = static_cast<int>(multi_roi_rects.size()) - 1; i >= 0; --i) {
            if (contains_with_edges(multi_roi_rects[static_cast<size_t>(i)], p)) {
                active_roi_index = i;
                start_drag(multi_roi_rects[static_cast<size_t>(i)]);
                update();
                return;
            }
        }
    } else if (roi_rect && contains_with_edges(*roi_rect, p)) {
        start_drag(*roi_rect);
        update();
        return;
    }
    // The start may still lie off the page here; the release clamps it.
    const QPointF s = _snap_roi_point(p.x(), p.y(), ROI_SNAP);
    drawing_roi = true;
    roi_start = s;
    roi_current = s;
    // No face is active while a new one is drawn, and it stays that way if the drawing turns out
    // too small.
    if (multi_roi_mode)
        active_roi_index = -1;
    else
        roi_rect.reset();  // the release reports what became of it
    update();
}

void InteractiveLabel::_roi_move(QMouseEvent* event) {
    const QPointF pos = event->position();
    const QPointF p = _widget_to_norm(pos.x(), pos.y());
    if (dragging_roi) {
        _roi_drag_move(p, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    // This is the preview alone; the release snaps its own point again, with ROI_SNAP.
    roi_current = _snap_roi_point(p.x(), p.y(), ROI_SNAP_DRAWING);
    update();
}

void InteractiveLabel::_roi_drag_move(const QPointF& p, bool shift) {
    const bool face = multi_roi_mode && active_roi_index >= 0 &&
                      active_roi_index < static_cast<int>(multi_roi_rects.size());
    const double w = _roi_original_rect.width(), h = _roi_original_rect.height(), d = ROI_SNAP;
    // The corner is worked out anew from the pointer on each move, not from the last snapped
    // place, so a snapped rectangle comes free once the pointer has gone far enough.
    const double cx = p.x() - _roi_drag_offset.x(), cy = p.y() - _roi_drag_offset.y();
    double x = cx, y = cy;
    // Either side of the moving rectangle may meet either side of r, so faces can align or abut.
    // With a width of 0.3, a corner at 0.395, an edge at 0.7 and d at 0.01, the right side at
    // 0.695 is caught and x becomes 0.4. As in _snap_roi_point, a later match replaces an earlier
    // one.
    const auto against = [&](const QRectF& r) {
        if (std::abs(cx - r.left()) < d)
            x = r.left();
        else if (std::abs(cx - r.right()) < d)
            x = r.right();
        else if (std::abs(cx + w - r.right()) < d)
            x = r.right() - w;
        else if (std::abs(cx + w - r.left()) < d)
            x = r.left() - w;
        if (std::abs(cy - r.top()) < d)
            y = r.top();
        else if (std::abs(cy - r.bottom()) < d)
            y = r.bottom();
        else if (std::abs(cy + h - r.bottom()) < d)
            y = r.bottom() - h;
        else if (std::abs(cy + h - r.top()) < d)
            y = r.top() - h;
    };
    // The dragged face is left out, otherwise it would snap to its own edges and resist small
    // moves.
    if (multi_roi_mode)
        for (size_t i = 0; i < multi_roi_rects.size(); ++i)
            if (!face || static_cast<int>(i) != active_roi_index) against(multi_roi_rects[i]);
    for (const QRectF& r : _snap_lines_roi) against(r);
    for (double g : guides_v) {
        if (std::abs(cx - g) < d)
            x = g;
        else if (std::abs(cx + w - g) < d)
            x = g - w;
    }
    for (double g : guides_h) {
        if (std::abs(cy - g) < d)
            y = g;
        else if (std::abs(cy + h - g) < d)
            y = g - h;
    }
    // Comes after the snapping, so the locked axis returns exactly to where it was at the press. A
    // move of 0.2 across and 0.05 down restores the top; equal distances restore the left.
    if (shift) {
        // Locked to the axis the pointer has gone farther along since the press.
        if (std::abs(p.x() - _roi_drag_start_p.x()) > std::abs(p.y() - _roi_drag_start_p.y()))
            y = _roi_original_rect.top();
        else
            x = _roi_original_rect.left();
    }
    // Comes last, since a snap can push the rectangle off the page. With a width of 0.3, an x of
    // 0.85 becomes 0.7. A rectangle wider than the page is held at 0.
    x = std::max(0.0, std::min(x, 1.0 - w));
    y = std::max(0.0, std::min(y, 1.0 - h));
    const QRectF moved(x, y, w, h);
    if (face) {
        multi_roi_rects[static_cast<size_t>(active_roi_index)] = moved;
    } else {
        roi_rect = moved;
        emit roi_changed(moved);
    }
    update();
}

void InteractiveLabel::_roi_release(QMouseEvent* event) {
    if (dragging_roi) {
        // The last move has already stored the dragged rectangle, so the release has nothing left
        // to place.
        dragging_roi = false;
    } else if (drawing_roi && roi_start) {
        const QPointF pos = event->position();
        const QPointF p = _widget_to_norm(pos.x(), pos.y());
        roi_current = _snap_roi_point(p.x(), p.y(), ROI_SNAP);
        // Clamping the corners rather than the finished rectangle cuts it off at the page edge.
        // Drawn from 0.8, 0.6 to 0.3, 1.2, it spans 0.3 to 0.8 across and 0.6 to 1 down, whichever
        // way the pointer went.
        const QPointF a = clamped_to_page(*roi_start), b = clamped_to_page(*roi_current);
        const QRectF r(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                       QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        const bool kept = r.width() > MIN_ROI_SIZE && r.height() > MIN_ROI_SIZE;
        if (multi_roi_mode) {
            if (kept) {
                multi_roi_rects.push_back(r);
                // The new face is last in the list, so it is also the first that _roi_press tests.
                active_roi_index = static_cast<int>(multi_roi_rects.size()) - 1;
            }
        } else if (kept) {
            roi_rect = r;
            emit roi_changed(r);
        } else {
            emit roi_changed(QRectF());  // the press dropped it; too small to replace it
        }
    }
    drawing_roi = false;
    roi_start.reset();
    roi_current.reset();
    update();
}

// Moves the single ROI by 1 image pixel, or 10 with Shift: on an image 2000 wide, Shift and Left
// give -0.005. The size stays, the place is held on the page, and the signal goes out even when an
// edge stops the move.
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
    // The faces behind the removed one move down an index and are renumbered on screen; keeping
    // the old index would make the next face active unasked.
    active_roi_index = -1;
    update();
    return true;
}

// --- Look

void InteractiveLabel::_paint_roi_layer(QPainter& painter, const QRect& r) const {
    painter.save();
    // Faces are shown in grey even when multi mode is off, and while there are any the single ROI
    // is not drawn.
    if (!multi_roi_rects.empty()) {
        QFont font = painter.font();
        font.setPixelSize(14);
        font.setBold(true);
        painter.setFont(font);
        for (size_t i = 0; i < multi_roi_rects.size(); ++i) {
            QColor colour = FACE_GREY;
            int pen = 1, fill = 20;
            if (multi_roi_mode && static_cast<int>(i) == active_roi_index) {
                colour = BOX_ORANGE;
                pen = 2;
                fill = 60;
            } else if (multi_roi_mode) {
                colour = FACE_BLUE;
                fill = 30;
            }
            const QRectF box = on_display(multi_roi_rects[i], r);
            painter.setPen(QPen(colour, pen));
            painter.setBrush(with_alpha(colour, fill));
            painter.drawRect(box);
            painter.setPen(QColor(255, 255, 255, multi_roi_mode ? 255 : 150));
            painter.drawText(box, Qt::AlignCenter, QString::number(i + 1));
        }
    } else if (roi_rect) {
        painter.setPen(QPen(ROI_GREEN, 2));
        painter.setBrush(with_alpha(ROI_GREEN, 50));
        painter.drawRect(on_display(*roi_rect, r));
    }
    if (drawing_roi && roi_start && roi_current) {
        painter.setPen(QPen(multi_roi_mode ? BOX_ORANGE : ROI_GREEN, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // Normalised because the pointer may be above or left of the start, which gives a negative
        // size.
        painter.drawRect(on_display(QRectF(*roi_start, *roi_current).normalized(), r));
    }
    if (mode_roi) {
        const QColor colour = multi_roi_mode ? BOX_ORANGE : ROI_RED;
        painter.setPen(QPen(colour, 3));
        painter.setBrush(Qt::NoBrush);
        // The 3 pixel pen is centred on the outline, so the inset of 2 keeps its full width inside
        // the widget.
        painter.drawRect(rect().adjusted(2, 2, -2, -2));
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(16);
        painter.setFont(font);
        const int w = width();
        painter.drawText(QRect(0, 10, w, 2 * 16), Qt::AlignHCenter | Qt::AlignTop,
                         multi_roi_mode
                             ? QStringLiteral("BOX UNWRAP - Draw & drag multiple connected ROI")
                             : QStringLiteral("ROI unlock - Drag inside to move | Arrows to nudge"));
        font.setPixelSize(13);
        painter.setFont(font);
        painter.drawText(QRect(0, height() - 10 - 2 * 13, w, 2 * 13), Qt::AlignHCenter | Qt::AlignBottom,
                         multi_roi_mode ? QStringLiteral("Push \"Box Unwrap Mode\" button again to lock")
                                        : QStringLiteral("Push \"Define ROI\" button to lock"));
    }
    painter.restore();
}

}  // namespace brelvik
