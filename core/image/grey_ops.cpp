/*
 * Combines grey or colour layers into a Grayscale8 canvas, pixel by pixel in integers. The
 * combining functions first check the canvas, bring the layer to a form they can read and clip it
 * with overlap, so their loops index only pixels both images have. Maximum and alpha blending
 * leave the canvas outside the layer as it was; multiplying blackens it.
 */
#include "core/image/grey_ops.h"

#include "core/image/paste.h"
#include "pixel_layout.h"

#include <QRect>

#include <algorithm>
#include <cstring>

namespace brelvik {

QImage luma_grey(const QImage& image) {
    if (image.format() == QImage::Format_Grayscale8) return image;
    // Premultiplied colour equals the colour over black, so alpha needs no further step: red 200
    // at alpha 128 is already stored as about 100.
    const QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // over black
    QImage out(src.size(), QImage::Format_Grayscale8);
    if (out.isNull() && !src.isNull()) throw ImageError("not enough memory for a grey image");
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* d = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = static_cast<uchar>(luma601(qRed(s[x]), qGreen(s[x]), qBlue(s[x])));
    }
    return out;
}

void grey_max(QImage& canvas, const QImage& layer, int x, int y) {
    require_grey(canvas, "the canvas");
    const QImage l = luma_grey(layer);
    const QRect r = overlap(canvas, l, x, y);
    for (int row = r.top(); row <= r.bottom(); ++row) {
        uchar* d = canvas.scanLine(row) + r.left();
        const uchar* s = l.constScanLine(row - y) + (r.left() - x);
        for (int i = 0; i < r.width(); ++i) d[i] = std::max(d[i], s[i]);
    }
}

void grey_multiply(QImage& canvas, const QImage& layer, int x, int y) {
    require_grey(canvas, "the canvas");
    const QImage l = luma_grey(layer);
    const QRect r = overlap(canvas, l, x, y);
    for (int row = 0; row < canvas.height(); ++row) {
        uchar* d = canvas.scanLine(row);
        // With no overlap the empty rectangle has top 0 and bottom -1, so every row lands here and
        // the whole canvas turns black.
        if (row < r.top() || row > r.bottom()) {
            std::memset(d, 0, static_cast<size_t>(canvas.width()));
            continue;
        }
        std::memset(d, 0, static_cast<size_t>(r.left()));
        const uchar* s = l.constScanLine(row - y) + (r.left() - x);
        for (int i = 0; i < r.width(); ++i)
            d[r.left() + i] = static_cast<uchar>(d[r.left() + i] * s[i] / 255);
        std::memset(d + r.right() + 1, 0, static_cast<size_t>(canvas.width() - r.right() - 1));
    }
}

void grey_alpha_over(QImage& canvas, const QImage& layer, int x, int y) {
    require_grey(canvas, "the canvas");
    // A grey layer has no alpha and so covers the canvas fully, which makes the blend a plain
    // copy.
    if (layer.format() == QImage::Format_Grayscale8) {
        paste(canvas, layer, x, y);
        return;
    }
    const QImage l = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect r = overlap(canvas, l, x, y);
    for (int row = r.top(); row <= r.bottom(); ++row) {
        uchar* d = canvas.scanLine(row) + r.left();
        const auto* s = reinterpret_cast<const QRgb*>(l.constScanLine(row - y)) + (r.left() - x);
        for (int i = 0; i < r.width(); ++i) {
            const int a = qAlpha(s[i]);
            const int lp = luma601(qRed(s[i]), qGreen(s[i]), qBlue(s[i]));
            // lp already holds the layer's share, so just the canvas is scaled: lp = 100, a = 128
            // and d = 100 give 100 + 12827 / 255 = 150.
            d[i] = static_cast<uchar>(std::min(255, lp + (d[i] * (255 - a) + 127) / 255));
        }
    }
}

}  // namespace brelvik
