// The Radiance reader on bytes built here and on real files, the loader's choice of reader and its
// texts, and the half-float form a texture is filled from.
#include "core/image/radiance_hdr.h"
#include "core/image/float_image.h"
#include "core/image/hdr_loader.h"

#include "support/test_env.h"

#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

using Pixel = std::array<uint8_t, 4>;

// The second eol in a row makes the blank line that ends the header; the resolution line follows
// it, and pixel bytes start right after that line's own eol.
std::string header(const std::string& resolution, const std::string& eol = "\n") {
    return "#?RADIANCE" + eol + "FORMAT=32-bit_rle_rgbe" + eol + eol + resolution + eol;
}

// Four bytes a pixel, red, green, blue and shared exponent, with no marker between scanlines.
// Old-style repeat markers are passed through here as ordinary pixels.
std::string flat(const std::vector<Pixel>& pixels) {
    std::string s;
    for (const Pixel& p : pixels) s.append(reinterpret_cast<const char*>(p.data()), 4);
    return s;
}

// One run-length scanline: each plane as one literal of at most 128 bytes at a time, except that
// a plane whose values are all equal is written as runs.
std::string rle_scanline(const std::vector<Pixel>& pixels, int declared_width = -1) {
    // Only the width written in the scanline's marker changes with declared_width; the planes
    // still hold pixels.size() values. That lets a test make the two disagree.
    const int w = declared_width < 0 ? int(pixels.size()) : declared_width;
    // The marker is 2, 2, then the width with its high byte first: 300 is written as 1, 44.
    std::string s{char(2), char(2), char(w >> 8), char(w & 0xff)};
    for (int c = 0; c < 4; ++c) {
        bool uniform = true;
        for (const Pixel& p : pixels) uniform = uniform && p[size_t(c)] == pixels[0][size_t(c)];
        size_t i = 0;
        while (i < pixels.size()) {
            // A count byte above 128 means a run of that many less 128, so a run stops at 127
            // (byte 255), while a literal may use 128 itself. A 300-pixel plane becomes runs of
            // 127, 127 and 46, or literals of 128, 128 and 44.
            const size_t n = std::min<size_t>(uniform ? 127 : 128, pixels.size() - i);
            if (uniform) {
                s += char(128 + n);
                s += char(pixels[0][size_t(c)]);
            } else {
                s += char(n);
                for (size_t k = 0; k < n; ++k) s += char(pixels[i + k][size_t(c)]);
            }
            i += n;
        }
    }
    return s;
}

struct Rgb {
    float r, g, b;
};

// With the default tolerance of 0 the match must be exact. That is fair for decoded values, since
// a byte times a power of two fits a float without rounding.
void expect_pixel(const FloatImage& img, int x, int y, Rgb want, float tol = 0.0f) {
    const float* p = img.at(x, y);
    EXPECT_NEAR(p[0], want.r, tol) << "at " << x << "," << y;
    EXPECT_NEAR(p[1], want.g, tol) << "at " << x << "," << y;
    EXPECT_NEAR(p[2], want.b, tol) << "at " << x << "," << y;
}

// Takes rows from up to but not including to, counted from the bottom of the picture as FloatImage
// stores them.
bool black_rows(const FloatImage& img, int from, int to) {
    for (int y = from; y < to; ++y)
        for (int i = 0; i < img.width * 3; ++i)
            if (img.row(y)[i] != 0.0f) return false;
    return true;
}

// The mean colour of a band of rows counted from the top of the picture.
Rgb band_mean(const FloatImage& img, int top_from, int top_to) {
    double s[3] = {0, 0, 0};
    for (int t = top_from; t < top_to; ++t) {
        // Row 0 is the bottom one, so t = 0 has to read row height - 1.
        const float* row = img.row(img.height - 1 - t);
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) s[c] += row[3 * x + c];
    }
    const double n = double(top_to - top_from) * img.width;
    return {float(s[0] / n), float(s[1] / n), float(s[2] / n)};
}

}  // namespace

TEST(RadianceReader, FlatScanlinesRunFromTheTopAndTheImageFromTheBottom) {
    // The first file scanline is red, the second blue; the image is bottom row first.
    const Pixel red{128, 0, 0, 129}, blue{0, 0, 128, 129};
    // Mantissa 128 with exponent 129 is 128 * 2^-7 = 1, so a swapped row or channel shows up as a
    // plain 0 or 1.
    const FloatImage img = decode_radiance_hdr(header("-Y 2 +X 3") + flat({red, red, red, blue, blue, blue}));
    ASSERT_EQ(img.width, 3);
    ASSERT_EQ(img.height, 2);
    for (int x = 0; x < 3; ++x) {
        expect_pixel(img, x, 1, {1, 0, 0});
        expect_pixel(img, x, 0, {0, 0, 1});
    }
}

