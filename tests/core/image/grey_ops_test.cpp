/*
 * Checks the 8-bit grey operations: luma conversion, combining a layer into a canvas at an offset,
 * pasting, and combining a whole image file into a canvas. The in-memory tests build tiny images
 * whose results can be worked out by hand. The file tests save images to a temporary folder first,
 * then let combine_grey_file read, fit, centre and blend them into the canvas, which is changed in
 * place. Unreadable files and canvases of the wrong format must end in ImageError.
 */
#include "core/image/grey_ops.h"
#include "core/image/grey_file_combine.h"
#include "core/image/paste.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace brelvik;

namespace {

// The anonymous namespace gives these helpers internal linkage, so another test file can define
// the same names without a clash at link time.
QImage grey(int w, int h, int v) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(static_cast<uint>(v));
    return img;
}

int grey_at(const QImage& img, int x, int y) { return img.constScanLine(y)[x]; }

}  // namespace

TEST(GreyOps, LumaIsBt601OverBlack) {
    struct Case {
        QColor c;
        int luma;
    };
    // Expected values are 0.299 R + 0.587 G + 0.114 B, rounded, then weighted by alpha: (10, 20,
    // 30) gives 2.99 + 11.74 + 3.42 = 18.15, so 18. White at alpha 128 gives 128.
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

TEST(GreyOps, GreyCombiningWithOffsets) {
    QImage canvas = grey(4, 1, 100);
    grey_max(canvas, grey(2, 1, 180), 3, 0);  // clipped at the right edge
    EXPECT_EQ(grey_at(canvas, 2, 0), 100);
    EXPECT_EQ(grey_at(canvas, 3, 0), 180);

    canvas = grey(4, 2, 200);
    grey_multiply(canvas, grey(2, 1, 128), 1, 0);
    // Integer arithmetic: 25600 / 255 gives 100. Pixels the layer does not cover are multiplied by
    // 0, unlike with grey_max, which leaves them alone.
    EXPECT_EQ(grey_at(canvas, 1, 0), 200 * 128 / 255);
    EXPECT_EQ(grey_at(canvas, 0, 0), 0);  // the layer lay on black
    EXPECT_EQ(grey_at(canvas, 1, 1), 0);

    canvas = grey(3, 1, 60);
    QImage paint(3, 1, QImage::Format_ARGB32);
    paint.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    paint.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    paint.setPixelColor(2, 0, QColor(0, 0, 0, 255));
    grey_alpha_over(canvas, paint, 0, 0);
    EXPECT_EQ(grey_at(canvas, 0, 0), 255);
    EXPECT_EQ(grey_at(canvas, 1, 0), 60);
    EXPECT_EQ(grey_at(canvas, 2, 0), 0);
}

TEST(GreyOps, PasteClipsAndReplacesAlpha) {
    QImage target(4, 4, QImage::Format_ARGB32);
    target.fill(Qt::black);
    QImage src(3, 3, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    // At (-1, -1) the 3 x 3 source covers only columns and rows 0 and 1 of the target. Alpha 0 at
    // (1, 1) shows that pixels are replaced, since blending a transparent layer would have left
    // the black opaque.
    paste(target, src, -1, -1);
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
        EXPECT_EQ(grey_at(canvas, 3, 3), 100) << at[0] << ", " << at[1];
    }
}

TEST(GreyOps, CombineGreyFileFitsCentresAndBlends) {
    QTemporaryDir dir;
    const QString red = dir.filePath("red.png"), narrow = dir.filePath("narrow.png"),
                  paint = dir.filePath("paint.png");
    QImage r(20, 10, QImage::Format_ARGB32);
    r.fill(QColor(255, 0, 0));
    r.setPixelColor(0, 0, QColor(255, 0, 0, 0));
    ASSERT_TRUE(r.save(red));
    grey(5, 10, 255).save(narrow);
    QImage p(10, 20, QImage::Format_ARGB32);
    p.fill(Qt::transparent);
    // Two white rows in the middle, 9 and 10, become rows 18 to 21 once the file is doubled to 20
    // x 40, which is why row 20 is checked below.
    for (int x = 0; x < 10; ++x) p.setPixelColor(x, 9, Qt::white), p.setPixelColor(x, 10, Qt::white);
    p.save(paint);

    QImage canvas = grey(20, 10, 0);
    combine_grey_file(canvas, red, GreyCombine::Maximum);
    EXPECT_EQ(grey_at(canvas, 5, 5), 76);
    EXPECT_EQ(grey_at(canvas, 0, 0), 0);  // transparent pixels count as black

    canvas = grey(20, 10, 100);
    combine_grey_file(canvas, narrow, GreyCombine::Multiply);  // fitted to 5 x 10 at x = 7
    // The fitted file covers columns 7 to 11, where white keeps the 100. Columns 3 and 15 lie
    // outside it and are multiplied down to 0.
    EXPECT_EQ(grey_at(canvas, 9, 5), 100);
    EXPECT_EQ(grey_at(canvas, 3, 5), 0);
    EXPECT_EQ(grey_at(canvas, 15, 5), 0);

    canvas = grey(20, 40, 100);
    combine_grey_file(canvas, paint, GreyCombine::AlphaOver);  // enlarged to 20 x 40
    EXPECT_EQ(grey_at(canvas, 10, 0), 100);
    EXPECT_GT(grey_at(canvas, 10, 20), 200);
}

TEST(GreyOps, CombineGreyFileRefusesBrokenFiles) {
    QTemporaryDir dir;
    QImage canvas = grey(8, 8, 0);
    const QString missing = dir.filePath("missing.png"), junk = dir.filePath("junk.png");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A valid signature lets the file pass as PNG, so the failure has to come from reading what
    // follows.
    f.write("\x89PNG\r\n\x1a\nnot really");
    f.close();
    EXPECT_THROW(combine_grey_file(canvas, missing, GreyCombine::Maximum), ImageError);
    EXPECT_THROW(combine_grey_file(canvas, junk, GreyCombine::Maximum), ImageError);
    QImage colour(8, 8, QImage::Format_RGB32);
    EXPECT_THROW(grey_max(colour, canvas), ImageError);
}

TEST(GreyOps, CombineGreyFileReadsSixteenBitFiles) {
    QTemporaryDir dir;
    QImage deep(4, 4, QImage::Format_Grayscale16);
    deep.fill(QColor::fromRgba64(0x8080, 0x8080, 0x8080));
    ASSERT_TRUE(deep.save(dir.filePath("deep.png")));
    QImage canvas = grey(4, 4, 0);
    combine_grey_file(canvas, dir.filePath("deep.png"), GreyCombine::Maximum);
    // 0x8080 is 128 * 257, so it reduces to exactly 128 in eight bits.
    EXPECT_EQ(grey_at(canvas, 2, 2), 128);
}

TEST(GreyOps, CombineGreyFileEnlargesATallFileAcrossRowWindows) {
    // The file is read in order a window of rows at a time; a gradient must run on smoothly
    // through every window.
    QTemporaryDir dir;
    QImage tall(3, 700, QImage::Format_Grayscale8);
    // The ramp runs from 0 to 255 in integer steps, and memset writes just the 3 pixels of a row,
    // not its padding.
    for (int y = 0; y < 700; ++y) std::memset(tall.scanLine(y), y * 255 / 699, 3);
    ASSERT_TRUE(tall.save(dir.filePath("tall.png")));
    QImage canvas = grey(6, 1400, 0);
    combine_grey_file(canvas, dir.filePath("tall.png"), GreyCombine::Maximum);  // fitted to 6 x 1400
    for (int y = 10; y < 1390; ++y) {
        // Maps the centre of an output row back to a source row: y = 699 gives 349.25, so a grey
        // of about 127.4. The tolerance of 1.5 absorbs the truncated ramp and rounding, and ten
        // rows at each end are left out because the filter has no neighbours beyond the edge.
        const double at = (y + 0.5) * 700.0 / 1400.0 - 0.5;
        ASSERT_NEAR(grey_at(canvas, 3, y), at * 255.0 / 699.0, 1.5) << y;
    }
}
