/*
 * Pins down how an export resolution turns into pixels: which resolution values are accepted, the
 * DPI a page is rendered at, the final scaling of an image and the opening of image files. The
 * first three tests run tables of inputs and expected results. The last writes PNG files to a
 * temporary folder, one of them just a header claiming a huge size, and checks that opening
 * succeeds or throws ImageError while Qt's process-wide allocation limit ends up unchanged.
 */
#include "core/image/export_resolution.h"
#include "core/base/json_io.h"
#include "core/image/grey_file_combine.h"
#include "core/image/image_limits.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <zlib.h>

using namespace brelvik;

TEST(ExportResolution, TargetRenderDpi) {
    struct Case {
        int res;
        double max_roi;
        std::optional<double> pw, ph;
        const char* projection;
        std::optional<double> rw, rh;
        int dpi;
    };
    // With a positive max_roi the DPI starts as res * 72 / max_roi, cut to an integer: 2048 * 72 /
    // 300 is 491.52 and gives 491. 8192 over 100 would give 5898 and is held to 2400. Without a
    // positive max_roi, res itself comes back.
    const Case cases[] = {
        {1024, 0, {}, {}, "Planar", {}, {}, 1024},
        {8192, 100, {}, {}, "Planar", {}, {}, 2400},
        {8192, 842, 595, 842, "Planar", 595, 842, 700},         // under the page cap of 1114
        {8192, 100, 2000, 2000, "Planar", 100, 100, 394},       // the page cap binds
        {8192, 10000, 10000, 5000, "Planar", 10000, 5000, 72},  // clamped up
        {2048, 300, 600, 800, "Cylindrical", 300, 200, 491},    // crop cap does not bind
        {2048, 300, 600, 800, "Planar", 300, 200, 491},
        {2048, -5, {}, {}, "Planar", {}, {}, 2048},
    };
    for (const auto& c : cases)
        EXPECT_EQ(target_render_dpi(c.res, c.max_roi, c.pw, c.ph, c.projection, c.rw, c.rh), c.dpi)
            << c.res << " " << c.max_roi;
}

TEST(ExportResolution, ResolutionRule) {
    struct Case {
        Json value;
        int res;
    };
    // Numbers are truncated and held to 1024..8192. Text must be a whole number, though spaces
    // around it are allowed, so "2048.0" falls back to 1024.
    const Case cases[] = {{"abc", 1024},    {512, 1024},    {9000, 8192},   {"2048", 2048}, {" 4096 ", 4096},
                          {"2048.0", 1024}, {4096.9, 4096}, {Json(), 1024}, {"", 1024},     {"-3", 1024}};
    for (const auto& c : cases) EXPECT_EQ(normalize_export_resolution(c.value), c.res) << c.value.dump();
    EXPECT_EQ(normalize_export_resolution(QString("8192")), 8192);
    EXPECT_EQ(normalize_export_resolution(QString("fast")), 1024);
}

TEST(ExportResolution, EnsureExportDimensions) {
    struct Case {
        QSize in;
        int res;
        bool square;
        QSize out;
    };
    // The longer side becomes res and the other follows in proportion: 1000 * 1024 / 3141 gives
    // 326. A side never drops to zero: 4096 x 1 would give 0.25 and stays at 1.
    const Case cases[] = {
        {{2000, 1000}, 1024, false, {1024, 512}}, {{500, 250}, 1024, false, {1024, 512}},
        {{1024, 300}, 1024, false, {1024, 300}},  {{300, 1024}, 1024, false, {300, 1024}},
        {{2048, 5}, 1024, false, {1024, 2}},      {{2048, 7}, 1024, false, {1024, 4}},  // halves to even
        {{4096, 1}, 1024, false, {1024, 1}},      {{1000, 700}, 1024, true, {1024, 1024}},
        {{1024, 1024}, 1024, true, {1024, 1024}}, {{3141, 1000}, 1024, false, {1024, 326}},
    };
    for (const auto& c : cases) {
        QImage img(c.in, QImage::Format_Grayscale8);
        img.fill(9u);
        const QImage out = ensure_export_dimensions(img, c.res, c.square);
        EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
        // constBits() does not detach, so equal pointers prove that the pixels are shared and not
        // copied.
        if (c.out == c.in) {
            EXPECT_EQ(out.constBits(), img.constBits()) << "the same image comes back";
        }
    }
    EXPECT_TRUE(ensure_export_dimensions(QImage(), 1024).isNull());
}

namespace {

void put_be32(QByteArray& b, quint32 v) {
    for (int s = 24; s >= 0; s -= 8) b.append(static_cast<char>((v >> s) & 0xff));
}

// A PNG whose header claims w x h pixels; the pixel data is never reached.
QByteArray png_header_claiming(quint32 w, quint32 h) {
    QByteArray ihdr("IHDR");
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    // The length is passed explicitly because a C string would end at the first zero byte.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The chunk length counts the data alone: 4 + 4 + 5 = 13 bytes, without the "IHDR" type.
    put_be32(png, 13);
    png.append(ihdr);
    // The CRC covers type and data but not the length field. It must be right, or the file could
    // be refused as damaged instead of oversized.
    put_be32(png,
             static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), ihdr.size())));
    return png;
}

}  // namespace

TEST(ExportResolution, OpenExportImageRefusesOversizedAndRestoresTheLimit) {
    QTemporaryDir dir;
    const QString big = dir.filePath("big.png"), ok = dir.filePath("ok.png");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png_header_claiming(20001, 20000));
    f.close();
    QImage small(30, 20, QImage::Format_ARGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(ok));

    const int before = QImageReader::allocationLimit();
    EXPECT_THROW(open_export_image(big), ImageError);
    // The limit is static in QImageReader, so a value left changed after the throw would affect
    // later reads in the whole process.
    EXPECT_EQ(QImageReader::allocationLimit(), before);
    EXPECT_EQ(open_export_image(ok).size(), QSize(30, 20));
    EXPECT_EQ(QImageReader::allocationLimit(), before);
    EXPECT_THROW(open_export_image(dir.filePath("none.png")), ImageError);

    QImage canvas(10, 10, QImage::Format_Grayscale8);
    EXPECT_THROW(combine_grey_file(canvas, big, GreyCombine::Maximum), ImageError);
}
