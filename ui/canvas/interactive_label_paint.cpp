// The canvas's paint order: background, image, the paint layer, the lasso or marquee and the
// selection, highlights, rubber band, guides and rulers, the ROIs, the brush outline, shapes, the
// shape being drawn and the tool frame. A paint costs what the viewport shows, whatever the zoom.
#include "ui/canvas/interactive_label.h"

#include "core/mask/mask_compositor.h"
#include "ui/canvas/mask_shape_painter.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brelvik {

namespace {

const QColor CHECK_EVEN("#333");
const QColor CHECK_ODD("#2A2A2A");
const QColor HIGHLIGHT("#00A3FF");
const QColor TOOL_ORANGE(255, 140, 0);
const QColor BADGE_SUBTRACT(255, 50, 50);
const QColor BADGE_ADD(50, 255, 50);
constexpr int CHECK_SIZE = 20;

// Converting a double beyond the int range is undefined behaviour. The limit of 1e9 also leaves
// room for the difference of two results, at most 2e9, to fit an int.
int to_int(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }

// Other tools show their own name in capitals, so "erase" reads ERASE.
QString tool_title(const QString& tool) {
    if (tool == "rect") return "RECTANGLE";
    if (tool == "ellipse") return "ELLIPSE";
    if (tool == "polygon") return "POLYGON";
    return tool.toUpper();
}

}  // namespace

// The display rectangle is truncated to integers once and handed to the passes, so image, mask and
// shapes share the same corner and size. Each call draws over the ones before it, so their order
// decides what covers what.
void InteractiveLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), bg_color);
    if (!has_image()) {
        // Only the checkerboard, not even the label's own text.
        for (int y = 0; y < height(); y += CHECK_SIZE)
            for (int x = 0; x < width(); x += CHECK_SIZE)
                painter.fillRect(x, y, CHECK_SIZE, CHECK_SIZE,
                                 ((x / CHECK_SIZE + y / CHECK_SIZE) % 2 == 0) ? CHECK_EVEN : CHECK_ODD);
        return;
    }
    const QRect r = _paint_rect();
    _paint_image(painter, r);
    _paint_layer_image(painter, r);
    _paint_gesture_preview(painter, r);
    _paint_selection(painter, r);
    _paint_highlights(painter, r);
    _paint_band(painter);
    _paint_rulers_and_guides(painter, r);
    _paint_roi_layer(painter, r);
    _paint_brush_outline(painter, r);
    _paint_shapes(painter, r);
    _paint_drawing_shape(painter, r);
    _paint_tool_frame(painter);
}

void InteractiveLabel::_paint_layer_image(QPainter& painter, const QRect& r) {
    if (!paint_layer || paint_layer->isNull()) return;
    const QImage& layer = *paint_layer;
    QRectF part(layer.rect());
    // A layer of the displayed image's size is used whole. Otherwise _paint_display_norm selects
    // the part: for a 1000 by 800 layer, (0.5, 0.25) with size (0.25, 0.5) gives pixels (500, 200)
    // with size 250 by 400. Without a usable rectangle the full layer is taken, and a tiny part
    // keeps at least one pixel.
    if (layer.size() != image_size()) {
        // The displayed crop's part of the full-canvas layer.
        const QRectF d = _paint_display_norm && !_paint_display_norm->isEmpty() ? *_paint_display_norm
                                                                                : QRectF(0, 0, 1, 1);
        const int lw = layer.width(), lh = layer.height();
        part = QRectF(int(d.x() * lw), int(d.y() * lh), std::max(1, int(d.width() * lw)),
                      std::max(1, int(d.height() * lh)));
    }
    // Only what the widget shows of it is drawn.
    const QRect visible = r.intersected(rect());
    if (visible.isEmpty() || r.width() <= 0 || r.height() <= 0) return;
    // Layer pixels per widget pixel: 500 layer pixels shown on 250 give 2, so a visible part
    // starting 40 pixels into the display rectangle reads from 80 pixels into the part.
    double sx = part.width() / r.width(), sy = part.height() / r.height();
    QRectF source(part.x() + (visible.x() - r.x()) * sx, part.y() + (visible.y() - r.y()) * sy,
                  visible.width() * sx, visible.height() * sy);
    const QImage* drawn = &layer;
    const qint64 key = layer.cacheKey();
    // cacheKey changes whenever the image is modified. If it still equals the key noted after the
    // last recorded change, _layer_dirty covers what differs and the reduction can be patched
    // there; an unknown key means the layer changed elsewhere.
    const bool known = key == _layer_dirty_key && _layer_dirty_key != 0 && !_layer_dirty.isNull();
    if (const QImage* reduced =
            _layer_reduction.get(layer, std::min(sx, sy), _layer_dirty, known || key == _layer_reduced_key)) {
        // The source rectangle is in layer pixels and has to be brought to reduced pixels: with a
        // factor of 4, position 80 becomes 20.
        const double f = _layer_reduction.factor();
        source = QRectF(source.x() / f, source.y() / f, source.width() / f, source.height() / f);
        drawn = reduced;
    }
    _layer_reduced_key = key;
    _layer_dirty = QRect();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(visible), *drawn, source);
    painter.restore();
}

