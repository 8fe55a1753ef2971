/*
 * Draws brush strokes as chains of short lines and, separately, turns the soft pixels of an image
 * into hard ones. The stroke side computes a brush width, derives the number of pieces from it and
 * draws them with a round pen. The flattening side splits an image into four channel planes, blurs
 * those that hold anything and then decides each pixel from the blurred values. The two sides
 * share no state.
 */
#include "ui/canvas/paint_stroke.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brelvik {

// Taking the larger side makes the width independent of orientation: 0.05 gives 150 pixels on 2000
// x 3000 and on 3000 x 2000.
double brush_width_px(double brush_size_norm, QSize layer) {
    return brush_size_norm * std::max(layer.width(), layer.height());
}

// For a length of 100 and a width of 40 a piece is 8.8 pixels, which gives 11 pieces. The
// remainder is spread over them, so each is about 9.1 long.
int stroke_piece_count(double length, double width) {
    const double piece = std::max(1.0, STROKE_PIECE_SHARE * width);
    const double n = std::floor(length / piece);
    // The value is checked and capped before the cast, since converting an infinite or too large
    // double to int is undefined. Such a length, or one that is not a number, gives one piece.
    return n >= 1 && std::isfinite(n) ? static_cast<int>(std::min(n, 1e6)) : 1;
}

int draw_stroke_pieces(QPainter& painter, QPointF a, QPointF b, double width) {
    painter.save();
    // A line without length has no direction to divide, so a filled circle of the brush's diameter
    // stands for it.
    if (a == b) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        painter.drawEllipse(a, width / 2, width / 2);
        painter.restore();
        return 1;
    }
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF d = b - a;
    const int n = stroke_piece_count(std::hypot(d.x(), d.y()), width);
    // Each piece starts exactly where the last one ended, and the round caps cover the joint. The
    // pieces are composited one by one, so with antialiasing and source-over their overlapping
    // fringes become denser than one long line's would.
    for (int k = 0; k < n; ++k) painter.drawLine(a + d * (double(k) / n), a + d * (double(k + 1) / n));
    painter.restore();
    return n;
}

namespace {

constexpr int KERNEL_SIZE = 2 * FLATTEN_REACH + 1;

std::array<float, KERNEL_SIZE> gaussian_kernel() {
    std::array<float, KERNEL_SIZE> k{};
    double sum = 0;
    for (int i = -FLATTEN_REACH; i <= FLATTEN_REACH; ++i) {
        const double w = std::exp(-double(i * i) / (2 * FLATTEN_SIGMA * FLATTEN_SIGMA));
        k[static_cast<size_t>(i + FLATTEN_REACH)] = static_cast<float>(w);
        sum += w;
    }
    // The weights are scaled to a sum of 1, so an even area keeps its value.
    for (float& w : k) w = static_cast<float>(w / sum);
    return k;
}

// The plane blurred in place; outside the image counts as 0.
void blur_plane(std::vector<std::uint8_t>& plane, int w, int h) {
    static const std::array<float, KERNEL_SIZE> k = gaussian_kernel();
    // The row pass writes to a separate buffer of floats. The column pass reads only that buffer,
    // so it can overwrite the plane, and rounding happens just once.
    std::vector<float> across(plane.size());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = plane.data() + static_cast<size_t>(y) * w;
        float* dst = across.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            float s = 0;
            // The window is cut at the borders without rescaling the weights, so an even plane of
            // 255 drops to about 176 along a straight edge.
            const int lo = std::max(-FLATTEN_REACH, -x), hi = std::min(FLATTEN_REACH, w - 1 - x);
            for (int i = lo; i <= hi; ++i) s += k[static_cast<size_t>(i + FLATTEN_REACH)] * src[x + i];
            dst[x] = s;
        }
    }
    for (int y = 0; y < h; ++y) {
        const int lo = std::max(-FLATTEN_REACH, -y), hi = std::min(FLATTEN_REACH, h - 1 - y);
        std::uint8_t* dst = plane.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = lo; i <= hi; ++i)
                s += k[static_cast<size_t>(i + FLATTEN_REACH)] * across[static_cast<size_t>(y + i) * w + x];
            dst[x] = static_cast<std::uint8_t>(std::clamp(std::lround(s), 0L, 255L));
        }
    }
}

}  // namespace

void flatten_binary_mask(QImage& image) {
    // The rows are read as 32-bit pixels below, so an image of another depth is left untouched.
    if (image.isNull() || image.depth() != 32) return;
    const int w = image.width(), h = image.height();
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Straight colour in four planes; a colour plane that holds nothing is not blurred.
    std::array<std::vector<std::uint8_t>, 4> planes;  // a, r, g, b
    for (auto& p : planes) p.assign(n, 0);
    std::array<bool, 4> used{};
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Straight colour is needed so that half-transparent white counts as 255 and not as
            // 128.
            const QRgb v = premultiplied ? qUnpremultiply(row[x]) : row[x];
            const size_t i = static_cast<size_t>(y) * w + x;
            const std::uint8_t c[4] = {std::uint8_t(qAlpha(v)), std::uint8_t(qRed(v)),
                                       std::uint8_t(qGreen(v)), std::uint8_t(qBlue(v))};
            for (int ch = 0; ch < 4; ++ch) {
                planes[static_cast<size_t>(ch)][i] = c[ch];
                used[static_cast<size_t>(ch)] = used[static_cast<size_t>(ch)] || c[ch];
            }
        }
    }
    for (size_t ch = 0; ch < 4; ++ch)
        if (used[ch]) blur_plane(planes[ch], w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            // Alpha has been blurred too, so pixels just outside the old edge can become opaque.
            if (planes[0][i] == 0) {
                row[x] = 0;
                continue;
            }
            const int sum = planes[1][i] + planes[2][i] + planes[3][i];
            // An even grey of 128 sums to 384 and turns white, while 127 sums to 381 and turns
            // black. With alpha at 0 or 255 the straight and premultiplied values are the same, so
            // nothing is converted back.
            row[x] = sum >= FLATTEN_WHITE_SUM ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 255);
        }
    }
}

}  // namespace brelvik
