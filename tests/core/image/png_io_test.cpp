/*
 * Writes grey, RGBA and RGB images with write_png at both speed settings, loads each file back
 * through Qt, and compares alpha, greyness and pixel values. A path that names a folder must raise
 * ImageError.
 */
#include "core/image/png_io.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace brelvik;

TEST(PngIo, PngRoundTripsAtBothSpeeds) {
    QTemporaryDir dir;
    QImage g(33, 7, QImage::Format_Grayscale8);
    QImage rgba(33, 7, QImage::Format_RGBA8888);
    QImage rgb(33, 7, QImage::Format_RGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 33; ++x) {
            g.scanLine(y)[x] = static_cast<uchar>(x * 7 + y);
            // At x = 0 alpha is 0 while blue is 255: PNG stores colour unmultiplied, so that
            // hidden colour must survive too.
            rgba.setPixelColor(x, y, QColor(x * 7, y * 30, 255 - x, (x * 13) % 256));
            rgb.setPixelColor(x, y, QColor(x, 255 - y, x * y));
        }
    for (PngSpeed speed : {PngSpeed::Archive, PngSpeed::Fast}) {
        for (const QImage& img : {g, rgba, rgb}) {
            const QString path = dir.filePath("out.png");
            write_png(img, path, speed);
            QImage back(path);
            ASSERT_FALSE(back.isNull());
            EXPECT_EQ(back.hasAlphaChannel(), img.hasAlphaChannel());
            EXPECT_EQ(back.isGrayscale(), img.format() == QImage::Format_Grayscale8);
            // Qt chooses its own format on loading, so both sides need the same one before their
            // pixels are compared.
            back = back.convertToFormat(img.format());
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 33; ++x) ASSERT_EQ(back.pixel(x, y), img.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_THROW(write_png(g, dir.path()), ImageError);  // a folder is no file
}
