/*
 * Checks image resizing, placing a picture on a larger canvas, PNG writing, and the grey
 * operations as reached through image_ops.h, the only project header included here. Resizing is
 * tested by properties instead of stored pictures: flat colour stays flat, a centred line stays
 * symmetric, a gradient stays smooth, and transparent pixels do not tint their neighbours. The
 * placed variants are given a crop, the size of an imagined canvas and an offset, and must act as
 * if that canvas had been built and then resized. File tests use temporary folders and expect
 * ImageError on failure.
 */
#include "core/image/image_ops.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace brelvik;

namespace {

// Returns a flat image, so any deviation after an operation comes from that operation. The value
// must lie in 0..255 to fit a Grayscale8 pixel.
QImage grey(int w, int h, int v) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(static_cast<uint>(v));
    return img;
}

// Reads the raw byte, which is the grey value only in Grayscale8; other formats need pixelColor().
int grey_at(const QImage& img, int x, int y) { return img.constScanLine(y)[x]; }

}  // namespace

TEST(ImageOps, ResizeKeepsSizeFormatAndFlatAreas) {
    struct Case {
        QImage::Format format;
        int w, h, ow, oh;
    };
    const Case cases[] = {
        {QImage::Format_Grayscale8, 101, 37, 40, 13},  // both shrink (odd widths: padded rows)
        {QImage::Format_Grayscale8, 37, 21, 101, 60},  // both grow
        {QImage::Format_RGB32, 64, 64, 200, 30},       // one grows, one shrinks
        {QImage::Format_ARGB32, 50, 80, 50, 81},       // one row more
        {QImage::Format_RGBA8888, 300, 10, 7, 10},     // one axis unchanged
        {QImage::Format_ARGB32_Premultiplied, 9, 9, 1, 1},
        {QImage::Format_Grayscale8, 3000, 2, 1, 1},  // beyond the library's shrink range
    };
    for (const auto& c : cases) {
        QImage src(c.w, c.h, c.format);
        src.fill(QColor(200, 100, 50, 255));
        // Replaces the colour fill with a known grey, so that the check does not depend on how Qt
        // turns a QColor into grey.
        if (c.format == QImage::Format_Grayscale8) src.fill(140u);
        const QImage out = resize_lanczos(src, c.ow, c.oh);
        ASSERT_EQ(out.size(), QSize(c.ow, c.oh)) << c.w << "x" << c.h;
        EXPECT_EQ(out.format(), c.format);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                if (c.format == QImage::Format_Grayscale8) {
                    // Exact equality holds only if the filter weights sum to one for every output
                    // pixel, including those at the borders where part of the filter falls outside
                    // the image.
                    ASSERT_EQ(grey_at(out, x, y), 140) << x << "," << y;
                } else {
                    ASSERT_EQ(out.pixelColor(x, y), QColor(200, 100, 50, 255)) << x << "," << y;
                }
            }
    }
}

TEST(ImageOps, ResizeLendsNoDarkFringeFromTransparentPixels) {
    // Opaque red beside fully transparent black: premultiplied filtering keeps the edge red.
    QImage src(60, 8, QImage::Format_RGBA8888);
    src.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y)
        for (int x = 30; x < 60; ++x) src.setPixelColor(x, y, QColor(255, 0, 0, 255));
    // One width shrinks and one enlarges. Both are odd, so the edge at the middle of the source
    // falls inside an output pixel: 30 * 25 / 60 = 12.5 and 30 * 181 / 60 = 90.5.
    for (int ow : {25, 60 * 3 + 1}) {
        const QImage out = resize_lanczos(src, ow, 8);
        bool partial = false;
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, 4);
            // A fully transparent pixel has no meaningful colour, so only visible ones are judged.
            if (c.alpha() == 0) continue;
            partial |= c.alpha() < 255;
            EXPECT_GE(c.red(), 250) << "x " << x << " of " << ow;
            EXPECT_LE(c.green(), 3);
            EXPECT_LE(c.blue(), 3);
        }
        // Without this, a resize that merely copied the nearest pixel would pass the colour
        // checks, as it never mixes red with transparency.
        EXPECT_TRUE(partial) << "the edge should be soft at width " << ow;
    }
}

