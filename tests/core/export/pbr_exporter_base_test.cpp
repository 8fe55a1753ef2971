/*
 * Exports base textures from small PDFs and checks that the die-cut layer is left out, that an ROI
 * crops and that a cylinder widens the image. Each test opens a document from memory, calls
 * export_base_texture and reads the PNG back, partly comparing it with the returned render
 * statistics. Leaving the layer out means switching it on the shared document, so the layer states
 * are compared before and after.
 */
#include "core/export/pbr_exporter.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

// Left half red, right half blue, a magenta die-cut frame on "BK_CUT".
PdfBuilder cut_artwork(bool cut_on = true, const char* order = nullptr) {
    PdfBuilder b(400, 400);
    const int cut = b.add_layer("BK_CUT", cut_on);
    // A null order leaves the builder's own layer list in place.
    if (order) b.set_order(order);
    b.fill_rect({0, 0, 200, 400}, {1, 0, 0});
    b.fill_rect({200, 0, 400, 400}, {0, 0, 1});
    // Drawn last, so it lies over both halves whenever the layer is on.
    b.begin_layer(cut).stroke_rect({20, 20, 380, 380}, {1, 0, 1}, 6).end_marked();
    return b;
}

int magenta_pixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Thresholds also count softened line edges. An even blend of the red and blue halves,
            // near 128 in both channels, stays under 150 and is not counted.
            n += c.red() > 150 && c.blue() > 150 && c.green() < 100;
        }
    return n;
}

}  // namespace

TEST(BaseTexture, DieCutLayerIsLeftOutAndStatesRestored) {
    struct Case {
        const char* what;
        bool cut_on;
        const char* order;
    };
    const Case cases[] = {
        {"listed and on", true, nullptr},
        {"no user-interface list", true, "none"},
        {"switched off by the user", false, nullptr},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        auto doc = PdfDocument::open_bytes(cut_artwork(c.cut_on, c.order).bytes(), "a.pdf");
        const std::vector<bool> before = doc->ocg_states();
        // With the layer off the frame is not drawn to begin with. In the other cases this proves
        // that the later count of zero comes from the export.
        if (c.cut_on) {
            ASSERT_GT(magenta_pixels(render_page1(*doc, 72, RenderColor::Rgb, false)), 0)
                << "the frame is drawn";
        }
        const QString out = dir.filePath("base.png");
        EXPECT_EQ(export_base_texture(*doc, std::nullopt, 1024, out), out);
        const QImage img(out);
        EXPECT_EQ(img.size(), QSize(1024, 1024)) << c.what;
        EXPECT_EQ(magenta_pixels(img), 0) << c.what;
        EXPECT_EQ(doc->ocg_states(), before) << c.what;
    }
}

TEST(BaseTexture, RoiCropAndWholePage) {
    auto doc = PdfDocument::open_bytes(cut_artwork().bytes(), "a.pdf");
    QTemporaryDir dir;
    BaseTextureStats stats;
    export_base_texture(*doc, QRectF(0.5, 0, 0.5, 0.5), 1024, dir.filePath("right.png"), "Planar", &stats);
    const QImage right(dir.filePath("right.png"));
    EXPECT_EQ(right.size(), QSize(1024, 1024));
    EXPECT_EQ(right.pixelColor(512, 900), QColor(0, 0, 255));
    EXPECT_EQ(right.pixelColor(1000, 1000), QColor(0, 0, 255));
    // Shows that the crop was rendered near the target size and not enlarged from a small image.
    EXPECT_GE(stats.render_size.width(), 1000);

    // A zero-width ROI crops nothing: the whole page, both halves.
    export_base_texture(*doc, QRectF(0.25, 0.25, 0, 0.5), 1024, dir.filePath("whole.png"));
    const QImage whole(dir.filePath("whole.png"));
    ASSERT_EQ(whole.size(), QSize(1024, 1024));
    EXPECT_EQ(whole.pixelColor(100, 512), QColor(255, 0, 0));
    EXPECT_EQ(whole.pixelColor(900, 512), QColor(0, 0, 255));
}

TEST(BaseTexture, CylinderWidensWithCleanTransparentBands) {
    PdfBuilder b(1000, 1000);
    b.fill_rect({0, 0, 1000, 1000}, {1, 1, 1});
    auto doc = PdfDocument::open_bytes(b.bytes(), "w.pdf");
    QTemporaryDir dir;
    BaseTextureStats stats;
    export_base_texture(*doc, std::nullopt, 1024, dir.filePath("cyl.png"), "CYLINDRICAL", &stats);
    // 1024 pixels over 1000 pt is 73.7 dpi, cut to 73. The page then renders 1000 * 73 / 72 = 1014
    // pixels high, and pi times as wide.
    EXPECT_EQ(stats.dpi, 73);
    ASSERT_EQ(stats.render_size, QSize(static_cast<int>(1014 * M_PI), 1014));
    const QImage img = QImage(dir.filePath("cyl.png")).convertToFormat(QImage::Format_RGBA8888);
    // Fitting that width into 1024 leaves 1024 / pi, or 326 rows.
    ASSERT_EQ(img.size(), QSize(1024, 326));
    EXPECT_EQ(img.pixelColor(5, 160).alpha(), 0);
    EXPECT_EQ(img.pixelColor(1018, 160).alpha(), 0);
    EXPECT_EQ(img.pixelColor(512, 160), QColor(255, 255, 255, 255));
    // Along the band edge the white fades out without turning grey.
    for (int x = 0; x < 1024; ++x) {
        const QColor c = img.pixelColor(x, 160);
        // Nearly transparent pixels are skipped, as their colour hardly shows. Above that, a red
        // below 245 would mean the white had been mixed with the black of empty pixels.
        if (c.alpha() > 8) {
            ASSERT_GE(c.red(), 245) << "dark fringe at x " << x << " alpha " << c.alpha();
        }
    }
}
