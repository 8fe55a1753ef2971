#include "core/image/lanczos_resize.h"

#include "lanczos_filter.h"
#include "pixel_layout.h"
#include "resample.h"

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

void generate_rows(const Placed& p, VipsRegion* region) {
    const VipsRect& r = region->valid;
    const int sw = p.src.width(), sh = p.src.height(), bands = p.bands;
    for (int row = r.top; row < VIPS_RECT_BOTTOM(&r); ++row) {
        auto* d = reinterpret_cast<float*>(VIPS_REGION_ADDR(region, r.left, row));
        std::fill(d, d + static_cast<size_t>(r.width) * bands, 0.0f);
        const int sy = row - p.y;
        if (sy < 0 || sy >= sh) continue;
        const int x0 = std::max(r.left, p.x), x1 = std::min(VIPS_RECT_RIGHT(&r), p.x + sw);
        if (x0 >= x1) continue;
        const uchar* s = p.src.constScanLine(sy) + static_cast<size_t>(x0 - p.x) * p.step;
        float* c = d + static_cast<size_t>(x0 - r.left) * bands;
        const int n = x1 - x0;
        if (p.layout == Layout::Grey) {
            for (int i = 0; i < n; ++i) c[i] = s[i];
        } else if (p.layout == Layout::Opaque) {
            for (int i = 0; i < n; ++i, c += 3, s += p.step) {
                c[0] = s[0];
                c[1] = s[1];
                c[2] = s[2];
            }
        } else if (p.opaque_in_transparent) {
            for (int i = 0; i < n; ++i, c += 4, s += p.step) {
                c[0] = s[0];
                c[1] = s[1];
                c[2] = s[2];
                c[3] = 255.0f;
            }
        } else {
            for (int i = 0; i < n; ++i, c += 4, s += p.step) {
                const float a = s[3] * (1.0f / 255.0f);
                c[0] = a * s[0];
                c[1] = a * s[1];
                c[2] = a * s[2];
                c[3] = s[3];
            }
        }
    }
}

// A lazy libvips float image of the whole canvas, zero outside the image, made from the QImage's
// memory a region at a time as the library asks for it; colour with alpha is premultiplied here.
// Float, not 8 bits: the library's 8-bit path rounds its weights, which shifts flat areas at large
// factors and sharp edges by several levels. The libvips image owns its copy of `Placed`.
Img placed_canvas(const Placed& placed, int canvas_w, int canvas_h) {
    ensure_vips();
    Img out(vips_image_new());
    vips_image_init_fields(out.get(), canvas_w, canvas_h, placed.bands, VIPS_FORMAT_FLOAT, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_MULTIBAND, 1.0, 1.0);
    // Small tiles: measured faster than strips for the library's reductions.
    if (vips_image_pipelinev(out.get(), VIPS_DEMAND_STYLE_SMALLTILE, nullptr)) vips_fail("preparing image");
    auto* owned = new Placed(placed);
    g_signal_connect(out.get(), "close",
                     G_CALLBACK(+[](VipsImage*, gpointer p) { delete static_cast<Placed*>(p); }), owned);
    auto generate = [](VipsRegion* region, void*, void* a, void*, gboolean*) {
        generate_rows(*static_cast<const Placed*>(a), region);
        return 0;
    };
    if (vips_image_generate(out.get(), nullptr, generate, nullptr, owned, nullptr))
        vips_fail("preparing image");
    return out;
}

// The output pixels along one axis that an image at [at, at + size) on a canvas of `canvas` pixels
// can reach when shrunk to `out`; all others stay zero. Generous: twice the kernel's support, for
// a shrink taken in steps.
std::pair<int, int> reach(int canvas, int out, int at, int size) {
    const double f = static_cast<double>(canvas) / out;
    const double margin = 6.0 * f + 2.0;
    const int lo = std::max(0, static_cast<int>(std::floor((at - margin) / f)) - 1);
    const int hi = std::min(out, static_cast<int>(std::ceil((at + size + margin) / f)) + 1);
    return {lo, std::max(lo, hi)};
}

// Our own filter straight from the QImage's memory: each source row under a vertical tap is added
// to the float row, converted (and premultiplied) as it is read.
void enlarge_from_memory(const Placed& p, int canvas_w, int canvas_h, int width, int height,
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
    lanczos_enlarge(s, width, height, sink);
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
    if (width >= canvas_w && height >= canvas_h) {
        enlarge_from_memory(p, canvas_w, canvas_h, width, height,
                            [&](int o, const float* acc) { write_row(o, 0, width, acc); });
    } else if (width > canvas_w || height > canvas_h) {
        // Shrinking along one axis and growing along the other: libvips, then our own filter.
        resample(placed_canvas(p, canvas_w, canvas_h), width, height,
                 [&](int o, const float* acc) { write_row(o, 0, width, acc); });
    } else {
        // Only the output pixels the image can reach are computed; the rest is the zero canvas.
        if (layout == Layout::Opaque)
            out.fill(Qt::black);
        else
            out.fill(0u);
        const std::pair<int, int> across = reach(canvas_w, width, p.x, p.src.width());
        const std::pair<int, int> down = reach(canvas_h, height, p.y, p.src.height());
        const int x0 = across.first, x1 = across.second, y0 = down.first, y1 = down.second;
        if (x0 < x1 && y0 < y1) {
            const Img small = shrink_lanczos(placed_canvas(p, canvas_w, canvas_h), width, height);
            const Img area = run("resizing", [&](VipsImage** o) {
                return vips_extract_area(small.get(), o, x0, y0, x1 - x0, y1 - y0, nullptr);
            });
            for_each_tile_row(area, [&](int row, int x, int n, const void* px) {
                write_row(y0 + row, x0 + x, n, static_cast<const float*>(px));
            });
        }
    }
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
