// Guides across the canvas and the two ruler bands that cover them, with a tick every 100 image
// pixels labelled with its image-pixel coordinate.
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/ruler_labels.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brelvik {

namespace {

const QColor GUIDE(0, 255, 255, 200);
const QColor RULER_BAND("#333");
const QColor RULER_CORNER("#222");
const QColor RULER_TICK("#888");
constexpr int RULER_FONT_PX = 9;
constexpr int TOP_LABEL_BASELINE = 12;
constexpr int LEFT_LABEL_BASELINE = 12;
constexpr size_t MAX_CACHED_LABELS = 4096;
constexpr int LABEL_GAP = 3;  // pixels between two labels, below which the later one is left out

int to_int(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }

// Python's modulo: a remainder with the sign of the divisor.
double py_mod(double a, double b) {
    const double r = std::fmod(a, b);
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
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

const InteractiveLabel::RulerLabel& InteractiveLabel::_ruler_label(long long value, const QFont& font) {
    const qreal dpr = devicePixelRatioF();
    if (_ruler_labels_dpr != dpr) {
        _ruler_labels.clear();
        _ruler_labels_dpr = dpr;
    }
    if (const auto it = _ruler_labels.find(value); it != _ruler_labels.end()) return it->second;
    if (_ruler_labels.size() >= MAX_CACHED_LABELS) _ruler_labels.clear();
    const QString text = QString::number(value);
    const QFontMetrics metrics(font);
    const QSize size(std::max(1, metrics.horizontalAdvance(text) + 1), std::max(1, metrics.height()));
    QImage top(size * dpr, QImage::Format_ARGB32_Premultiplied);
    top.setDevicePixelRatio(dpr);
    top.fill(Qt::transparent);
    {
        QPainter p(&top);
        p.setFont(font);
        p.setPen(RULER_TICK);
        p.drawText(0, metrics.ascent(), text);
    }
    // Read upward: the label turned by -90 degrees.
    QImage left = top.transformed(QTransform().rotate(-90));
    left.setDevicePixelRatio(dpr);
    return _ruler_labels.emplace(value, RulerLabel{std::move(top), std::move(left)}).first->second;
}

void InteractiveLabel::_paint_rulers_and_guides(QPainter& painter, const QRect& r) {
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
    const int ascent = QFontMetrics(font).ascent();
    painter.setPen(QPen(RULER_TICK, 1));
    // Labels start 2 pixels beside their tick: right of it on the top ruler, below it on the left
    // one, read upward from there with the baseline 12 pixels from the edge.
    // Every tick is drawn; a label only where it clears the one before.
    const auto top_ticks = ruler_ticks(r.x(), zoom_factor, width());
    std::vector<double> starts;
    std::vector<int> extents;
    for (const auto& t : top_ticks) {
        const QImage& label = _ruler_label(t.value, font).top;
        starts.push_back(to_int(t.pos) + 2);
        extents.push_back(static_cast<int>(label.width() / label.devicePixelRatio()));
    }
    std::vector<bool> shown = ruler_labels_that_fit(starts, extents, LABEL_GAP);
    for (std::size_t i = 0; i < top_ticks.size(); ++i) {
        const int x = to_int(top_ticks[i].pos);
        painter.drawLine(x, 15, x, RULER_SIZE);
        if (shown[i])
            painter.drawImage(x + 2, TOP_LABEL_BASELINE - ascent, _ruler_label(top_ticks[i].value, font).top);
    }
    const auto left_ticks = ruler_ticks(r.y(), zoom_factor, height());
    starts.clear();
    extents.clear();
    for (const auto& t : left_ticks) {
        const QImage& label = _ruler_label(t.value, font).left;
        const int length = static_cast<int>(label.height() / label.devicePixelRatio());
        starts.push_back(to_int(t.pos) + 3 - length);
        extents.push_back(length);
    }
    shown = ruler_labels_that_fit(starts, extents, LABEL_GAP);
    for (std::size_t i = 0; i < left_ticks.size(); ++i) {
        const int y = to_int(left_ticks[i].pos);
        painter.drawLine(15, y, RULER_SIZE, y);
        if (shown[i])
            painter.drawImage(LEFT_LABEL_BASELINE - ascent, static_cast<int>(starts[i]),
                              _ruler_label(left_ticks[i].value, font).left);
    }
    painter.fillRect(0, 0, RULER_SIZE, RULER_SIZE, RULER_CORNER);
    painter.restore();
}

}  // namespace brelvik