// To be called before the layer is modified, because the modification gives it a new cacheKey. The
// result goes to _layer_changed as `known`. The second test accepts a layer already changed since
// the last paint, so several changes between two paints can be gathered.
bool InteractiveLabel::_layer_change_begins() const {
    if (!paint_layer) return false;
    const qint64 key = paint_layer->cacheKey();
    return key == _layer_reduced_key || (key == _layer_dirty_key && _layer_dirty_key != 0);
}

// To be called after the modification, so that the key stored is the new one. Known changes grow
// the dirty rectangle: (10, 10) and (25, 10), each 20 by 20, unite to (10, 10) with size 35 by 20.
// After an unknown change the whole layer counts as dirty.
void InteractiveLabel::_layer_changed(const QRect& part, bool known) {
    if (!paint_layer) return;
    _layer_dirty = known ? _layer_dirty | part : paint_layer->rect();
    _layer_dirty_key = paint_layer->cacheKey();
}

void InteractiveLabel::_paint_gesture_preview(QPainter& painter, const QRect& r) const {
    const auto to_widget = [&r](QPointF n) {
        return QPointF(r.x() + n.x() * r.width(), r.y() + n.y() * r.height());
    };
    // A lasso takes precedence over a marquee, and its first point alone draws nothing.
    if (_lasso_points.size() > 1) {
        QPolygonF line;
        for (const QPointF& p : _lasso_points) line << to_widget(p);
        painter.save();
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.drawPolyline(line);
        painter.restore();
        return;
    }
    if (!_shape_drawing || !_shape_start_n || !_shape_current_n) return;
    if (shape_tool != "marquee_rect" && shape_tool != "marquee_ellipse") return;
    // A paint event carries no modifiers, so they are read from the keyboard. The marquee is not
    // bounded by the active shape ROI, unlike the shape preview in _paint_drawing_shape.
    const QRectF n =
        _shape_rect(*_shape_start_n, *_shape_current_n, QGuiApplication::keyboardModifiers(), false);
    const QRectF w(to_widget(n.topLeft()), to_widget(n.bottomRight()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 255, 255, 200), 1, Qt::DashLine));
    painter.setBrush(QColor(0, 255, 255, 30));
    if (shape_tool == "marquee_ellipse")
        painter.drawEllipse(w);
    else
        painter.drawRect(w);
    painter.restore();
}

void InteractiveLabel::_paint_selection(QPainter& painter, const QRect& r) const {
    if (!selection_path || selection_path->isEmpty()) return;
    const QSize shown = image_size();
    // An empty size would make the scale below divide by zero.
    if (shown.isEmpty()) return;
    QTransform t;
    // Points are scaled first and then shifted, the reverse of the call order: with a 400-pixel
    // image shown 800 wide from x 30, pixel 100 lands at 230. The path is mapped instead of the
    // painter, which keeps the dashed line one widget pixel wide at any zoom.
    t.translate(r.x(), r.y());
    t.scale(double(r.width()) / shown.width(), double(r.height()) / shown.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 255, 255, 200), 1, Qt::DashLine));
    painter.setBrush(QColor(0, 255, 255, 30));
    painter.drawPath(t.map(*selection_path));
    painter.restore();
}