TEST(RadianceReader, PixelValuesAreMantissaTimesTwoToTheExponentLessOneHundredThirtySix) {
    const FloatImage img = decode_radiance_hdr(
        header("-Y 1 +X 4") +
        flat({{128, 64, 0, 129}, {200, 100, 50, 0}, {1, 2, 3, 136}, {255, 255, 255, 255}}));
    expect_pixel(img, 0, 0, {1.0f, 0.5f, 0.0f});
    expect_pixel(img, 1, 0, {0, 0, 0});  // exponent 0 is black whatever the mantissas
    expect_pixel(img, 2, 0, {1, 2, 3});  // no half-unit offset
    // The largest value the format can hold, 255 * 2^(255 - 136), is still a finite float and must
    // not be clamped.
    EXPECT_FLOAT_EQ(img.at(3, 0)[0], std::ldexp(255.0f, 119));
}

TEST(RadianceReader, RunLengthScanlinesDecodeRunsAndLiterals) {
    std::vector<Pixel> row;
    // Red and green vary and are written as literals, while blue and the exponent are constant and
    // become runs, so one scanline exercises both. Exponent 130 scales by 1/64, hence the
    // divisions below.
    for (int x = 0; x < 300; ++x) row.push_back({uint8_t(x % 256), uint8_t(x / 2 % 256), 7, 130});
    const FloatImage img = decode_radiance_hdr(header("-Y 2 +X 300") + rle_scanline(row) + rle_scanline(row));
    // Columns 127 and 128 lie on either side of the first literal's end, 255 is the last before
    // red wraps to 0, and 299 is the last of the row.
    for (int x : {0, 1, 127, 128, 255, 299}) {
        expect_pixel(img, x, 0, {float(x % 256) / 64, float(x / 2 % 256) / 64, 7.0f / 64});
        expect_pixel(img, x, 1, {float(x % 256) / 64, float(x / 2 % 256) / 64, 7.0f / 64});
    }
}

TEST(RadianceReader, OldRunLengthMarkersRepeatThePixelBefore) {
    // A, then (1,1,1,3): three more A. B, then (1,1,1,1) and (1,1,1,1): one more B, then 1 << 8 more.
    const Pixel a{64, 0, 0, 130}, b{0, 64, 0, 130};
    // Each marker directly after another counts for eight bits more, and an ordinary pixel starts
    // the shift again. The counts are 1 + 3 + 1 + 1 + 256 = 262, exactly the width, so a wrong
    // shift cannot fill the row correctly.
    const std::string row = flat({a, {1, 1, 1, 3}, b, {1, 1, 1, 1}, {1, 1, 1, 1}});
    const FloatImage img = decode_radiance_hdr(header("-Y 1 +X 262") + row);
    for (int x = 0; x < 4; ++x) expect_pixel(img, x, 0, {1, 0, 0});
    for (int x = 4; x < 262; ++x) expect_pixel(img, x, 0, {0, 1, 0});
}

