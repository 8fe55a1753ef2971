/*
 * Renders small generated PDFs with render_base_preview and checks the PNG it leaves on disk. Each
 * page has a blue square on one layer and a red one on a second layer whose name and visibility
 * vary, so single pixels tell which layers were painted. The tests cover which layer gets hidden,
 * how the resolution sets the pixel size, and that an older file survives a render that is
 * discarded or fails.
 */
#include "core/analysis/base_preview.h"

#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

// A 144 x 72 point page: blue art on the left, the second layer's red square on the right.
QString write_artwork(const QTemporaryDir& tmp, const std::string& cut_name, bool cut_on) {
    // At 72 dpi one point is one pixel, so the tests can probe (25, 25) for the blue square, (100,
    // 25) for the red one and (60, 60) for bare page.
    PdfBuilder b(144, 72);
    const int art = b.add_layer("Art");
    const int cut = b.add_layer(cut_name, cut_on);
    b.begin_layer(art).fill_rect({10, 10, 40, 40}, {0, 0, 1}).end_marked();
    b.begin_layer(cut).fill_rect({80, 10, 120, 40}, {1, 0, 0}).end_marked();
    // The suffix keeps the two BK_CUT cases, one switched on and one off, in separate files.
    const QString path = tmp.filePath(QString::fromStdString(cut_name) + (cut_on ? "_on" : "_off") + ".pdf");
    b.save(path);
    return path;
}

}  // namespace

TEST(BasePreview, HidesOnlyEntriesNamedExactlyBkCut) {
    struct Case {
        std::string name;
        bool on;
        int switched_off;
        bool cut_visible;
    };
    // A layer that is already off stays hidden but is not counted as switched off. Another letter
    // case or a longer name does not match, so the red square stays visible.
    const Case cases[] = {
        {"BK_CUT", true, 1, false},
        {"BK_CUT", false, 0, false},
        {"bk_cut", true, 0, true},
        {"BK_CUT copy", true, 0, true},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        // The test does not create the "preview" folder, so the first render has to. The later
        // cases replace the file of the case before.
        const QString out = tmp.filePath("preview/base_preview.png");
        const auto result = render_base_preview(write_artwork(tmp, c.name, c.on), 72, out);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->cut_entries_off, c.switched_off) << c.name;
        EXPECT_EQ(result->pixel_size, QSize(144, 72));
        EXPECT_EQ(test::png_color_type(out), 6) << "RGB with alpha";
        const QImage img(out);
        ASSERT_EQ(img.size(), QSize(144, 72));
        EXPECT_EQ(QColor(img.pixelColor(25, 25)), QColor(0, 0, 255)) << c.name;
        EXPECT_EQ(img.pixelColor(60, 60).alpha(), 0) << "unpainted page stays transparent";
        EXPECT_EQ(img.pixelColor(100, 25).alpha(), c.cut_visible ? 255 : 0) << c.name;
    }
}

// Pixels are points times resolution over 72: 144 x 150 / 72 = 300 wide and 72 x 150 / 72 = 150
// high.
TEST(BasePreview, ResolutionSetsPixelSize) {
    QTemporaryDir tmp;
    const QString pdf = write_artwork(tmp, "BK_CUT", true);
    const auto result = render_base_preview(pdf, 150, tmp.filePath("base_preview.png"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixel_size, QSize(300, 150));
    EXPECT_EQ(QImage(tmp.filePath("base_preview.png")).size(), QSize(300, 150));
}

TEST(BasePreview, DiscardedOrFailedRenderLeavesTheOlderFileWhole) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("base_preview.png");
    test::write_file(out, "older");
    const QString pdf = write_artwork(tmp, "BK_CUT", true);

    // A callback that returns false discards the render: the result is empty, nothing is thrown
    // and the older file stays.
    EXPECT_FALSE(render_base_preview(pdf, 72, out, [] { return false; }));
    EXPECT_EQ(test::read_file(out), "older");

    // Has a PDF header but no objects, so it fails as a document, while the next path fails
    // because there is no file.
    test::write_file(tmp.filePath("broken.pdf"), "%PDF-1.4\nnothing here");
    EXPECT_ANY_THROW(render_base_preview(tmp.filePath("broken.pdf"), 72, out));
    EXPECT_ANY_THROW(render_base_preview(tmp.filePath("missing.pdf"), 72, out));
    EXPECT_EQ(test::read_file(out), "older");

    // The same call with a callback that agrees does replace the file, so the refusal above was
    // the callback's doing.
    ASSERT_TRUE(render_base_preview(pdf, 72, out, [] { return true; }));
    EXPECT_EQ(QImage(out).size(), QSize(144, 72)) << "an older file is replaced";
}