void InteractiveLabel::_paint_brush_outline(QPainter& painter, const QRect& r) const {
    if (shape_tool != "erase" || !_cursor_over || !has_image()) return;
    const auto [rx, ry] = _brush_display_radii_widget(QRectF(r));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.setBrush(Qt::NoBrush);
    // The outline is centred on last_mouse_pos, and mouseMoveEvent requests the repaint that makes
    // it follow the pointer.
    painter.drawEllipse(QPointF(last_mouse_pos), rx, ry);
    painter.restore();
}

// Builds a temporary shape for each paint and sends it through the same draw() as the finished
// ones. A polygon needs no preview here: it is already in `shapes` while under construction.
void InteractiveLabel::_paint_drawing_shape(QPainter& painter, const QRect& r) const {
    if (!_shape_drawing || !_shape_start_n || !_shape_current_n) return;
    if (shape_tool != "rect" && shape_tool != "ellipse") return;
    const QRectF n =
        _shape_rect(*_shape_start_n, *_shape_current_n, QGuiApplication::keyboardModifiers(), true);
    std::unique_ptr<MaskShape> shape;
    // A rectangle takes its corners, an ellipse its centre and radii: (0.2, 0.2) to (0.6, 0.4)
    // becomes centre (0.4, 0.3) with radii 0.2 and 0.1.
    if (shape_tool == "rect")
        shape = std::make_unique<RectShape>(n.left(), n.top(), n.right(), n.bottom());
    else
        shape = std::make_unique<EllipseShape>(n.center().x(), n.center().y(), n.width() / 2, n.height() / 2);
    shape->set_blend_mode(_shape_blend_mode.toStdString());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, *shape, QRectF(r));
    painter.restore();
}

void InteractiveLabel::_paint_image(QPainter& painter, const QRect& r) {
    // Only the visible part of the source is drawn, so the cost follows the viewport, not the zoom.
    const QRect visible = r.intersected(rect());
    if (visible.isEmpty() || r.width() <= 0 || r.height() <= 0) return;
    const QPixmap pm = pixmap();
    // Image pixels per widget pixel: 4000 pixels shown on 1000 give 4.
    double sx = double(pm.width()) / r.width(), sy = double(pm.height()) / r.height();
    QRectF source((visible.x() - r.x()) * sx, (visible.y() - r.y()) * sy, visible.width() * sx,
                  visible.height() * sy);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The axis that is shrunk less decides, so the reduction is not coarser than that axis can
    // bear.
    const double scale = std::min(sx, sy);
    // Below this scale the pixmap is drawn directly: its conversion to an image is skipped and the
    // stored reduction is released.
    if (scale < ImageReduction::MIN_SCALE) {
        _image_reduction.reset();
        painter.drawPixmap(QRectF(visible), pm, source);
    } else if (const QImage* reduced = _image_reduction.get(pm.toImage(), scale)) {
        const double f = _image_reduction.factor();
        painter.drawImage(QRectF(visible), *reduced,
                          QRectF(source.x() / f, source.y() / f, source.width() / f, source.height() / f));
    } else {
        painter.drawPixmap(QRectF(visible), pm, source);
    }
    painter.restore();
}

