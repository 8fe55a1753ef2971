#pragma once
// Private to the image module: the pixel layouts its loops work in, and the byte conversions.
#include "core/image/image_limits.h"

#include <QImage>
#include <QRect>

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

// The overlap of a layer at (x, y) with the canvas, in canvas coordinates.
inline QRect overlap(const QImage& canvas, const QImage& layer, int x, int y) {
    return QRect(x, y, layer.width(), layer.height()).intersected(canvas.rect());
}

// Throws ImageError unless the image is Grayscale8; `what` names it in the message.
void require_grey(const QImage& img, const char* what);

}  // namespace brelvik
