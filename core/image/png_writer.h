#pragma once
// Our own PNG encoder: 8-bit grey, grey with alpha, RGB and RGBA, compressed in horizontal strips
// on the engine's worker threads. Each strip is its own run of deflate blocks ending on a byte
// boundary, so the strips join into one valid zlib stream (the checksums are combined); readers
// see an ordinary PNG.
#include <QByteArray>

#include <cstdint>
#include <functional>

namespace brelvik {

enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

struct PngOptions {
    int level = 6;  // zlib 0..9
    PngFilter filter = PngFilter::Adaptive;
};

// Rows of an image to encode: `fetch(y, out)` fills `out` with row y as packed 8-bit channels
// (`channels` a pixel: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA, alpha not premultiplied). It is
// called from several threads at once, for different rows.
struct PngRows {
    int width = 0, height = 0, channels = 0;
    std::function<void(int y, std::uint8_t* out)> fetch;
};

// Throws std::runtime_error for an empty image, a bad channel count or a compression failure.
QByteArray encode_png_rows(const PngRows& rows, const PngOptions& options);

// Packed rows `stride` bytes apart; with `premultiplied` the colour is divided by the alpha
// (the renderer's pixmaps with alpha are premultiplied).
QByteArray encode_png_memory(const std::uint8_t* pixels, int width, int height, int channels,
                             std::ptrdiff_t stride, bool premultiplied, const PngOptions& options);

}  // namespace brelvik