TEST(ImageOps, ResizeStaysCentred) {
    // A line through the centre of an odd image stays symmetric when shrunk or enlarged.
    for (const auto& [w, ow] : {std::pair{31, 11}, std::pair{11, 33}, std::pair{21, 63}, std::pair{63, 21}}) {
        QImage src = grey(w, 3, 0);
        // With an odd width, w / 2 is the exact middle: column 15 of 31, with 15 columns on each
        // side.
        for (int y = 0; y < 3; ++y) src.scanLine(y)[w / 2] = 255;
        const QImage out = resize_lanczos(src, ow, 3);
        // Compares each column with its mirror image. A sampling position off by half a pixel
        // would shift the line and make the two halves differ by more than the rounding allowance
        // of 1.
        for (int x = 0; x < ow / 2; ++x)
            EXPECT_NEAR(grey_at(out, x, 1), grey_at(out, ow - 1 - x, 1), 1) << w << "->" << ow << " at " << x;
        // An entirely black result would be symmetric too, so the line must still be visible in
        // the middle.
        EXPECT_GT(grey_at(out, ow / 2, 1), 0);
    }
}

TEST(ImageOps, TallEnlargementFollowsAGradientAcrossRowWindows) {
    QImage src(3, 700, QImage::Format_Grayscale8);
    for (int y = 0; y < 700; ++y) std::memset(src.scanLine(y), y * 255 / 699, 3);
    // The width stays at 3, so only the vertical pass has work to do, and 700 to 1500 is not a
    // whole-number ratio, so the sampling phase changes from row to row.
    const QImage out = resize_lanczos(src, 3, 1500);
    for (int y = 10; y < 1490; ++y) {
        // Output row 749 has its centre at 749.5 * 700 / 1500 - 0.5 = 349.27 in source rows, which
        // makes the expected grey about 127.4.
        const double at = (y + 0.5) * 700.0 / 1500.0 - 0.5;
        ASSERT_NEAR(grey_at(out, 1, y), at * 255.0 / 699.0, 1.5) << y;
    }
}

TEST(ImageOps, ResizePlacedMatchesResizingTheBuiltCanvas) {
    QImage crop = grey(40, 20, 200);
    QImage canvas = grey(125, 20, 0);
    // Builds the reference by hand: the crop fills columns 42 to 81 of a black canvas, so its
    // edges land at 21.5 and about 42 in the 64-pixel result, the first of them inside an output
    // pixel.
    paste(canvas, crop, 42, 0);
    const QImage direct = resize_lanczos(canvas, 64, 10);
    const QImage placed = resize_placed_lanczos(crop, 125, 20, 42, 0, 64, 10);
    ASSERT_EQ(placed.size(), direct.size());
    // The two routes may round differently, hence the allowance of 1. A larger gap would mean that
    // the offset or the black surroundings were not taken into account at the crop's edges.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_NEAR(grey_at(placed, x, y), grey_at(direct, x, y), 1) << x;
}

TEST(ImageOps, LumaIsBt601OverBlack) {
    struct Case {
        QColor c;
        int luma;
    };
    // The last two rows separate the rules: red with alpha 0 must give 0 although its colour
    // channels are still set, and (10, 20, 30) sums to 18.15, which rounds to 18.
    const Case cases[] = {{QColor(255, 0, 0), 76},   {QColor(0, 255, 0), 150},
                          {QColor(0, 0, 255), 29},   {QColor(255, 255, 255), 255},
                          {QColor(0, 0, 0), 0},      {QColor(255, 255, 255, 128), 128},
                          {QColor(255, 0, 0, 0), 0}, {QColor(10, 20, 30), 18}};
    for (const auto& c : cases) {
        QImage img(2, 1, QImage::Format_ARGB32);
        img.fill(c.c);
        EXPECT_EQ(grey_at(luma_grey(img), 1, 0), c.luma) << c.c.name(QColor::HexArgb).toStdString();
    }
}

TEST(ImageOps, GreyCombiningWithOffsets) {
    QImage canvas = grey(4, 1, 100);
    // Only the layer's first column lands on the canvas, at column 3. Column 2 must keep its 100.
    grey_max(canvas, grey(2, 1, 180), 3, 0);  // clipped at the right edge
    EXPECT_EQ(grey_at(canvas, 2, 0), 100);
    EXPECT_EQ(grey_at(canvas, 3, 0), 180);

    canvas = grey(4, 2, 200);
    grey_multiply(canvas, grey(2, 1, 128), 1, 0);
    // The layer occupies columns 1 and 2 of row 0. Everything else in the 4 x 2 canvas is treated
    // as multiplied by black, even row 1, which the layer never reaches.
    EXPECT_EQ(grey_at(canvas, 1, 0), 200 * 128 / 255);
    EXPECT_EQ(grey_at(canvas, 0, 0), 0);  // the layer lay on black
    EXPECT_EQ(grey_at(canvas, 1, 1), 0);

    canvas = grey(3, 1, 60);
    QImage paint(3, 1, QImage::Format_ARGB32);
    paint.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    paint.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    paint.setPixelColor(2, 0, QColor(0, 0, 0, 255));
    grey_alpha_over(canvas, paint, 0, 0);
    // The three pixels show the full range of alpha-over on a canvas of 60: opaque white replaces
    // it with 255, transparent black leaves it, and opaque black replaces it with 0.
    EXPECT_EQ(grey_at(canvas, 0, 0), 255);
    EXPECT_EQ(grey_at(canvas, 1, 0), 60);
    EXPECT_EQ(grey_at(canvas, 2, 0), 0);
}

