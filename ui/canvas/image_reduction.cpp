/*
 * Shrinks a 32-bit image by averaging square blocks and keeps the result between repaints. On each
 * request a power-of-two factor is chosen from the scale, then the stored image is reused, patched
 * in the changed cells or built anew. The source's cache key tells whether its pixels may have
 * changed since the last request. Requests that need no reduction drop the stored image and return
 * null.
 */
#include "ui/canvas/image_reduction.h"

#include <algorithm>

namespace brelvik {

void reduce_blocks(const QImage& source, QImage& out, int f, const QRect& cells) {
    const int sw = source.width(), sh = source.height();
    const QRect c = cells.intersected(out.rect());
    for (int py = c.top(); py <= c.bottom(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(py));
        // Blocks at the right and bottom edges are cut off at the source. With a width of 10 and a
        // factor of 4, the third cell averages only columns 8 and 9.
        const int y0 = py * f, y1 = std::min(sh, y0 + f);
        for (int px = c.left(); px <= c.right(); ++px) {
            const int x0 = px * f, x1 = std::min(sw, x0 + f);
            unsigned a = 0, r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
                for (int x = x0; x < x1; ++x) {
                    const QRgb v = in[x];
                    a += qAlpha(v);
                    r += qRed(v);
                    g += qGreen(v);
                    b += qBlue(v);
                }
            }
            // Counts the pixels really summed, so a cut-off edge block isn't darkened; the lower
            // bound of 1 prevents a division by zero.
            const unsigned n = static_cast<unsigned>(std::max(1, (x1 - x0) * (y1 - y0)));
            row[px] = qRgba(int(r / n), int(g / n), int(b / n), int(a / n));
        }
    }
}

void ImageReduction::reset() {
    image_ = QImage();
    // No accepted factor is below 2, so 0 forces the next get() to build the image anew.
    factor_ = 0;
    key_ = 0;
}

const QImage* ImageReduction::get(const QImage& source, double scale, const QRect& changed,
                                  bool changed_known) {
    // At a scale of 10 the bound is 6.67, so the factor becomes 4 and leaves 2.5 reduced pixels
    // per widget pixel.
    int f = 1;
    while (f * 2 <= scale / 1.5) f *= 2;
    if (scale < MIN_SCALE || f < 2 || source.isNull() || source.depth() != 32) {
        reset();
        return nullptr;
    }
    // Rounded up, so a partial block at the edge gets a cell of its own: 10 pixels at a factor of
    // 4 make 3 cells.
    const QSize size((source.width() + f - 1) / f, (source.height() + f - 1) / f);
    const qint64 key = source.cacheKey();
    QRect cells;
    if (f != factor_ || image_.size() != size || (key != key_ && !changed_known)) {
        // Premultiplied averages stay premultiplied; an opaque source stays opaque.
        const QImage::Format format =
            source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        image_ = QImage(size, format);
        if (image_.isNull()) {
            reset();
            return nullptr;
        }
        factor_ = f;
        cells = image_.rect();
    } else if (key != key_) {
        // Source pixels become cells through the inclusive corners: columns 5 to 9 at a factor of
        // 4 touch cells 1 and 2. An empty area leaves the image as it is, but the new key is still
        // taken over below.
        const QRect c = changed.intersected(source.rect());
        if (!c.isEmpty())
            cells = QRect(QPoint(c.left() / f, c.top() / f), QPoint(c.right() / f, c.bottom() / f));
    }
    if (!cells.isEmpty()) {
        // The box average needs the pixels as they are stored: premultiplied or opaque.
        const bool direct =
            source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_RGB32;
        if (direct)
            reduce_blocks(source, image_, f, cells);
        else
            reduce_blocks(source.convertToFormat(QImage::Format_ARGB32_Premultiplied), image_, f, cells);
    }
    key_ = key;
    // Points at the member, so the caller must be done with it before the next get() or reset().
    return &image_;
}

}  // namespace brelvik
