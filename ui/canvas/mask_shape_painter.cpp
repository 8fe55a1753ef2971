/*
 * Paints one mask shape per call, with its fill at the bottom, then the outline, then the handles.
 * The draw function finds the concrete shape type and maps its normalised coordinates to widget
 * pixels through _n2w. For a faded shape the plain brush is replaced by draw_blurred_fill, which
 * renders the shape into a temporary image, blurs it and paints that image before the outline is
 * drawn. The helpers change pen and brush freely, because draw saves and restores the painter
 * around them.
 */
#include "ui/canvas/mask_shape_painter.h"

#include "core/mask/mask_compositor.h"
#include "ui/widgets/graphics_blur.h"

#include <QPaintDevice>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brelvik {

namespace {

const QColor RECT_SELECTED("#FF6600");
const QColor ELLIPSE_SELECTED("#00CCFF");
const QColor POLYGON_SELECTED("#B400FF");
// Blurs up to this radius are computed at the screen's resolution, wider ones at a lower one.
constexpr double FULL_RESOLUTION_BLUR_RADIUS = 8.0;

QPen outline_pen(const MaskShape& s, const QColor& selected_color) {
    QPen pen(s.selected ? selected_color : s.color);
    pen.setWidthF(s.selected ? 2.0 : 1.5);
    return pen;
}

// Fill under the outline: the soft fill for a faded shape, else the plain fill colour.
void set_fill(QPainter& painter, const MaskShape& s, const QRectF& final_rect) {
    // After the soft fill the brush is switched off; otherwise the outline call that follows would
    // fill the shape again with a hard edge.
    if (s.fading > 0) {
        draw_blurred_fill(painter, s, final_rect);
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setBrush(s.fill_color);
    }
}

void draw_square_handles(QPainter& painter, const MaskShape& s, const QRectF& final_rect,
                         const QColor& fill) {
    // The handle size is in the painter's units and not normalised, so handles do not grow with
    // final_rect.
    const double half = MaskShape::HANDLE_SIZE / 2.0;
    painter.setPen(QPen(QColor("#FFF"), 1));
    painter.setBrush(fill);
    for (const auto& h : s.get_handles()) {
        const QPointF c = s._n2w(h.nx, h.ny, final_rect);
        painter.drawRect(QRectF(c.x() - half, c.y() - half, MaskShape::HANDLE_SIZE, MaskShape::HANDLE_SIZE));
    }
}

void draw_polygon(QPainter& painter, const PolygonShape& s, const QRectF& final_rect) {
    if (s.points.empty()) return;
    std::vector<QPointF> w;
    for (const auto& p : s.points) w.push_back(s._n2w(p.x(), p.y(), final_rect));
    // A single point has no line to show, so a small ring marks where the polygon began.
    if (w.size() == 1) {
        painter.setPen(QPen(s.color, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(w[0], 4, 4);
        return;
    }
    const QPen pen = outline_pen(s, POLYGON_SELECTED);
    if (s.closed) {
        set_fill(painter, s, final_rect);
        painter.setPen(pen);
        painter.drawPolygon(w.data(), static_cast<int>(w.size()));
    } else {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(w.data(), static_cast<int>(w.size()));
    }
    // Vertices are dotted while the polygon is still open, even if it is not selected, so that
    // each click leaves a visible mark.
    if (s.selected || !s.closed) {
        painter.setPen(QPen(QColor("#FFF"), 1));
        painter.setBrush(pen.color());
        for (const auto& p : w) painter.drawEllipse(p, 3, 3);
    }
    // The green ring appears from three points on, the same minimum that _polygon_press needs for
    // closing. Whether a click closes the polygon is decided by is_near_first, not by this radius.
    if (!s.closed && w.size() >= 3) {
        painter.setPen(QPen(QColor("#00FF00"), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(w[0], 10, 10);
    }
}

}  // namespace

void draw(QPainter& painter, const MaskShape& shape, const QRectF& final_rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A shape of none of these three types draws nothing.
    if (const auto* r = dynamic_cast<const RectShape*>(&shape)) {
        const QRectF box(r->_n2w(r->x0, r->y0, final_rect), r->_n2w(r->x1, r->y1, final_rect));
        set_fill(painter, shape, final_rect);
        painter.setPen(outline_pen(shape, RECT_SELECTED));
        painter.drawRect(box);
        if (shape.selected) draw_square_handles(painter, shape, final_rect, RECT_SELECTED);
    } else if (const auto* e = dynamic_cast<const EllipseShape*>(&shape)) {
        // Opposite corners are mapped one by one, so a page with different scales across and down
        // turns equal radii into the right ellipse.
        const QRectF box(e->_n2w(e->cx - e->rx, e->cy - e->ry, final_rect),
                         e->_n2w(e->cx + e->rx, e->cy + e->ry, final_rect));
        set_fill(painter, shape, final_rect);
        painter.setPen(outline_pen(shape, ELLIPSE_SELECTED));
        painter.drawEllipse(box);
        if (shape.selected) draw_square_handles(painter, shape, final_rect, ELLIPSE_SELECTED);
    } else if (const auto* p = dynamic_cast<const PolygonShape*>(&shape)) {
        draw_polygon(painter, *p, final_rect);
    }
    painter.restore();
}

bool draw_blurred_fill(QPainter& painter, const MaskShape& shape, const QRectF& final_rect,
                       const QRect& visible) {
    if (shape.fading <= 0) return false;
    // Whole pixels are used for the blur radius, the bounds and the mask path alike, so that the
    // three agree. A page under one pixel wide or high draws nothing.
    const int w = static_cast<int>(final_rect.width()), h = static_cast<int>(final_rect.height());
    if (w <= 0 || h <= 0) return false;
    const double radius = shape_blur_radius(shape.fading, w, h);
    QRect view = visible;
    if (view.isEmpty() && painter.device())
        view = QRect(0, 0, painter.device()->width(), painter.device()->height());
    // The painter may be transformed; the visible part is taken in its own coordinates.
    const QRectF seen = painter.transform().inverted().mapRect(QRectF(view));
    // Colour from just outside the view bleeds into it when blurred. Without this margin the fill
    // would look faded along the border of the view.
    const double pad = 3 * radius;
    // Only the shape and its soft edge are blurred, not the rest of the page.
    const QRectF page(final_rect.topLeft(), QSizeF(w, h));
    const ShapeBounds b = shape.get_bounds();
    const QRectF body = QRectF(QPointF(page.x() + b.x0 * w, page.y() + b.y0 * h),
                               QPointF(page.x() + b.x1 * w, page.y() + b.y1 * h))
                            .normalized();
    // Rounding outwards to whole pixels keeps the soft edge complete and lets an image of the same
    // size be drawn pixel for pixel.
    const QRect part = page.intersected(seen.adjusted(-pad, -pad, pad, pad))
                           .intersected(body.adjusted(-pad, -pad, pad, pad))
                           .toAlignedRect();
    if (part.isEmpty()) return false;

    // A wide blur is smooth at a fraction of the screen's resolution: it is computed there and
    // drawn enlarged, so that it costs no more at a high zoom than at a low one.
    const double scale = radius > FULL_RESOLUTION_BLUR_RADIUS ? FULL_RESOLUTION_BLUR_RADIUS / radius : 1.0;
    // With a radius of 32 the scale is 0.25, so a part of 1000 x 500 is blurred as 250 x 125 with
    // a radius of 8. At least one pixel is kept each way.
    const QSize size(std::max(1, static_cast<int>(std::ceil(part.width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(part.height() * scale))));
    // Rounding up makes the real scale differ from the wanted one, and by axis: 10 pixels at 0.25
    // become 3, which is 0.3. The real values keep the shape in place when it is enlarged.
    const double sx = double(size.width()) / part.width(), sy = double(size.height()) / part.height();
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return false;
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(shape.fill_color);
        p.scale(sx, sy);
        // The painter applies the translation to the path first and the scale after it, so the
        // offset is given in unscaled page pixels.
        p.translate(final_rect.topLeft() - QPointF(part.topLeft()));
        p.drawPath(shape.get_mask_path(w, h));
    }
    // The radius is converted to the small image's pixels, with the mean of the two scales as they
    // may differ slightly.
    scene_blur(img, Qt::transparent, radius * (sx + sy) / 2, ShapeBlur::Performance);
    if (size == part.size()) {
        painter.drawImage(part.topLeft(), img);
        return true;
    }
    // Only the part in view is enlarged; the margin has served the blur. The source rectangle is
    // the same area in image pixels.
    const QRectF target = QRectF(part).intersected(seen);
    // A shape whose padded part misses the view counts as handled, although nothing is painted.
    if (target.isEmpty()) return true;
    const QRectF source((target.x() - part.x()) * sx, (target.y() - part.y()) * sy, target.width() * sx,
                        target.height() * sy);
    painter.save();
    // Smooth scaling keeps the enlarged pixels from showing as blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, img, source);
    painter.restore();
    return true;
}

}  // namespace brelvik
