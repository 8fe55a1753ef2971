/*
 * Renders base colour and mask textures for products from one small PDF and checks file names,
 * sizes and single pixels. The fixture opens the artwork and builds both extractors; a test then
 * adds products to input, calls run() once and reads the images back from the Textures folder.
 * Status, progress and log callbacks append to the fixture's lists, so their order can be checked
 * as well. Pixel positions follow from the page size, so changing the artwork means working them
 * out again.
 */
#include "core/export/mask_only_export.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/mask/shader_group.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

const char* const RED = "Fill (1.00,0.00,0.00)";

// 576 x 288 pt (whole pixels at the dpis of 1024 and 2048): a red ink on the left quarter, a green
// rectangle on the right, a magenta die-cut frame on the visible layer "BK_CUT".
PdfBuilder artwork() {
    // At 1024 pixels across, a point is 1024 / 576 = 1.78 pixels. The red ink then ends at x 256,
    // and the frame's left line is centred on x 384.
    PdfBuilder b(576, 288);
    const int art = b.add_layer("Art");
    const int cut = b.add_layer("BK_CUT");
    b.begin_layer(art).fill_rect({0, 0, 144, 288}, {1, 0, 0}).fill_rect({432, 72, 504, 216}, {0, 1, 0});
    b.end_marked();
    b.begin_layer(cut).stroke_rect({216, 86, 360, 202}, {1, 0, 1}, 8).end_marked();
    return b;
}

struct MaskOnly : ::testing::Test {
    // Declared first so that it is destroyed last: the folder is removed after the document and
    // the extractors are gone.
    QTemporaryDir dir;
    std::shared_ptr<PdfDocument> doc;
    std::unique_ptr<AIExtractor> extractor;
    std::unique_ptr<ColorExtractor> colors;
    MaskOnlyInput input;
    std::vector<QString> statuses, logs;
    std::vector<int> progress;

    void SetUp() override {
        doc = PdfDocument::open_bytes(artwork().bytes(), dir.filePath("label.pdf"));
        extractor = std::make_unique<AIExtractor>(doc);
        colors = std::make_unique<ColorExtractor>(doc);
        // The Textures folder is created below, while work_dir is only set as a path.
        input.textures_dir = dir.filePath("Textures");
        input.work_dir = dir.filePath("work");
        QDir().mkpath(input.textures_dir);
        input.res_val = 1024;
    }
    // Keeps the defaults of make_group and replaces just its layer list.
    static Json group(const std::string& name, Json entries) {
        Json g = make_group(name);
        g["layers"] = std::move(entries);
        return g;
    }
    MaskOnlyProduct product(const std::string& name, Json groups, std::optional<QRectF> roi = std::nullopt,
                            bool cylindrical = false) {
        MaskOnlyProduct p;
        p.name = name;
        p.roi = roi;
        p.cylindrical = cylindrical;
        p.groups = std::move(groups);
        return p;
    }
    // Products have to be in input before this call. An exception from the export passes through
    // to the test.
    void run() {
        MaskOnlyCallbacks cb;
        cb.status = [this](const QString& s) { statuses.push_back(s); };
        cb.progress = [this](int p) { progress.push_back(p); };
        cb.log = [this](const QString& s) { logs.push_back(s); };
        write_mask_only_textures(*extractor, *colors, input, cb);
    }
    // A file that is absent or unreadable gives a null image, which is why tests assert on isNull
    // before trusting pixels.
    QImage read(const QString& relative) const { return QImage(dir.filePath("Textures/" + relative)); }
};

}  // namespace

