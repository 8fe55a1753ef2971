// The canvas's paint order: background, image, highlights, rubber band, guides and rulers, shapes
// and the tool frame. A paint costs what the viewport shows, whatever the zoom.
#include "ui/canvas/interactive_label.h"

#include "ui/canvas/mask_shape_painter.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace brelvik {

namespace {

const QColor CHECK_EVEN("#333");
const QColor CHECK_ODD("#2A2A2A");
const QColor HIGHLIGHT("#00A3FF");
const QColor GUIDE(0, 255, 255, 200);
const QColor RULER_BAND("#333");
const QColor RULER_CORNER("#222");
const QColor RULER_TICK("#888");
const QColor TOOL_ORANGE(255, 140, 0);
const QColor BADGE_SUBTRACT(255, 50, 50);
const QColor BADGE_ADD(50, 255, 50);
constexpr int CHECK_SIZE = 20;
constexpr int RULER_FONT_PX = 9;
constexpr int TOP_LABEL_BASELINE = 12;
constexpr int LEFT_LABEL_BASELINE = 12;

int to_int(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }

// Python's modulo: a remainder with the sign of the divisor.
double py_mod(double a, double b) {
    const double r = std::fmod(a, b);
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

QString tool_title(const QString& tool) {
    if (tool == "rect") return "RECTANGLE";
    if (tool == "ellipse") return "ELLIPSE";
    if (tool == "polygon") return "POLYGON";
    return tool.toUpper();
}

}  // namespace

std::vector<RulerTick> InteractiveLabel::ruler_ticks(double origin, double zoom, int length) {
    std::vector<RulerTick> ticks;
    const double step = 100 * zoom;
    if (!(step >= 1)) return ticks;
    double pos = py_mod(origin, step);
    long long value = -static_cast<long long>(std::floor(origin / step)) * 100;
    for (; pos < length; pos += step, value += 100)
        if (pos > RULER_SIZE) ticks.push_back({pos, value});
    return ticks;
}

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
    _paint_highlights(painter, r);
    _paint_band(painter);
    _paint_rulers_and_guides(painter, r);
    _paint_shapes(painter, r);
    _paint_tool_frame(painter);
}

void InteractiveLabel::_paint_image(QPainter& painter, const QRect& r) const {
    // Only the visible part of the source is drawn, so the cost follows the viewport, not the zoom.
    const QRect visible = r.intersected(rect());
    if (visible.isEmpty() || r.width() <= 0 || r.height() <= 0) return;
    const QPixmap pm = pixmap();
    const double sx = double(pm.width()) / r.width(), sy = double(pm.height()) / r.height();
    const QRectF source((visible.x() - r.x()) * sx, (visible.y() - r.y()) * sy, visible.width() * sx,
                        visible.height() * sy);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(visible), pm, source);
    painter.restore();
}

void InteractiveLabel::_paint_highlights(QPainter& painter, const QRect& r) const {
    if (highlights.empty()) return;
    painter.save();
    painter.setPen(QPen(HIGHLIGHT, 2));
    painter.setBrush(Qt::NoBrush);
    const QRect seen = rect().adjusted(-2, -2, 2, 2);
    for (const auto& [nx1, ny1, nx2, ny2] : highlights) {
        const int x1 = to_int(r.x() + nx1 * r.width()), y1 = to_int(r.y() + ny1 * r.height());
        const int x2 = to_int(r.x() + nx2 * r.width()), y2 = to_int(r.y() + ny2 * r.height());
        const QRect box(x1, y1, x2 - x1, y2 - y1);
        if (!box.normalized().adjusted(-1, -1, 1, 1).intersects(seen)) continue;
        painter.drawRect(box);
    }
    painter.restore();
}

void InteractiveLabel::_paint_band(QPainter& painter) const {
    if (!drag_start || !drag_current) return;
    painter.save();
    QPen pen(QColor("#FFFFFF"), 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(QColor(255, 255, 255, 30));
    painter.drawRect(QRect(*drag_start, *drag_current).normalized());
    painter.restore();
}

void InteractiveLabel::_paint_rulers_and_guides(QPainter& painter, const QRect& r) const {
    painter.save();
    painter.setPen(QPen(GUIDE, 1));
    for (double g : guides_h) {
        const int y = to_int(r.y() + g * r.height());
        painter.drawLine(0, y, width(), y);
    }
    for (double g : guides_v) {
        const int x = to_int(r.x() + g * r.width());
        painter.drawLine(x, 0, x, height());
    }
    if (_dragging_guide == 'h') painter.drawLine(0, last_mouse_pos.y(), width(), last_mouse_pos.y());
    if (_dragging_guide == 'v') painter.drawLine(last_mouse_pos.x(), 0, last_mouse_pos.x(), height());

    // The bands cover the guides.
    painter.fillRect(0, 0, width(), RULER_SIZE, RULER_BAND);
    painter.fillRect(0, 0, RULER_SIZE, height(), RULER_BAND);
    QFont font = painter.font();
    font.setPixelSize(RULER_FONT_PX);
    painter.setFont(font);
    painter.setPen(QPen(RULER_TICK, 1));
    for (const auto& t : ruler_ticks(r.x(), zoom_factor, width())) {
        const int x = to_int(t.pos);
        painter.drawLine(x, 15, x, RULER_SIZE);
        painter.drawText(x + 2, TOP_LABEL_BASELINE, QString::number(t.value));
    }
    for (const auto& t : ruler_ticks(r.y(), zoom_factor, height())) {
        const int y = to_int(t.pos);
        painter.drawLine(15, y, RULER_SIZE, y);
        // Read upward from 2 pixels below the tick.
        painter.save();
        painter.translate(LEFT_LABEL_BASELINE, y + 2);
        painter.rotate(-90);
        painter.drawText(0, 0, QString::number(t.value));
        painter.restore();
    }
    painter.fillRect(0, 0, RULER_SIZE, RULER_SIZE, RULER_CORNER);
    painter.restore();
}

void InteractiveLabel::_paint_shapes(QPainter& painter, const QRect& r) const {
    for (const auto& s : shapes) draw(painter, *s, QRectF(r));
}

void InteractiveLabel::_paint_tool_frame(QPainter& painter) const {
    if (shape_tool == "select") return;
    painter.save();
    painter.setPen(QPen(TOOL_ORANGE, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(8, 6, std::max(0, width() - 16), 20), Qt::AlignLeft | Qt::AlignTop,
                     "Drawing: " + tool_title(shape_tool));
    if (shape_tool != "lasso" && shape_tool != "marquee_rect" && shape_tool != "marquee_ellipse") {
        const bool subtract =
            QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::MetaModifier);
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