TEST(ImageOps, PasteClipsAndReplacesAlpha) {
    QImage target(4, 4, QImage::Format_ARGB32);
    target.fill(Qt::black);
    QImage src(3, 3, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    paste(target, src, -1, -1);
    // The source is transparent, so alpha 0 here means its pixels were copied over, alpha
    // included, not blended.
    EXPECT_EQ(target.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(target.pixelColor(2, 2).alpha(), 255);
    EXPECT_EQ(target.pixelColor(0, 2).alpha(), 255);
    // Placed far outside, the layer does not wrap around into the target.
    const int far[][2] = {{0, -2147483647 - 1}, {2147483647, 0}, {2147483646, 2147483646}, {-2147483647, 3}};
    QImage canvas = grey(4, 4, 100);
    for (const auto& at : far) {
        paste(target, src, at[0], at[1]);
        grey_max(canvas, grey(3, 3, 200), at[0], at[1]);
        EXPECT_EQ(target.pixelColor(3, 3).alpha(), 255) << at[0] << ", " << at[1];
        // The layer is brighter than the canvas, so a wrapped offset that touched this corner
        // would raise it from 100 to 200.
        EXPECT_EQ(grey_at(canvas, 3, 3), 100) << at[0] << ", " << at[1];
    }
}

TEST(ImageOps, CombineGreyFileFitsCentresAndBlends) {
    QTemporaryDir dir;
    const QString red = dir.filePath("red.png"), narrow = dir.filePath("narrow.png"),
                  paint = dir.filePath("paint.png");
    QImage r(20, 10, QImage::Format_ARGB32);
    r.fill(QColor(255, 0, 0));
    // The colour stays red and only the alpha is 0, so the check for 0 below proves that alpha is
    // taken into account when the file becomes grey.
    r.setPixelColor(0, 0, QColor(255, 0, 0, 0));
    ASSERT_TRUE(r.save(red));
    grey(5, 10, 255).save(narrow);
    QImage p(10, 20, QImage::Format_ARGB32);
    p.fill(Qt::transparent);
    for (int x = 0; x < 10; ++x) p.setPixelColor(x, 9, Qt::white), p.setPixelColor(x, 10, Qt::white);
    p.save(paint);

    QImage canvas = grey(20, 10, 0);
    combine_grey_file(canvas, red, GreyCombine::Maximum);
    EXPECT_EQ(grey_at(canvas, 5, 5), 76);
    EXPECT_EQ(grey_at(canvas, 0, 0), 0);  // transparent pixels count as black

    canvas = grey(20, 10, 100);
    // The free width of 15 is halved and rounded down, (20 - 5) / 2 = 7, so the file covers
    // columns 7 to 11.
    combine_grey_file(canvas, narrow, GreyCombine::Multiply);  // fitted to 5 x 10 at x = 7
    EXPECT_EQ(grey_at(canvas, 9, 5), 100);
    EXPECT_EQ(grey_at(canvas, 3, 5), 0);
    EXPECT_EQ(grey_at(canvas, 15, 5), 0);

    canvas = grey(20, 40, 100);
    combine_grey_file(canvas, paint, GreyCombine::AlphaOver);  // enlarged to 20 x 40
    EXPECT_EQ(grey_at(canvas, 10, 0), 100);
    // The white source rows 9 and 10 become rows 18 to 21. The bound is loose because the
    // enlargement softens their edges.
    EXPECT_GT(grey_at(canvas, 10, 20), 200);
}

TEST(ImageOps, CombineGreyFileRefusesBrokenFiles) {
    QTemporaryDir dir;
    QImage canvas = grey(8, 8, 0);
    const QString missing = dir.filePath("missing.png"), junk = dir.filePath("junk.png");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text after the signature is no valid chunk, so decoding must fail even though the file
    // looks like PNG at first.
    f.write("\x89PNG\r\n\x1a\nnot really");
    f.close();
    EXPECT_THROW(combine_grey_file(canvas, missing, GreyCombine::Maximum), ImageError);
    EXPECT_THROW(combine_grey_file(canvas, junk, GreyCombine::Maximum), ImageError);
    QImage colour(8, 8, QImage::Format_RGB32);
    // The grey operations work on one byte per pixel, so a 32-bit canvas has to be rejected before
    // it is written to.
    EXPECT_THROW(grey_max(colour, canvas), ImageError);
}

TEST(ImageOps, CombineGreyFileReadsSixteenBitFiles) {
    QTemporaryDir dir;
    QImage deep(4, 4, QImage::Format_Grayscale16);
    // 16-bit grey scales to eight bits by 257, and 0x8080 = 32896 = 128 * 257, so no rounding is
    // involved.
    deep.fill(QColor::fromRgba64(0x8080, 0x8080, 0x8080));
    ASSERT_TRUE(deep.save(dir.filePath("deep.png")));
    QImage canvas = grey(4, 4, 0);
    combine_grey_file(canvas, dir.filePath("deep.png"), GreyCombine::Maximum);
    EXPECT_EQ(grey_at(canvas, 2, 2), 128);
}

TEST(ImageOps, PngRoundTripsAtBothSpeeds) {
    QTemporaryDir dir;
    // A width of 33 makes the Grayscale8 rows padded to 36 bytes in memory, so a writer that took
    // rows as tightly packed would skew the picture.
    QImage g(33, 7, QImage::Format_Grayscale8);
    QImage rgba(33, 7, QImage::Format_RGBA8888);
    QImage rgb(33, 7, QImage::Format_RGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 33; ++x) {
            g.scanLine(y)[x] = static_cast<uchar>(x * 7 + y);
            // Alpha runs through many values and is 0 in column 0, so the comparison also demands
            // that the colour of fully transparent pixels survives.
            rgba.setPixelColor(x, y, QColor(x * 7, y * 30, 255 - x, (x * 13) % 256));
            rgb.setPixelColor(x, y, QColor(x, 255 - y, x * y));
        }
    for (PngSpeed speed : {PngSpeed::Archive, PngSpeed::Fast}) {
        for (const QImage& img : {g, rgba, rgb}) {
            // The same path is used for each image, so write_png must also replace an existing
            // file.
            const QString path = dir.filePath("out.png");
            write_png(img, path, speed);
            QImage back(path);
            ASSERT_FALSE(back.isNull());
            EXPECT_EQ(back.hasAlphaChannel(), img.hasAlphaChannel());
            // The colour images have unequal channels, so isGrayscale() is false for them, while
            // the grey one must still read back as grey.
            EXPECT_EQ(back.isGrayscale(), img.format() == QImage::Format_Grayscale8);
            // The reader may choose another memory format, so the image is converted back before
            // pixels are compared exactly; PNG is lossless at either speed.
            back = back.convertToFormat(img.format());
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 33; ++x) ASSERT_EQ(back.pixel(x, y), img.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_THROW(write_png(g, dir.path()), ImageError);  // a folder is no file
}

TEST(ImageOps, OpaqueImagePlacedOnTransparentKeepsItsEdgesClean) {
    // A red render laid in the middle third of a transparent band three times its width.
    QImage red(40, 10, QImage::Format_RGB888);
    red.fill(QColor(255, 0, 0));
    // One size shrinks the 120-wide band to a third, the other enlarges it 2.5 times. The red then
    // spans about 13.3 to 26.7 of 40 columns, or 100 to 200 of 300.
    for (const auto& [ow, oh] : {std::pair{40, 4}, std::pair{300, 25}}) {
        const QImage out = resize_placed_on_transparent(red, 120, 10, 40, 0, ow, oh);
        ASSERT_EQ(out.size(), QSize(ow, oh));
        // The source format has no alpha channel, so the result has to gain one to represent the
        // empty surroundings.
        ASSERT_TRUE(out.hasAlphaChannel());
        EXPECT_EQ(out.pixelColor(1, oh / 2).alpha(), 0) << ow;
        EXPECT_EQ(out.pixelColor(ow - 2, oh / 2).alpha(), 0) << ow;
        EXPECT_EQ(out.pixelColor(ow / 2, oh / 2), QColor(255, 0, 0, 255)) << ow;
        bool partial = false;
        for (int x = 0; x < ow; ++x) {
            const QColor c = out.pixelColor(x, oh / 2);
            if (c.alpha() == 0) continue;
            partial |= c.alpha() < 255;
            // Where the edge is partly transparent, its colour must still be pure red. Mixing in
            // the black of the empty area without weighting by alpha would darken it.
            EXPECT_GE(c.red(), 250) << "x " << x << " of " << ow;
            EXPECT_LE(c.green(), 3);
        }
        EXPECT_TRUE(partial) << ow;
    }
}
