#include "ui/gl/staging_texture.h"

#include <algorithm>
#include <cstdint>

namespace brelvik {

QImage staging_texture_pixels(const QImage& image, int max_size) {
    QImage px = image.convertToFormat(QImage::Format_RGBA8888);
    if (max_size > 0 && (px.width() > max_size || px.height() > max_size))
        px = px.scaled(std::min(px.width(), max_size), std::min(px.height(), max_size), Qt::KeepAspectRatio,
                       Qt::SmoothTransformation);
    px = std::move(px).mirrored(false, true);
    for (int y = 0; y < px.height(); ++y) {
        uint8_t* row = px.scanLine(y);
        for (int x = 0; x < px.width(); ++x) {
            uint8_t* t = row + 4 * x;
            if (t[0] < DARK_TEXEL_LIMIT && t[1] < DARK_TEXEL_LIMIT && t[2] < DARK_TEXEL_LIMIT) {
                t[0] = t[1] = t[2] = DARK_TEXEL_GREY;
                t[3] = 255;
            }
        }
    }
    return px;
}

}  // namespace brelvik
