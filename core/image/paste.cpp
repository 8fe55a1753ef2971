/*
 * Copies the part of one image that falls on another, row by row, after bringing both to one pixel
 * format.
 */
#include "core/image/paste.h"

#include "pixel_layout.h"

#include <QRect>

#include <cstring>

namespace brelvik {

void paste(QImage& target, const QImage& source, int x, int y) {
    if (target.isNull() || source.isNull()) return;
    const QImage s = source.format() == target.format() ? source : source.convertToFormat(target.format());
    const int bpp = target.depth() / 8;
    if (bpp < 1) throw ImageError("cannot paste into an image of less than 8 bits a pixel");
    const QRect r = overlap(target, s, x, y);
    // The clipped area is in target coordinates, so a source placed at x = -3 is read from its
    // column 3.
    for (int row = r.top(); row <= r.bottom(); ++row)
        std::memcpy(target.scanLine(row) + static_cast<size_t>(r.left()) * bpp,
                    s.constScanLine(row - y) + static_cast<size_t>(r.left() - x) * bpp,
                    static_cast<size_t>(r.width()) * bpp);
}

}  // namespace brelvik
