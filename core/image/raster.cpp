/*
 * Moves 8-bit pixels from a renderer's buffer to their users: a QImage, a grey canvas or PNG
 * bytes. A Raster comes out of allocate with padded rows, and the other functions step through it
 * by its stride. The buffer has shared ownership, so an image made over it stays valid after the
 * Raster is gone.
 */
#include "core/image/raster.h"

#include "core/base/parallel.h"
#include "core/image/grey_ops.h"
#include "core/image/png_io.h"
#include "core/image/png_writer.h"

#include <algorithm>
#include <new>

namespace brelvik {

Raster Raster::allocate(int width, int height, int channels) {
    Raster r;
    r.width = width;
    r.height = height;
    r.channels = channels;
    // Rounds a row up to a multiple of four bytes: 5 RGB pixels take 15 bytes, and (15 + 3) / 4 *
    // 4 gives 16.
    r.stride = (static_cast<qsizetype>(width) * channels + 3) / 4 * 4;
    const auto bytes = static_cast<size_t>(r.stride) * static_cast<size_t>(std::max(height, 0));
    // At least one byte is allocated, so data is set even for a height of zero or less; empty()
    // still reports such a raster by its size.
    r.data = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::max<size_t>(bytes, 1)]);
    return r;
}

QImage raster_image(const Raster& raster) {
    if (raster.empty()) return {};
    if (raster.channels == 2) {
        QImage img(raster.width, raster.height, QImage::Format_ARGB32_Premultiplied);
        if (img.isNull()) throw std::bad_alloc();
        for (int y = 0; y < raster.height; ++y) {
            const std::uint8_t* s = raster.row(y);
            auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
            // The grey is already multiplied by its alpha, so it goes into the three colour
            // channels unchanged.
            for (int x = 0; x < raster.width; ++x) d[x] = qRgba(s[2 * x], s[2 * x], s[2 * x], s[2 * x + 1]);
        }
        return img;
    }
    const QImage::Format format = raster.channels == 1   ? QImage::Format_Grayscale8
                                  : raster.channels == 3 ? QImage::Format_RGB888
                                                         : QImage::Format_RGBA8888_Premultiplied;
    // The image keeps the memory alive through its own copy of the owner.
    auto* keep = new std::shared_ptr<std::uint8_t[]>(raster.data);
    return QImage(
        raster.data.get(), raster.width, raster.height, raster.stride, format,
        [](void* p) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(p); }, keep);
}

void combine_raster_grey(QImage& canvas, const Raster& raster, GreyCombine mode) {
    if (canvas.format() != QImage::Format_Grayscale8 || canvas.size() != QSize(raster.width, raster.height) ||
        mode == GreyCombine::AlphaOver)
        throw ImageError("internal: a render combines only into a grey canvas of its size");
    const int rows_per_task = 64;
    const bool multiply = mode == GreyCombine::Multiply;
    // Rounded up so that a short last group gets its own task: 130 rows make 3 tasks, of 64, 64
    // and 2 rows.
    parallel_for((raster.height + rows_per_task - 1) / rows_per_task, [&](int t) {
        for (int y = t * rows_per_task, end = std::min(raster.height, y + rows_per_task); y < end; ++y) {
            const std::uint8_t* s = raster.row(y);
            uchar* d = canvas.scanLine(y);
            const int n = raster.channels;
            for (int x = 0; x < raster.width; ++x, s += n) {
                // Premultiplied colour is what remains over black, so the alpha byte is not needed
                // here.
                const int g = n <= 2 ? s[0] : luma601(s[0], s[1], s[2]);
                // In a product, 255 leaves the canvas as it is; 200 with 128 gives 25600 / 255 =
                // 100, rounded down.
                d[x] = static_cast<uchar>(multiply ? d[x] * g / 255 : std::max<int>(d[x], g));
            }
        }
    });
}

QByteArray encode_raster_png(const Raster& raster, PngSpeed speed) {
    if (raster.empty()) throw ImageError("cannot write an empty image");
    try {
        return encode_png_memory(raster.data.get(), raster.width, raster.height, raster.channels,
                                 raster.stride, raster.alpha(), png_options(speed));
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, so that running out of memory is not reported
        // as an encoding error.
        throw;
    } catch (const std::exception& e) {
        throw ImageError(std::string("encoding PNG: ") + e.what());
    }
}

}  // namespace brelvik
