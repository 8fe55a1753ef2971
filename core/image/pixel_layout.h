#pragma once
// Private to the image module: the pixel layouts its loops work in, and the byte conversions.
#include "core/image/image_limits.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brelvik {

enum class Layout { Grey, Opaque, Alpha };

// The working form of an image and its layout: Grayscale8 as it is; with alpha RGBA8888; opaque
// RGB888 (as renders come, three bytes a pixel) or else RGBX8888.
QImage working_form(const QImage& image, Layout& layout);

inline std::uint8_t to_byte(float v) {
    const float r = std::floor(v + 0.5f);
    return static_cast<std::uint8_t>(r <= 0.0f ? 0 : r >= 255.0f ? 255 : r);
}

// The overlap of a layer at (x, y) with the canvas, in canvas coordinates. In 64 bits: a layer
// placed far outside must not wrap around into the canvas.
inline QRect overlap(const QImage& canvas, const QImage& layer, int x, int y) {
    const qint64 left = std::max<qint64>(x, 0), top = std::max<qint64>(y, 0);
    const qint64 right = std::min<qint64>(qint64(x) + layer.width(), canvas.width());
    const qint64 bottom = std::min<qint64>(qint64(y) + layer.height(), canvas.height());
    if (right <= left || bottom <= top) return {};
    return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
}

// Throws ImageError unless the image is Grayscale8; `what` names it in the message.
void require_grey(const QImage& img, const char* what);

}  // namespace brelvik