void InteractiveLabel::_paint_highlights(QPainter& painter, const QRect& r) const {
    if (highlights.empty()) return;
    // The pixels a 2-pixel pen draws for each box, as filled bands: thousands of picked items
    // then cost a few fills each instead of a stroke.
    QVector<QRect> bands;
    std::vector<QRect> degenerate;
    // Widened so that a box lying just outside the widget still gets the part of its line that
    // reaches in.
    const QRect seen = rect().adjusted(-2, -2, 2, 2);
    for (const auto& [nx1, ny1, nx2, ny2] : highlights) {
        const int x1 = to_int(r.x() + nx1 * r.width()), y1 = to_int(r.y() + ny1 * r.height());
        const int x2 = to_int(r.x() + nx2 * r.width()), y2 = to_int(r.y() + ny2 * r.height());
        const int left = std::min(x1, x2), right = std::max(x1, x2);
        const int top = std::min(y1, y2), bottom = std::max(y1, y2);
        // A QRect made from two points includes both, so this covers exactly the pixels the bands
        // below fill, from left - 1 to right and from top - 1 to bottom.
        if (!QRect(QPoint(left - 1, top - 1), QPoint(right, bottom)).intersects(seen)) continue;
        // A box collapsed to a line or a point has no separate sides for the bands, so it is
        // stroked with a real pen.
        if (left == right || top == bottom) {
            degenerate.emplace_back(x1, y1, x2 - x1, y2 - y1);
            continue;
        }
        // For a box from (10, 20) to (30, 40) the top band fills rows 19 and 20, the bottom one
        // rows 39 and 40, the left ones columns 9 and 10, and the right one columns 29 and 30.
        // Column 9 runs from row 20 to 39, which leaves its corner pixels empty as the pen does.
        bands.append(QRect(left, top - 1, right - left + 1, 2));
        bands.append(QRect(left, bottom - 1, right - left + 1, 2));
        bands.append(QRect(left - 1, top, 1, bottom - top));
        bands.append(QRect(left, top - 1, 1, bottom - top + 2));
        bands.append(QRect(right - 1, top - 1, 2, bottom - top + 2));
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(HIGHLIGHT);
    // The bands overlap at the corners, which does not show because the colour is opaque.
    painter.drawRects(bands);
    painter.setPen(QPen(HIGHLIGHT, 2));
    painter.setBrush(Qt::NoBrush);
    for (const QRect& box : degenerate) painter.drawRect(box);
    painter.restore();
}

void InteractiveLabel::_paint_band(QPainter& painter) const {
    if (!drag_start || !drag_current) return;
    painter.save();
    QPen pen(QColor("#FFFFFF"), 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(QColor(255, 255, 255, 30));
    // A drag up or to the left gives a negative size, which normalized() turns round.
    painter.drawRect(QRect(*drag_start, *drag_current).normalized());
    painter.restore();
}

namespace {

// The shifted copies of h make the result depend on the order of the values, so two shapes that
// swap places in the drawing order change the key too.
void mix(std::uint64_t& h, std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// The bits are hashed rather than a rounded value, so even the smallest move of a shape counts as
// a change.
void mix(std::uint64_t& h, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    mix(h, bits);
}

// Everything of the shapes that their drawing shows.
std::uint64_t shapes_key(const std::vector<std::unique_ptr<MaskShape>>& shapes) {
    std::uint64_t h = shapes.size();
    for (const auto& s : shapes) {
        // Whatever draw() comes to show of a shape has to be mixed in here as well, or
        // _paint_shapes would keep copying the outdated picture.
        mix(h, std::uint64_t(s->selected));
        mix(h, std::uint64_t(s->color.rgba()) << 32 | s->fill_color.rgba());
        mix(h, s->fading);
        if (const auto* r = dynamic_cast<const RectShape*>(s.get())) {
            // The type goes in before the numbers, so a rectangle and an ellipse with the same
            // four values get different keys.
            mix(h, std::uint64_t(1));
            for (double v : {r->x0, r->y0, r->x1, r->y1}) mix(h, v);
        } else if (const auto* e = dynamic_cast<const EllipseShape*>(s.get())) {
            mix(h, std::uint64_t(2));
            for (double v : {e->cx, e->cy, e->rx, e->ry}) mix(h, v);
        } else if (const auto* p = dynamic_cast<const PolygonShape*>(s.get())) {
            // Type, closed flag and point count share one value without overlapping: a closed
            // triangle gives 3 + 4 + 24 = 31, an open one 27.
            mix(h, std::uint64_t(3) | std::uint64_t(p->closed) << 2 | std::uint64_t(p->points.size()) << 3);
            for (const QPointF& pt : p->points) {
                mix(h, pt.x());
                mix(h, pt.y());
            }
        }
    }
    return h;
}

// How far the layer reaches beyond the view on each side, in widget pixels. A larger margin allows
// longer pans between redraws but takes more memory.
constexpr int SHAPE_LAYER_MARGIN = 256;
// Beyond a shape's bounds: its handles, its outline and a polygon's closing ring.
constexpr double SHAPE_DECORATION = 14;

}  // namespace

// Draws the shapes into a cached layer and copies the visible part of it. The cache is kept
// relative to the display rectangle's corner, so a pan, which moves that corner, leaves it valid,
// while a zoom changes the display size and forces a redraw.
void InteractiveLabel::_paint_shapes(QPainter& painter, const QRect& r) {
    if (shapes.empty() || r.width() <= 0 || r.height() <= 0) {
        _shape_layer = {};
        return;
    }
    // Display coordinates: relative to the display rectangle's corner.
    const QRect view = rect().translated(-r.topLeft());
    QRectF drawn;  // where the shapes, their decorations and their soft edges can draw
    for (const auto& s : shapes) {
        const ShapeBounds b = s->get_bounds();
        // Soft edges spread past the shape, so three blur radii are added: a radius of 5 gives 14
        // + 15 = 29 pixels. Too small a pad would cut the drawing off at the layer's border.
        const double pad =
            SHAPE_DECORATION + (s->fading > 0 ? 3 * shape_blur_radius(s->fading, r.width(), r.height()) : 0);
        drawn |=
            QRectF(QPointF(b.x0 * r.width(), b.y0 * r.height()), QPointF(b.x1 * r.width(), b.y1 * r.height()))
                .normalized()
                .adjusted(-pad, -pad, pad, pad);
    }
    // Rounded outwards, so partly covered pixels at the edge are kept.
    const QRect content = drawn.toAlignedRect();
    const QRect needed = content.intersected(view);
    // The layer is kept although nothing is in view, ready for when the shapes are panned back.
    if (needed.isEmpty()) return;

    const std::uint64_t key = shapes_key(shapes);
    ShapeLayer& layer = _shape_layer;
    const qreal dpr = devicePixelRatioF();
    if (layer.image.isNull() || layer.key != key || layer.display != r.size() ||
        layer.image.devicePixelRatio() != dpr || !layer.region.contains(needed)) {
        // Clipped to the content and to the view with its margin, so the layer's size is bounded
        // by the widget even at the highest zoom.
        const QRect region = content.intersected(
            view.adjusted(-SHAPE_LAYER_MARGIN, -SHAPE_LAYER_MARGIN, SHAPE_LAYER_MARGIN, SHAPE_LAYER_MARGIN));
        // The old image is released before the new one is allocated, so the two are not held at
        // the same time.
        layer = {};
        layer.image = QImage(region.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        // Set before painting, so that draw() works in the same logical pixels as on the widget
        // while the image holds device pixels.
        layer.image.setDevicePixelRatio(dpr);
        if (layer.image.isNull()) {  // no memory for the layer: drawn straight onto the widget
            layer = {};
            for (const auto& s : shapes) draw(painter, *s, QRectF(r));
            return;
        }
        layer.region = region;
        layer.display = r.size();
        layer.key = key;
        // A new QImage has undefined content.
        layer.image.fill(Qt::transparent);
        QPainter p(&layer.image);
        // The full display rectangle as seen from the layer: if the region starts at x 300, the
        // rectangle starts at -300. Its size stays that of the display, so normalised coordinates
        // scale as they do on the widget.
        const QRectF local(-region.x(), -region.y(), r.width(), r.height());
        for (const auto& s : shapes) draw(p, *s, local);
    }
    // Only what the widget shows of the layer is copied.
    const QRectF source(QRectF(needed.translated(-layer.region.topLeft())).topLeft() * dpr,
                        QSizeF(needed.size()) * dpr);
    // The target is moved back to widget coordinates, while the source counts device pixels: 40
    // pixels into the layer is 80 at a pixel ratio of 2.
    painter.drawImage(QRectF(needed.translated(r.topLeft())), layer.image, source);
}

void InteractiveLabel::_paint_tool_frame(QPainter& painter) const {
    if (shape_tool == "select") return;
    painter.save();
    painter.setPen(QPen(TOOL_ORANGE, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle, so the inset of one pixel keeps both pixels of the line
    // inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(8, 6, std::max(0, width() - 16), 20), Qt::AlignLeft | Qt::AlignTop,
                     "Drawing: " + tool_title(shape_tool));
    // The badge sits beside the pointer and shows subtract while Control or Meta is held, as of
    // this paint. The lasso and marquee tools get none.
    if (shape_tool != "lasso" && shape_tool != "marquee_rect" && shape_tool != "marquee_ellipse") {
        const bool subtract = QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        const QRect badge(last_mouse_pos + QPoint(15, 15), QSize(14, 14));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(subtract ? BADGE_SUBTRACT : BADGE_ADD);
        painter.drawEllipse(badge);
        painter.setPen(Qt::black);
        painter.drawText(badge, Qt::AlignCenter, subtract ? "-" : "+");
    }
    painter.restore();
}

}  // namespace brelvik