TEST_F(MaskOnly, ProductWithoutNameWritesIntoTexturesRedInkIsGrey76) {
    input.products.push_back(
        product("", Json::array({group("Red Ink", Json::array({make_color_entry(RED)}))})));
    run();
    const QImage base = read("base_color.png");
    ASSERT_FALSE(base.isNull());
    EXPECT_FALSE(base.hasAlphaChannel()) << "RGB";
    // The page is 2:1, so 1024 across gives 512 down.
    EXPECT_EQ(base.size(), QSize(1024, 512));
    const QImage mask = read("Red_Ink_mask.png");
    ASSERT_FALSE(mask.isNull());
    EXPECT_TRUE(mask.hasAlphaChannel()) << "written as RGBA";
    EXPECT_EQ(mask.size(), QSize(1024, 512));
    // Pure red has a luma of 0.299 * 255 = 76.2, stored as 76. Pixel x 100 lies inside the ink,
    // which ends at 256, and x 700 lies well outside it.
    EXPECT_EQ(mask.pixel(100, 256), qRgba(76, 76, 76, 255)) << "the ink's luma";
    EXPECT_EQ(mask.pixel(700, 256), qRgba(0, 0, 0, 255));
    EXPECT_EQ(statuses.front(), "Exporting Product: ...");
    // The empty product name leaves two blanks before the arrow.
    EXPECT_EQ(statuses.back(), "Exporting Product:  -> Mask: Red Ink");
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));
}

TEST_F(MaskOnly, PlanarRoiTwiceAsWideGivesTheResolutionAcross) {
    input.res_val = 2048;
    // 0.5 x 576 pt by 0.5 x 288 pt: 288 x 144 pt.
    input.products.push_back(
        product("Jar", Json::array({group("G", Json::array())}), QRectF(0, 0, 0.5, 0.5)));
    run();
    // The 288 x 144 pt crop is 2:1 again; its longer side takes the full 2048 pixels.
    EXPECT_EQ(read("Jar/base_color.png").size(), QSize(2048, 1024));
    const QImage mask = read("Jar/G_mask.png");
    EXPECT_EQ(mask.size(), QSize(2048, 1024));
    EXPECT_EQ(mask.pixel(1000, 500), qRgba(0, 0, 0, 255)) << "a group without entries is black";
}

TEST_F(MaskOnly, CylindricalIsPiWideCentredOnBlack) {
    // The left quarter (the red ink) as ROI: 144 x 288 pt, widened to pi x 144 by 288.
    input.products.push_back(product("Bottle",
                                     Json::array({group("Red", Json::array({make_color_entry(RED)}))}),
                                     QRectF(0, 0, 0.25, 1), true));
    run();
    const QImage base = read("Bottle/base_color.png");
    const QImage mask = read("Bottle/Red_mask.png");
    ASSERT_FALSE(base.isNull());
    ASSERT_EQ(base.size(), mask.size());
    EXPECT_EQ(base.width(), 1024);
    // The widened area is pi * 144 by 288 pt, a ratio of pi / 2 or about 1.571. The tolerance
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(double(base.width()) / base.height(), std::numbers::pi / 2, 0.02);
    const int y = base.height() / 2, w = base.width();
    // The crop fills the middle 1 / pi of the width, the bands either side are black.
    EXPECT_EQ(base.pixel(w / 2, y), qRgb(255, 0, 0));
    EXPECT_EQ(mask.pixel(w / 2, y), qRgba(76, 76, 76, 255));
    // The crop covers 0.5 plus or minus 1 / (2 * pi) of the width, from about 0.341 to 0.659. So
    // 0.30 and 0.70 fall just outside it, and the other two test the outer edges.
    for (int x : {5, int(w * 0.30), int(w * 0.70), w - 5}) {
        EXPECT_EQ(base.pixel(x, y), qRgb(0, 0, 0)) << x;
        EXPECT_EQ(mask.pixel(x, y), qRgba(0, 0, 0, 255)) << x;
    }
}