TEST(RadianceReader, RefusesMalformedFiles) {
    const std::vector<Pixel> row512(512, Pixel{10, 10, 10, 128});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The byte strings with an explicit length contain a zero byte, which would otherwise end them
    // early. In the last two cases 0x88 announces a run of 8 with no value after it, and 0x08 a
    // literal of 8 with only two bytes present.
    const Case cases[] = {
        {"run-length width 511 in a 512-wide file", header("-Y 1 +X 512") + rle_scanline(row512, 511)},
        {"width before height", header("+X 3 -Y 2") + std::string(24, '\x40')},
        {"no sign", header("Y 2 X 3") + std::string(24, '\x40')},
        {"no blank line after the header", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n-Y 1 +X 1\n@@@@"},
        {"no magic line", "#?PICTURE\n\n-Y 1 +X 1\n@@@@"},
        {"no end of the resolution line", "#?RADIANCE\n\n-Y 1 +X 1"},
        {"a run without its value", header("-Y 1 +X 8") + std::string("\x02\x02\x00\x08\x88", 5)},
        {"a literal without its bytes", header("-Y 1 +X 8") + std::string("\x02\x02\x00\x08\x08\x01\x02", 7)},
    };
    for (const Case& c : cases) EXPECT_THROW(decode_radiance_hdr(c.bytes), RadianceFormatError) << c.what;
}

TEST(RadianceReader, RefusesSizesBeforeAllocating) {
    struct Case {
        const char* resolution;
        // The first number limits either side in pixels, the second the product of width and
        // height.
        ImageSizeLimits limits;
    };
    // One pixel of data follows each header. Too little data is no error by itself, so the
    // exception has to come from the size check. 16384 x 16384 passes on each side and fails on
    // the product alone, and a zero side counts as a size error, not a format error.
    const Case cases[] = {
        {"-Y 0 +X 5", {}},
        {"-Y 5 +X 0", {}},
        {"-Y 1 +X 16385", {}},                    // a side above the largest texture
        {"-Y 2048 +X 4096", {2048, 1 << 30}},     // ... as the driver gives it
        {"-Y 16384 +X 16384", {}},                // more than 16384 x 8192 pixels
        {"-Y 99999999999999999999999 +X 2", {}},  // digits beyond any integer
    };
    for (const Case& c : cases)
        EXPECT_THROW(decode_radiance_hdr(header(c.resolution) + "@@@@", c.limits), ImageSizeError)
            << c.resolution;
    // At the limits themselves the map is read (all black here).
    EXPECT_NO_THROW(decode_radiance_hdr(header("-Y 32 +X 64") + "@@@@", {64, 64 * 32}));
}

TEST(RadianceReader, DataEndingAtAScanlineLeavesTheLowerRowsBlack) {
    const Pixel p{128, 128, 128, 129};
    // Ending between scanlines is accepted in both encodings, unlike a run-length scanline that
    // breaks off inside, which is refused as malformed.
    for (const bool rle : {false, true}) {
        std::string data;
        for (int y = 0; y < 2; ++y)
            data += rle ? rle_scanline(std::vector<Pixel>(8, p)) : flat(std::vector<Pixel>(8, p));
        // Two of the four scanlines are present. They belong at the top, so they land in rows 3
        // and 2 and leave rows 1 and 0 black.
        const FloatImage img = decode_radiance_hdr(header("-Y 4 +X 8") + data);
        EXPECT_TRUE(black_rows(img, 0, 2)) << "rle " << rle;
        for (int x = 0; x < 8; ++x) expect_pixel(img, x, 2, {1, 1, 1});
        expect_pixel(img, 7, 3, {1, 1, 1});
    }
    // A flat scanline cut short is not shown either.
    const FloatImage cut = decode_radiance_hdr(header("-Y 2 +X 8") + flat(std::vector<Pixel>(12, p)));
    // Twelve pixels make one full scanline of 8 and half of the next; the 4 pixels of the lower
    // row are dropped, not shown beside black.
    EXPECT_TRUE(black_rows(cut, 0, 1));
}

TEST(RadianceReader, CrlfHeaderEndsAtItsOwnBlankLineEvenWhenThePixelsHoldTwoLineFeeds) {
    // A reader that looked for two bare line feeds before trying CRLF would take these pixel bytes
    // for the end of the header. Exponent 136 scales by 1, so the mantissas come back as 10, 10,
    // 0.
    const Pixel lf{10, 10, 0, 136};  // bytes 0a 0a 00 88
    const FloatImage img = decode_radiance_hdr(header("-Y 1 +X 2", "\r\n") + flat({lf, {128, 0, 0, 129}}));
    expect_pixel(img, 0, 0, {10, 10, 0});
    expect_pixel(img, 1, 0, {1, 0, 0});
}

TEST(RadianceReader, FixtureFiles) {
    SKIP_WITHOUT_FIXTURES();
    {
        const auto img = _parse_radiance_hdr(test::fixture("hdr/rgbr4x4.hdr"));
        ASSERT_TRUE(img);
        ASSERT_EQ(img->width, 4);
        ASSERT_EQ(img->height, 4);
        // Listed from the top of the picture, so the lookup below flips them with 3 - top.
        const Rgb rows[] = {{0.00994873f, 0, 0}, {0, 0.0996094f, 0}, {0, 0, 1}, {10, 1, 0.0625f}};
        for (int top = 0; top < 4; ++top)
            for (int x = 0; x < 4; ++x) expect_pixel(*img, x, 3 - top, rows[top], 1e-6f);
    }
    {
        const auto img = _parse_radiance_hdr(test::fixture("hdr/goegap.hdr"));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 256);
        EXPECT_EQ(img->height, 128);
        // The top and bottom quarters of the 128 rows. Their means differ clearly, so an image
        // turned upside down fails here.
        const Rgb top = band_mean(*img, 0, 32), bottom = band_mean(*img, 96, 128);
        EXPECT_NEAR(top.r, 1.30, 0.01);
        EXPECT_NEAR(top.g, 1.34, 0.01);
        EXPECT_NEAR(top.b, 1.46, 0.01);
        EXPECT_NEAR(bottom.r, 0.37, 0.01);
        EXPECT_NEAR(bottom.g, 0.23, 0.01);
        EXPECT_NEAR(bottom.b, 0.12, 0.01);
    }
    {
        const auto img = _parse_radiance_hdr(test::fixture("hdr/old-rle.hdr"));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 551);
        EXPECT_EQ(img->height, 276);
        expect_pixel(*img, 0, img->height - 1, {0.125f, 0.25f, 0.375f});
        expect_pixel(*img, 0, 0, {0.375f, 0.25f, 0.125f});
        // Every row decoded: nothing black and nothing far beyond the picture's own range.
        float hi = 0;
        for (const float v : img->pixels) hi = std::max(hi, v);
        EXPECT_LE(hi, 1.0f);
        // Rows are tested one by one because data that runs out early leaves black rows without
        // raising an error.
        for (int y = 0; y < img->height; ++y) EXPECT_FALSE(black_rows(*img, y, y + 1)) << "row " << y;
    }
}

