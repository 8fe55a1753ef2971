#include "core/image/exr_image.h"

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace brelvik {

bool has_exr_signature(std::string_view b) {
    return b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0x76 &&
           static_cast<unsigned char>(b[1]) == 0x2f && static_cast<unsigned char>(b[2]) == 0x31 &&
           static_cast<unsigned char>(b[3]) == 0x01;
}

bool is_exr_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return has_exr_signature(std::string_view(head.constData(), size_t(head.size())));
}

FloatImage read_exr_image(const QString& path, const ImageSizeLimits& limits) {
    const QByteArray name = QFile::encodeName(path);
    Imf::RgbaInputFile file(name.constData());
    const Imath::Box2i dw = file.dataWindow();
    const std::int64_t w = std::int64_t(dw.max.x) - dw.min.x + 1;
    const std::int64_t h = std::int64_t(dw.max.y) - dw.min.y + 1;
    check_image_size(w, h, limits);

    // One band of scanlines at a time keeps the half-float copy small next to the float image.
    FloatImage img;
    img.width = int(w);
    img.height = int(h);
    img.pixels.resize(size_t(w) * size_t(h) * 3);
    constexpr int BAND = 64;
    Imf::Array2D<Imf::Rgba> band(BAND, w);
    for (int top = 0; top < h; top += BAND) {
        const int rows = std::min<int>(BAND, int(h) - top);
        const int y0 = dw.min.y + top;
        // The frame buffer's origin is shifted so that file row y0 lands in the band's first row.
        Imf::Rgba* base = &band[0][0] - dw.min.x - std::ptrdiff_t(y0) * w;
        file.setFrameBuffer(base, 1, size_t(w));
        file.readPixels(y0, y0 + rows - 1);
        const bool grey = !(file.channels() & (Imf::WRITE_R | Imf::WRITE_G | Imf::WRITE_B)) ||
                          file.channels() == Imf::WRITE_Y || file.channels() == Imf::WRITE_YA;
        for (int r = 0; r < rows; ++r) {
            // EXR rows run top to bottom; the image is bottom row first.
            float* out = img.row(int(h) - 1 - (top + r));
            const Imf::Rgba* in = band[r];
            for (std::int64_t x = 0; x < w; ++x) {
                const float red = in[x].r, green = grey ? red : float(in[x].g),
                            blue = grey ? red : float(in[x].b);
                out[3 * x] = std::max(red, 0.0f);
                out[3 * x + 1] = std::max(green, 0.0f);
                out[3 * x + 2] = std::max(blue, 0.0f);
            }
        }
    }
    return img;
}

}  // namespace brelvik