TEST_F(MaskOnly, BoxFacesGiveSquaresForEveryProductWhateverItsRoi) {
    input.res_val = 2048;
    // Two faces side by side, whose union runs from 0 to 0.5 across and from 0.25 to 0.75 down.
    input.box_rects = {QRectF(0.0, 0.25, 0.25, 0.5), QRectF(0.25, 0.25, 0.25, 0.5)};
    const Json groups = Json::array({group("Red", Json::array({make_color_entry(RED)}))});
    // A has an ROI of its own and B is cylindrical, yet the same size and pixels are expected of
    // both, since the box faces override either setting.
    input.products.push_back(product("A", groups, QRectF(0.5, 0.5, 0.5, 0.5)));
    input.products.push_back(product("B", groups, std::nullopt, true));
    run();
    for (const char* p : {"A", "B"}) {
        const QImage base = read(QString(p) + "/base_color.png");
        const QImage mask = read(QString(p) + "/Red_mask.png");
        EXPECT_EQ(base.size(), QSize(2048, 2048)) << p;
        EXPECT_EQ(mask.size(), QSize(2048, 2048)) << p;
        // The union is the left half, 288 x 144 pt: a 288 pt square from the page's top; its left half
        // is the red ink.
        EXPECT_EQ(base.pixel(500, 1024), qRgb(255, 0, 0)) << p;
        EXPECT_EQ(mask.pixel(500, 1024), qRgba(76, 76, 76, 255)) << p;
        // With 2048 pixels over 288 pt, x 500 is about 70 pt into the page and x 1500 about 211
        // pt, on either side of the ink's edge at 144.
        EXPECT_EQ(mask.pixel(1500, 1024), qRgba(0, 0, 0, 255)) << p;
    }
}

TEST_F(MaskOnly, NamesOnDiskAndTheDieCutLayerInTheBase) {
    input.products.push_back(
        product("Tall Jar", Json::array({group("Gold Foil", Json::array()),
                                         group("Gold-Foil", Json::array({make_color_entry(RED)})),
                                         group("Side:Panel", Json::array())})));
    run();
    // Product folders keep the blank, whereas in mask file names a blank, a hyphen and a colon
    // each turn into an underscore.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Textures/Tall Jar/base_color.png"))) << "the blank stays";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Textures/Tall Jar/Side_Panel_mask.png")));
    // Both groups write Gold_Foil_mask.png; the later one's mask remains.
    EXPECT_EQ(read("Tall Jar/Gold_Foil_mask.png").pixel(100, 256), qRgba(76, 76, 76, 255));
    // The die-cut frame is drawn as the document shows it.
    const QImage base = read("Tall Jar/base_color.png");
    // This x is 384, the middle of the frame's 8 pt left line; y 256 is 144 pt down, between the
    // frame's top and bottom.
    EXPECT_EQ(base.pixel(int(216.0 / 576 * 1024), 256), qRgb(255, 0, 255));
}

TEST_F(MaskOnly, AnEntryThatFailsIsLoggedAndLeftOut) {
    // A shape record without its geometry.
    Json broken =
        Json{{"id", "shape_broken"}, {"name", "Rect"}, {"type", "Shape"}, {"shape_data", {{"type", "rect"}}}};
    input.products.push_back(
        product("", Json::array({group("G", Json::array({std::move(broken), make_color_entry(RED)}))})));
    run();
    // The entry is skipped and named by its id, while the valid red entry after it is still drawn.
    // One bad record does not cost the group its mask.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].startsWith("Export render error shape_broken: ")) << logs[0].toStdString();
    EXPECT_EQ(read("G_mask.png").pixel(100, 256), qRgba(76, 76, 76, 255)) << "written without it";
}

TEST_F(MaskOnly, AProductFolderThatCannotBeMadeEndsTheRun) {
    // A file where the product's folder would go.
    QFile blocker(dir.filePath("Textures/Jar"));
    // Opening for writing creates the empty file that takes up the folder's name.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    input.products.push_back(product("Jar", Json::array()));
    // Unlike a bad entry, a folder that cannot be made is not just logged, because the product
    // would have nowhere to write.
    EXPECT_THROW(run(), std::runtime_error);
}