TEST(HdrLoader, PicksTheReaderAndReportsItsText) {
    QTemporaryDir dir;
    // The upper-case extension must lead to the Radiance reader just as a lower-case one does.
    const QString upper = dir.filePath("map.HDR");
    test::write_file(upper, header("-Y 1 +X 1") + flat({{128, 64, 0, 129}}));
    HdrLoadResult r = _load_hdr(upper);
    ASSERT_TRUE(r.image);
    EXPECT_FALSE(r.error);
    expect_pixel(*r.image, 0, 0, {1, 0.5f, 0});

    // A PNG: 8-bit values / 255, the picture's top row at the top of the image.
    QImage png(2, 2, QImage::Format_RGB888);
    png.setPixelColor(0, 0, QColor(255, 0, 0));
    png.setPixelColor(1, 0, QColor(255, 0, 0));
    png.setPixelColor(0, 1, QColor(0, 0, 51));
    png.setPixelColor(1, 1, QColor(0, 0, 51));
    ASSERT_TRUE(png.save(dir.filePath("sky.png")));
    r = _load_hdr(dir.filePath("sky.png"));
    ASSERT_TRUE(r.image);
    expect_pixel(*r.image, 0, 1, {1, 0, 0});
    // 51 / 255 = 0.2: the byte is only scaled, with no gamma curve undone. The tolerance covers
    // rounding, as 0.2 has no exact float.
    expect_pixel(*r.image, 1, 0, {0, 0, 0.2f}, 1e-6f);

    // No magic line: the Radiance reader refuses it, then Qt's readers do, and theirs is the text.
    test::write_file(dir.filePath("fake.hdr"), "just text\n\n-Y 1 +X 1\n@@@@");
    r = _load_hdr(dir.filePath("fake.hdr"));
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error, std::optional<std::string>("Unsupported image format"));

    r = _load_hdr(dir.filePath("missing.hdr"));
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error, "Invalid file: " + quoted_path(dir.filePath("missing.hdr")));
    // An empty path is reported like a missing file, with empty quotes in the text.
    EXPECT_EQ(_load_hdr("").error, std::optional<std::string>("Invalid file: ''"));
    // Backslashes are doubled inside the quotes: the path holds two and the quoted text four, each
    // written twice again in this source.
    EXPECT_EQ(quoted_path("C:\\maps\\a.hdr"), "'C:\\\\maps\\\\a.hdr'");
    EXPECT_EQ(_load_hdr(dir.path()).error, "Invalid file: " + quoted_path(dir.path()));  // a folder
}

