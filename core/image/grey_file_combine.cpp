/*
 * Blends a picture file into an 8-bit grey canvas in place, reading it lazily through libvips.
 * combine_grey_file checks the header, asks fit_in for the centred rectangle and then takes one of
 * two paths: byte rows that already have the fitted size go straight to combine, while others pass
 * through a float pipeline and resample first. Both paths write through one raw pointer into the
 * canvas, each output row once. Multiply needs a last pass, after the rows are done, that blackens
 * the canvas outside the rectangle.
 */
#include "core/image/grey_file_combine.h"

#include "pixel_layout.h"
#include "resample.h"

#include <QFile>
#include <QRect>

#include <algorithm>
#include <cstring>
#include <string>

namespace brelvik {

namespace {

// The placed rectangle of a file fitted into the canvas keeping its aspect ratio, the written
// masks' way: the full width when the file is relatively wider, else the full height.
QRect fit_in(int w, int h, int cw, int ch) {
    // A 400 x 100 file on a 1000 x 1000 canvas has r = 4, above the canvas's 1, so it becomes 1000
    // x 250 at (0, 375). Sizes are cut down to whole pixels, and the max keeps a very thin file at
    // least one pixel thick.
    const double r = static_cast<double>(w) / h;
    int fw, fh;
    if (r > static_cast<double>(cw) / ch) {
        fw = cw;
        fh = std::max(1, static_cast<int>(cw / r));
    } else {
        fh = ch;
        fw = std::max(1, static_cast<int>(ch * r));
    }
    return QRect((cw - fw) / 2, (ch - fh) / 2, fw, fh);
}

// Blends one pixel in integers. Maximum and Multiply read only luma_over_black, AlphaOver only the
// two values after it, so a caller may pass fillers for what its mode ignores. For AlphaOver the
// product stays scaled by 255 so that rounding happens once: d = 100, luma 200 and alpha 128 give
// (25600 + 12700 + 127) / 255 = 150.
inline std::uint8_t combine(GreyCombine mode, std::uint8_t d, int luma_over_black, int premul_luma_x255,
                            int alpha) {
    switch (mode) {
        case GreyCombine::Maximum:
            return static_cast<std::uint8_t>(std::max<int>(d, luma_over_black));
        case GreyCombine::Multiply:
            return static_cast<std::uint8_t>(d * luma_over_black / 255);
        case GreyCombine::AlphaOver:
            return static_cast<std::uint8_t>(
                std::min(255, (premul_luma_x255 + d * (255 - alpha) + 127) / 255));
    }
    return d;
}

}  // namespace

void combine_grey_file(QImage& canvas, const QString& path, GreyCombine mode) {
    ensure_vips();
    require_grey(canvas, "the canvas");
    const QByteArray name = QFile::encodeName(path);
    // Pixels are decoded when rows are pulled, so the checks below come before the main decoding
    // work. Sequential access allows one pass from top to bottom, and both paths keep to it.
    Img file(vips_image_new_from_file(name.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!file.get()) vips_fail(("cannot read image " + path.toStdString()).c_str());
    const std::int64_t pixels = static_cast<std::int64_t>(file.width()) * file.height();
    if (pixels > IMAGE_PIXEL_LIMIT)
        throw ImageError("image " + path.toStdString() + " has " + std::to_string(pixels) +
                         " pixels, more than the limit of " + std::to_string(IMAGE_PIXEL_LIMIT));
    const int bands = file.bands();
    if (bands < 1 || bands > 4)
        throw ImageError("image " + path.toStdString() + " has an unsupported band count");
    const VipsBandFormat fmt = file.get()->BandFmt;
    if (fmt != VIPS_FORMAT_UCHAR && fmt != VIPS_FORMAT_USHORT)
        throw ImageError("image " + path.toStdString() + " has an unsupported pixel format");
    const bool has_alpha = bands == 2 || bands == 4;
    const int cw = canvas.width(), ch = canvas.height();
    const QRect fit = fit_in(file.width(), file.height(), cw, ch);
    const int ox = fit.x(), oy = fit.y(), fw = fit.width(), fh = fit.height();
    // Taken once here: bits() detaches a shared QImage, and the row callbacks, which may run on
    // other threads, then need only this pointer.
    uchar* bits = canvas.bits();
    const qsizetype bpl = canvas.bytesPerLine();

    if (fmt == VIPS_FORMAT_UCHAR && fw == file.width() && fh == file.height()) {
        // The usual case, a render of the canvas's size: the decoded rows go straight into our
        // loops, with no float stages whose per-thread buffers would cost more than the canvas.
        stream_byte_rows(file, [&](int row, const std::uint8_t* px) {
            uchar* d = bits + (row + oy) * bpl + ox;
            for (int i = 0; i < fw; ++i, px += bands) {
                const int l = bands >= 3 ? luma601(px[0], px[1], px[2]) : px[0];
                const int a = has_alpha ? px[bands - 1] : 255;
                const int lp = l * a;
                d[i] = combine(mode, d[i], (lp + 127) / 255, lp, a);
            }
        });
    } else {
        Img f = to_float(file);
        // Dividing by 257 maps the 16-bit range onto the byte range exactly: 65535 / 257 = 255.
        if (fmt == VIPS_FORMAT_USHORT)
            f = run("scaling 16-bit image",
                    [&](VipsImage** o) { return vips_linear1(f.get(), o, 1.0 / 257.0, 0.0, nullptr); });
        Img luma;
        if (bands >= 3) {
            Img rgb = run("reading colour",
                          [&](VipsImage** o) { return vips_extract_band(f.get(), o, 0, "n", 3, nullptr); });
            // The same weights as luma601, as a single matrix row, so that three bands become one.
            Img m(vips_image_new_matrixv(3, 1, 19595.0 / 65536, 38470.0 / 65536, 7471.0 / 65536));
            if (!m.get()) vips_fail("building the grey matrix");
            luma = run("reducing to grey",
                       [&](VipsImage** o) { return vips_recomb(rgb.get(), o, m.get(), nullptr); });
        } else {
            luma =
                run("reading grey", [&](VipsImage** o) { return vips_extract_band(f.get(), o, 0, nullptr); });
        }
        Img alpha;
        if (has_alpha) {
            alpha = run("reading alpha",
                        [&](VipsImage** o) { return vips_extract_band(f.get(), o, bands - 1, nullptr); });
            // Over black: the grey counts by its alpha.
            Img prod = run("laying over black",
                           [&](VipsImage** o) { return vips_multiply(luma.get(), alpha.get(), o, nullptr); });
            luma = run("laying over black",
                       [&](VipsImage** o) { return vips_linear1(prod.get(), o, 1.0 / 255.0, 0.0, nullptr); });
        }
        Img src;
        if (mode == GreyCombine::AlphaOver) {
            // Grey times 0 plus 255 gives a constant band of the right size, so the join below has
            // its two bands in either case.
            if (!has_alpha)
                alpha = run("opaque alpha",
                            [&](VipsImage** o) { return vips_linear1(luma.get(), o, 0.0, 255.0, nullptr); });
            VipsImage* pair[2] = {luma.get(), alpha.get()};
            src = run("joining bands", [&](VipsImage** o) { return vips_bandjoin(pair, o, 2, nullptr); });
        } else {
            src = std::move(luma);
        }
        resample(std::move(src), fw, fh, [&](int row, const float* px) {
            uchar* d = bits + (row + oy) * bpl + ox;
            for (int i = 0; i < fw; ++i) {
                if (mode == GreyCombine::AlphaOver) {
                    // Lanczos overshoots near hard edges, so alpha is clamped before it weighs the
                    // canvas. The luma was multiplied by alpha above and is added as it is.
                    const float a = std::clamp(px[2 * i + 1], 0.0f, 255.0f);
                    d[i] = to_byte(px[2 * i] + d[i] * (255.0f - a) / 255.0f);
                } else {
                    d[i] = combine(mode, d[i], to_byte(px[i]), 0, 255);
                }
            }
        });
    }
    if (mode == GreyCombine::Multiply && (fw != cw || fh != ch)) {
        // The fitted layer lies on black, and black multiplies the canvas away.
        for (int y = 0; y < ch; ++y) {
            uchar* d = bits + y * bpl;
            if (y < oy || y >= oy + fh)
                std::memset(d, 0, static_cast<size_t>(cw));
            else {
                std::memset(d, 0, static_cast<size_t>(ox));
                std::memset(d + ox + fw, 0, static_cast<size_t>(cw - ox - fw));
            }
        }
    }
}

}  // namespace brelvik
