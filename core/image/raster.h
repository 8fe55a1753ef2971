#pragma once
// Pixels as the renderer makes them: 8-bit channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA), colour
// premultiplied by alpha where there is alpha, rows `stride` bytes apart. Rows are padded to four
// bytes, so a QImage can use the same memory.
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <memory>

namespace brelvik {

// Declared here so that the many headers holding a Raster do not pull in the pixel operations:
// grey_ops.h and png_io.h define them.
enum class GreyCombine;
enum class PngSpeed;

struct Raster {
    int width = 0, height = 0, channels = 0;
    qsizetype stride = 0;
    std::shared_ptr<std::uint8_t[]> data;

    // Uninitialised pixels. Throws std::bad_alloc.
    static Raster allocate(int width, int height, int channels);
    bool empty() const { return !data || width < 1 || height < 1; }
    bool alpha() const { return channels == 2 || channels == 4; }
    std::uint8_t* row(int y) const { return data.get() + static_cast<qsizetype>(y) * stride; }
};

// A QImage sharing the raster's memory: Grayscale8, RGB888 or RGBA8888_Premultiplied; grey with
// alpha, which QImage cannot hold, becomes a premultiplied ARGB copy.
QImage raster_image(const Raster& raster);

// The raster laid over black and reduced to BT.601 grey, combined into a Grayscale8 canvas of its
// size by the per-pixel maximum or product (Maximum or Multiply), rows on the worker threads.
void combine_raster_grey(QImage& canvas, const Raster& raster, GreyCombine mode);

// PNG with the colour model of the raster (alpha divided out).
QByteArray encode_raster_png(const Raster& raster, PngSpeed speed);

}  // namespace brelvik
