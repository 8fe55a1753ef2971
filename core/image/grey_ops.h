#pragma once
// Grey images the way written masks make them: BT.601 luma by our own code (Qt's grey conversion
// gives other values) and the per-pixel combining loops on Grayscale8 canvases.
#include "core/image/image_limits.h"

#include <QImage>

namespace brelvik {

// BT.601 luma (0.299 R + 0.587 G + 0.114 B, in 16-bit fixed point) of the image laid over opaque
// black, as Grayscale8. A Grayscale8 input is returned as it is.
QImage luma_grey(const QImage& image);
inline int luma601(int r, int g, int b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }

// How a grey layer combines with a canvas.
enum class GreyCombine { Maximum, Multiply, AlphaOver };

// Grey combining on Grayscale8 canvases; `layer` lies at (x, y) and is clipped to the canvas.
// Throws ImageError when the canvas is not Grayscale8.
void grey_max(QImage& canvas, const QImage& layer, int x = 0, int y = 0);
// a x b / 255; canvas pixels outside the layer count as multiplied by black.
void grey_multiply(QImage& canvas, const QImage& layer, int x = 0, int y = 0);
// The layer's BT.601 grey over the canvas through the layer's alpha.
void grey_alpha_over(QImage& canvas, const QImage& layer, int x = 0, int y = 0);

}  // namespace brelvik
