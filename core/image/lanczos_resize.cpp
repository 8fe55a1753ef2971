#include "core/image/lanczos_resize.h"

#include "lanczos_filter.h"
#include "pixel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace brelvik {
namespace {

// How the pixels of the working form become the filter's float bands: Grey one, Opaque three,
// Alpha four with the colour premultiplied; an opaque image on a transparent canvas is filtered
// as one with alpha, all of it opaque.
struct Placed {
    QImage src;  // the working form
    Layout layout;
    bool opaque_in_transparent;
    int step;   // bytes a pixel in the source
    int bands;  // floats a pixel in the filter
    int x, y;   // where the image lies on the canvas
};

// Our own filter straight from the QImage's memory: each source row under a vertical tap is added
// to the float row, converted (and premultiplied) as it is read.
void resample_from_memory(const Placed& p, int canvas_w, int canvas_h, int width, int height,
                          const FilteredRow& sink) {
    FilterSource s;
    s.width = p.src.width();
    s.height = p.src.height();
    s.bands = p.bands;
    s.x = p.x;
    s.y = p.y;
    s.canvas_w = canvas_w;
    s.canvas_h = canvas_h;
    const int sw = s.width, step = p.step;
    s.add_row = [&p, sw, step](float* column, int sy, float wk) {
        const uchar* __restrict row = p.src.constScanLine(sy);
        float* __restrict c = column;
        if (p.layout == Layout::Grey) {
            for (int i = 0; i < sw; ++i) c[i] += wk * row[i];
        } else if (p.layout == Layout::Opaque) {
            for (int i = 0; i < sw; ++i, c += 3, row += step) {
                c[0] += wk * row[0];
                c[1] += wk * row[1];
                c[2] += wk * row[2];
            }
        } else if (p.opaque_in_transparent) {
            for (int i = 0; i < sw; ++i, c += 4, row += step) {
                c[0] += wk * row[0];
                c[1] += wk * row[1];
                c[2] += wk * row[2];
                c[3] += wk * 255.0f;
            }
        } else {
            for (int i = 0; i < sw; ++i, c += 4, row += step) {
                const float wa = wk * row[3] * (1.0f / 255.0f);
                c[0] += wa * row[0];
                c[1] += wa * row[1];
                c[2] += wa * row[2];
                c[3] += wk * row[3];
            }
        }
    };
    lanczos_resample(s, width, height, sink);
}

QImage resize_from(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width, int height,
                   bool placed, bool transparent_surround = false) {
    raise_image_allocation_limit();
    if (image.isNull() || width < 1 || height < 1) throw ImageError("cannot resize an empty image");
    Layout source_layout;
    Placed p;
    p.src = working_form(image, source_layout);
    if (!placed) {
        canvas_w = p.src.width();
        canvas_h = p.src.height();
        x = y = 0;
    }
    p.x = x;
    p.y = y;
    p.step = p.src.depth() / 8;
    p.opaque_in_transparent = transparent_surround && source_layout == Layout::Opaque;
    p.layout = p.opaque_in_transparent ? Layout::Alpha : source_layout;
    p.bands = p.layout == Layout::Grey ? 1 : p.layout == Layout::Opaque ? 3 : 4;
    const Layout layout = p.layout;

    QImage out(width, height,
               layout == Layout::Grey     ? QImage::Format_Grayscale8
               : layout == Layout::Opaque ? QImage::Format_RGBX8888
                                          : QImage::Format_RGBA8888);
    if (out.isNull()) throw ImageError("not enough memory for a resized image");
    uchar* const bits =
        out.bits();  // once, here: scanLine() from the filter's threads would check for sharing
    const qsizetype bpl = out.bytesPerLine();
    // Float pixels (premultiplied with alpha) from x0 on, n of them, into output row o.
    auto write_row = [bits, bpl, layout, bands = p.bands](int o, int x0, int n, const float* acc) {
        uchar* d = bits + o * bpl;
        for (int i = x0, end = x0 + n; i < end; ++i, acc += bands) {
            if (layout == Layout::Grey) {
                d[i] = to_byte(acc[0]);
            } else if (layout == Layout::Opaque) {
                d[4 * i] = to_byte(acc[0]);
                d[4 * i + 1] = to_byte(acc[1]);
                d[4 * i + 2] = to_byte(acc[2]);
                d[4 * i + 3] = 255;
            } else {
                uchar* px = d + 4 * i;
                const std::uint8_t alpha = to_byte(acc[3]);
                if (alpha == 0) {
                    px[0] = px[1] = px[2] = px[3] = 0;
                    continue;
                }
                const float inv = 255.0f / acc[3];
                px[0] = to_byte(acc[0] * inv);
                px[1] = to_byte(acc[1] * inv);
                px[2] = to_byte(acc[2] * inv);
                px[3] = alpha;
            }
        }
    };
    resample_from_memory(p, canvas_w, canvas_h, width, height,
                         [&](int o, const float* acc) { write_row(o, 0, width, acc); });
    if (p.opaque_in_transparent || out.format() == image.format()) return out;
    return out.convertToFormat(image.format());
}

}  // namespace

QImage resize_lanczos(const QImage& image, int width, int height) {
    return resize_from(image, 0, 0, 0, 0, width, height, false);
}

QImage resize_placed_lanczos(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                             int height) {
    if (canvas_w < 1 || canvas_h < 1) throw ImageError("cannot resize an empty image");
    return resize_from(image, canvas_w, canvas_h, x, y, width, height, true);
}

QImage resize_placed_on_transparent(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                                    int height) {
    if (canvas_w < 1 || canvas_h < 1) throw ImageError("cannot resize an empty image");
    return resize_from(image, canvas_w, canvas_h, x, y, width, height, true, true);
}

}  // namespace brelvik
