#pragma once
// Lanczos resampling (a = 3) of QImages through our own separable filter, read straight from the
// QImage's memory on the worker threads, in both directions.
#include "core/image/image_limits.h"

#include <QImage>

namespace brelvik {

// Resizes to width x height. Colour with alpha is premultiplied around the filter, so transparent
// pixels lend no colour to their neighbours. The result has the input's format. Throws ImageError.
QImage resize_lanczos(const QImage& image, int width, int height);

// Resizes the image as if it lay at (x, y) on a canvas_w x canvas_h canvas of zero pixels
// (black, or transparent with alpha), without building that canvas.
QImage resize_placed_lanczos(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                             int height);

// An opaque image laid at (x, y) on a transparent canvas and resized with it: the result has
// alpha, transparent where only the canvas was, and lends no black to the image's edges.
QImage resize_placed_on_transparent(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                                    int height);

}  // namespace brelvik
