/*
 * Encodes interleaved 8-bit samples to PNG in memory and decodes the bytes with Qt's reader, so a
 * mistake in the encoder is not hidden by a matching one in a decoder of its own. The round trip
 * crosses image shapes and channel counts with the filters and several worker counts. Two smaller
 * tests cover the division of premultiplied colour and the refusal of bad dimensions.
 */
#include "core/image/png_writer.h"

#include "core/base/parallel.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <vector>

using namespace brelvik;

namespace {

// Noise with flat runs, so that every filter and match length turns up.
std::vector<std::uint8_t> pixels(int w, int h, int channels) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w) * h * channels);
    std::uint32_t s = 12345;
    for (size_t i = 0; i < p.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run; the top
        // byte is taken below because the low bits of such a generator repeat quickly.
        s = s * 1103515245u + 12345u;
        // Of each 291 bytes the first 97 are noise and the other 194 are flat, with a flat value
        // that steps up every 1013 bytes.
        p[i] = (i / 97) % 3 ? static_cast<std::uint8_t>(i / 1013) : static_cast<std::uint8_t>(s >> 24);
    }
    return p;
}

QImage decode(const QByteArray& png) {
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

}  // namespace

TEST(PngWriter, RoundTripsEveryLayoutFilterAndStripCount) {
    struct Case {
        int w, h, channels;
        int threads;
    };
    // 700 x 1500 RGBA is about 4 MB of rows: several strips, compressed on several threads.
    const Case cases[] = {{1, 1, 1, 1}, {33, 7, 2, 1}, {700, 1500, 4, 4}, {513, 900, 3, 3}, {64, 3000, 1, 2}};
    // Indexed by channel count: PNG numbers grey 0, grey with alpha 4, RGB 2 and RGBA 6. Entry 0
    // only fills the gap.
    const int colour_type[5] = {0, 0, 4, 2, 6};
    for (const Case& c : cases) {
        set_worker_threads(c.threads);
        const std::vector<std::uint8_t> src = pixels(c.w, c.h, c.channels);
        for (PngFilter f : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average,
                            PngFilter::Paeth, PngFilter::Adaptive}) {
            const QByteArray png =
                encode_png_memory(src.data(), c.w, c.h, c.channels, c.w * c.channels, false, {6, f});
            // The colour type is byte 25: signature 8, chunk length 4, chunk name 4, width 4,
            // height 4 and bit depth 1 come before it.
            ASSERT_EQ(static_cast<unsigned char>(png[25]), colour_type[c.channels]);
            const QImage back = decode(png).convertToFormat(QImage::Format_RGBA8888);
            ASSERT_EQ(back.size(), QSize(c.w, c.h)) << c.w << "x" << c.h << " filter " << static_cast<int>(f);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const std::uint8_t* p = &src[(static_cast<size_t>(y) * c.w + x) * c.channels];
                    const uchar* q = back.constScanLine(y) + 4 * x;
                    const int grey_like = c.channels <= 2;
                    ASSERT_EQ(q[0], p[0]) << x << "," << y;
                    ASSERT_EQ(q[1], grey_like ? p[0] : p[1]) << x << "," << y;
                    ASSERT_EQ(q[3], c.channels == 2 ? p[1] : c.channels == 4 ? p[3] : 255) << x << "," << y;
                }
        }
    }
    set_worker_threads(0);
}

TEST(PngWriter, PremultipliedColourIsDividedByAlpha) {
    // (r, g, b, a) premultiplied, with the stored values expected.
    const std::uint8_t src[] = {128, 64, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30, 40};
    // Division rounds to nearest with halves up: 64 * 255 / 128 = 127.5 gives 128, and 30 * 255 /
    // 40 = 191.25 gives 191. Alpha 0 gives zeros instead of a division by zero.
    const QByteArray png = encode_png_memory(src, 4, 1, 4, 16, true, {1, PngFilter::Up});
    const QImage back = decode(png).convertToFormat(QImage::Format_RGBA8888);
    const uchar* q = back.constScanLine(0);
    const std::vector<int> got(q, q + 16);
    EXPECT_EQ(got, (std::vector<int>{255, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255, 64, 128, 191, 40}));
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
    const std::uint8_t px[4] = {};
    EXPECT_THROW(encode_png_memory(px, 0, 1, 1, 1, false, {}), std::runtime_error);
    EXPECT_THROW(encode_png_memory(px, 1, 1, 5, 5, false, {}), std::runtime_error);
}
