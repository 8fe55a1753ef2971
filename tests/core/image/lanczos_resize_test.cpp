#include "core/image/lanczos_resize.h"
#include "core/image/paste.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace brelvik;

namespace {

QImage grey(int w, int h, int v) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(static_cast<uint>(v));
    return img;
}

int grey_at(const QImage& img, int x, int y) { return img.constScanLine(y)[x]; }

}  // namespace

TEST(LanczosResize, ResizeKeepsSizeFormatAndFlatAreas) {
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
        if (c.format == QImage::Format_Grayscale8) src.fill(140u);
        const QImage out = resize_lanczos(src, c.ow, c.oh);
        ASSERT_EQ(out.size(), QSize(c.ow, c.oh)) << c.w << "x" << c.h;
        EXPECT_EQ(out.format(), c.format);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                if (c.format == QImage::Format_Grayscale8) {
                    ASSERT_EQ(grey_at(out, x, y), 140) << x << "," << y;
                } else {
                    ASSERT_EQ(out.pixelColor(x, y), QColor(200, 100, 50, 255)) << x << "," << y;
                }
            }
    }
}

TEST(LanczosResize, ResizeLendsNoDarkFringeFromTransparentPixels) {
    // Opaque red beside fully transparent black: premultiplied filtering keeps the edge red.
    QImage src(60, 8, QImage::Format_RGBA8888);
    src.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y)
        for (int x = 30; x < 60; ++x) src.setPixelColor(x, y, QColor(255, 0, 0, 255));
    for (int ow : {25, 60 * 3 + 1}) {
        const QImage out = resize_lanczos(src, ow, 8);
        bool partial = false;
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, 4);
            if (c.alpha() == 0) continue;
            partial |= c.alpha() < 255;
            EXPECT_GE(c.red(), 250) << "x " << x << " of " << ow;
            EXPECT_LE(c.green(), 3);
            EXPECT_LE(c.blue(), 3);
        }
        EXPECT_TRUE(partial) << "the edge should be soft at width " << ow;
    }
}

TEST(LanczosResize, ResizeStaysCentred) {
    // A line through the centre of an odd image stays symmetric when shrunk or enlarged.
    for (const auto& [w, ow] : {std::pair{31, 11}, std::pair{11, 33}, std::pair{21, 63}, std::pair{63, 21}}) {
        QImage src = grey(w, 3, 0);
        for (int y = 0; y < 3; ++y) src.scanLine(y)[w / 2] = 255;
        const QImage out = resize_lanczos(src, ow, 3);
        for (int x = 0; x < ow / 2; ++x)
            EXPECT_NEAR(grey_at(out, x, 1), grey_at(out, ow - 1 - x, 1), 1) << w << "->" << ow << " at " << x;
        EXPECT_GT(grey_at(out, ow / 2, 1), 0);
    }
}

TEST(LanczosResize, TallEnlargementFollowsAGradientAcrossRowWindows) {
    QImage src(3, 700, QImage::Format_Grayscale8);
    for (int y = 0; y < 700; ++y) std::memset(src.scanLine(y), y * 255 / 699, 3);
    const QImage out = resize_lanczos(src, 3, 1500);
    for (int y = 10; y < 1490; ++y) {
        const double at = (y + 0.5) * 700.0 / 1500.0 - 0.5;
        ASSERT_NEAR(grey_at(out, 1, y), at * 255.0 / 699.0, 1.5) << y;
    }
}

TEST(LanczosResize, ResizePlacedMatchesResizingTheBuiltCanvas) {
    QImage crop = grey(40, 20, 200);
    QImage canvas = grey(125, 20, 0);
    paste(canvas, crop, 42, 0);
    const QImage direct = resize_lanczos(canvas, 64, 10);
    const QImage placed = resize_placed_lanczos(crop, 125, 20, 42, 0, 64, 10);
    ASSERT_EQ(placed.size(), direct.size());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_NEAR(grey_at(placed, x, y), grey_at(direct, x, y), 1) << x;
}

TEST(LanczosResize, OpaqueImagePlacedOnTransparentKeepsItsEdgesClean) {
    // A red render laid in the middle third of a transparent band three times its width.
    QImage red(40, 10, QImage::Format_RGB888);
    red.fill(QColor(255, 0, 0));
    for (const auto& [ow, oh] : {std::pair{40, 4}, std::pair{300, 25}}) {
        const QImage out = resize_placed_on_transparent(red, 120, 10, 40, 0, ow, oh);
        ASSERT_EQ(out.size(), QSize(ow, oh));
        ASSERT_TRUE(out.hasAlphaChannel());
        EXPECT_EQ(out.pixelColor(1, oh / 2).alpha(), 0) << ow;
        EXPECT_EQ(out.pixelColor(ow - 2, oh / 2).alpha(), 0) << ow;
        EXPECT_EQ(out.pixelColor(ow / 2, oh / 2), QColor(255, 0, 0, 255)) << ow;
        bool partial = false;
        for (int x = 0; x < ow; ++x) {
            const QColor c = out.pixelColor(x, oh / 2);
            if (c.alpha() == 0) continue;
            partial |= c.alpha() < 255;
            EXPECT_GE(c.red(), 250) << "x " << x << " of " << ow;
            EXPECT_LE(c.green(), 3);
        }
        EXPECT_TRUE(partial) << ow;
    }
}

TEST(LanczosResize, PlacedShrinkMatchesTheBuiltCanvasWhereverTheImageLies) {
    // Only the output pixels the image can reach are computed for a placed shrink: every other
    // one must still come out as the canvas's zero, and the reached ones as from the whole canvas.
    struct Case {
        int canvas_w, x, ow;
    };
    const Case cases[] = {
        {400, 0, 160},      // at the left edge
        {400, 370, 160},    // at the right edge
        {900, 430, 100},    // in the middle, a factor of 9
        {12000, 5000, 30},  // a factor of 400, taken in steps
    };
    QImage crop(30, 6, QImage::Format_Grayscale8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 30; ++x) crop.scanLine(y)[x] = static_cast<uchar>(40 + 7 * x + 20 * (y % 2));
    for (const auto& c : cases) {
        QImage canvas = grey(c.canvas_w, 6, 0);
        paste(canvas, crop, c.x, 0);
        const QImage direct = resize_lanczos(canvas, c.ow, 3);
        const QImage placed = resize_placed_lanczos(crop, c.canvas_w, 6, c.x, 0, c.ow, 3);
        ASSERT_EQ(placed.size(), direct.size());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.ow; ++x)
                ASSERT_EQ(grey_at(placed, x, y), grey_at(direct, x, y))
                    << c.canvas_w << " at " << x << "," << y;
    }
}