TEST(HalfFloat, ClampsToTheFiniteRangeAndDropsNan) {
    struct Case {
        float in;
        uint16_t half;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // 65504 is the largest finite half. 65519 lies just below 65520, the point where plain
    // rounding would reach infinity, so it rounds down; larger values and the infinities are
    // clamped to the same limit with their sign kept.
    const Case cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.5f, 0x3800},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {1e6f, 0x7bff},
        {inf, 0x7bff},
        {-inf, 0xfbff},
        {std::nanf(""), 0x0000},
        {std::ldexp(1.0f, -14), 0x0400},         // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},         // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},         // half-way: to even
        {std::ldexp(3.0f, -26), 0x0001},         // above half-way
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},  // tie between 1 and the next: to even
        {1.0f + std::ldexp(3.0f, -11), 0x3c02},  // tie: up to even
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_to_half(c.in), c.half) << c.in;
        // The same value goes through the whole-image conversion as a single pixel, so the special
        // cases are checked on that path as well.
        FloatImage one{1, 1, {c.in, c.in, c.in}};
        EXPECT_EQ(half_float_pixels(one)[0], c.half) << "image path " << c.in;
    }
    // The vectorised path agrees with the scalar one everywhere.
    std::mt19937 gen(7);
    // The pixels start empty; the loop must append exactly 1000 * 3 values to agree with the
    // declared size.
    FloatImage img{1000, 1, {}};
    for (int i = 0; i < 3000; ++i) {
        // Random bits rather than random numbers reach the whole float range, including
        // subnormals, infinities and NaNs. The fixed seed makes a failure repeatable.
        const uint32_t bits = gen();
        float v;
        std::memcpy(&v, &bits, 4);
        img.pixels.push_back(v);
    }
    const std::vector<uint16_t> h = half_float_pixels(img);
    for (size_t i = 0; i < h.size(); ++i) ASSERT_EQ(h[i], float_to_half(img.pixels[i])) << img.pixels[i];
    // A half converts to float exactly, so going back must return the same bits, from the smallest
    // subnormal 0x0001 to the largest finite value 0x7bff.
    for (const uint16_t v : {0x3c00, 0x0001, 0x7bff, 0xc000, 0x0400})
        EXPECT_EQ(float_to_half(half_to_float(uint16_t(v))), v);
}

namespace {

// Writes px as an OpenEXR file, top row first. px must hold w * h pixels, as the library reads
// them straight from the caller's memory.
void write_exr(const QString& path, int w, int h, const std::vector<Imf::Rgba>& px,
               Imf::RgbaChannels channels) {
    Imf::RgbaOutputFile out(QFile::encodeName(path).constData(), w, h, channels);
    // Strides are counted in pixels, not bytes: 1 to the next column and w to the next row.
    out.setFrameBuffer(px.data(), 1, size_t(w));
    out.writePixels(h);
}

}  // namespace

TEST(HdrLoader, OpenExrThroughItsLibrary) {
    QTemporaryDir dir;
    // Top row: a colour and a negative value; bottom row: white. Alpha is dropped.
    const std::vector<Imf::Rgba> px = {{1, 2, 3, 0.5f}, {-1, 0.5f, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}};
    write_exr(dir.filePath("env.exr"), 2, 2, px, Imf::WRITE_RGBA);
    HdrLoadResult r = _load_hdr(dir.filePath("env.exr"));
    ASSERT_TRUE(r.image) << r.error.value_or("");
    EXPECT_FALSE(r.error);
    // The pixel's alpha is 0.5, yet the colour comes back whole: dropping alpha neither multiplies
    // nor divides by it.
    expect_pixel(*r.image, 0, 1, {1, 2, 3});
    // The stored red of -1 is raised to 0, while the other channels keep their values.
    expect_pixel(*r.image, 1, 1, {0, 0.5f, 0});
    expect_pixel(*r.image, 0, 0, {1, 1, 1});

    // Luminance only: three equal channels.
    const std::vector<Imf::Rgba> grey(4, Imf::Rgba(0.25f, 0.25f, 0.25f, 1));
    write_exr(dir.filePath("grey.exr"), 2, 2, grey, Imf::WRITE_Y);
    r = _load_hdr(dir.filePath("grey.exr"));
    ASSERT_TRUE(r.image) << r.error.value_or("");
    // The colour passes through a luminance value on its way to the file, so a small rounding
    // error is allowed.
    expect_pixel(*r.image, 1, 0, {0.25f, 0.25f, 0.25f}, 1e-3f);

    // A broken file keeps the library's own text; Qt's readers are not asked.
    test::write_file(dir.filePath("broken.exr"), std::string("\x76\x2f\x31\x01", 4) + "not really");
    r = _load_hdr(dir.filePath("broken.exr"));
    EXPECT_FALSE(r.image);
    ASSERT_TRUE(r.error);
    // Only the file name is looked for, since the rest of the message is worded by the library.
    EXPECT_NE(r.error->find("broken.exr"), std::string::npos) << *r.error;
}
