/*
 * Builds small PDFs in memory, runs ColorExtractor over them, writes masks as PNG files into a
 * temporary folder and checks the pixels read back. Two kinds of mask are covered:
 * export_color_mask paints the ink of one colour key on transparency, and
 * export_elements_batch_mask paints the listed elements white on black. At 72 dpi a point is a
 * pixel, so drawing coordinates double as probe positions; at 144 dpi they are multiplied by two.
 * Both exports are also held to what they do with unknown keys or ids and with a path that cannot
 * be written.
 */
#include "core/analysis/color_extractor.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

std::unique_ptr<ColorExtractor> analyse(const PdfBuilder& b) {
    return std::make_unique<ColorExtractor>(PdfDocument::open_bytes(b.bytes(), "art.pdf"));
}

// Bounding box of the pixels that pass `keep`, in pixels.
template <typename Pred>
QRect ink_box(const QImage& img, Pred keep) {
    // A default QRect is null and uniting it with a pixel yields that pixel, so the first hit
    // starts the box. With no hit it stays null, which callers test with isNull().
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (keep(img.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// Alpha of 1 is enough, so a faint antialiased edge counts as ink here.
bool any_opaque(const QImage& img) {
    return !ink_box(img, [](QColor c) { return c.alpha() > 0; }).isNull();
}
// Only red is read, which is enough where the picture is black, white or grey.
bool white(QColor c) { return c.red() > 127; }

}  // namespace

TEST(ColorMask, InkDrawsTheKeyInItsOwnStyleOnTransparency) {
    PdfBuilder b(200, 100);
    b.fill_rect({10, 10, 50, 50}, {1, 0, 0});
    b.fill_rect({60, 10, 90, 40}, {0, 1, 0});  // another ink: not in the red mask
    b.stroke_line({100, 50}, {190, 50}, {0, 0, 1}, 5);
    b.stroke_rect({120, 70, 180, 90}, {0.5, 0.5, 0.5}, 1, "[6 4] 0");
    const auto ex = analyse(b);
    QTemporaryDir dir;
    const QString red = dir.filePath("red.png");
    ASSERT_TRUE(ex->export_color_mask("Fill (1.00,0.00,0.00)", red, 72));
    // PNG colour type 6 is RGB with an alpha channel.
    EXPECT_EQ(test::png_color_type(red), 6);
    const QImage img(red);
    ASSERT_EQ(img.size(), QSize(200, 100));
    EXPECT_EQ(img.pixelColor(30, 30), QColor(255, 0, 0, 255));
    EXPECT_EQ(img.pixelColor(75, 25).alpha(), 0);
    EXPECT_EQ(img.pixelColor(5, 5).alpha(), 0);

    const QString blue = dir.filePath("blue.png");
    ASSERT_TRUE(ex->export_color_mask("Stroke (0.00,0.00,1.00)", blue, 72));
    // The stroke spans y 47.5 to 52.5: rows 48 to 51 are fully covered, 47 and 52 half. Half
    // coverage lies right at the 127 threshold, so the height may be 4 to 6.
    const QRect line = ink_box(QImage(blue), [](QColor c) { return c.alpha() > 127; });
    EXPECT_NEAR(line.height(), 5, 1) << "a 5 pt stroke is 5 px at 72 dpi";
    EXPECT_NEAR(line.width(), 90, 1);

    const QString dashed = dir.filePath("dashed.png");
    ASSERT_TRUE(ex->export_color_mask("Stroke (0.50,0.50,0.50)", dashed, 72));
    const QImage d(dashed);
    int gaps = 0;
    // Row 70 lies under the rectangle's top edge, and columns 121 to 178 keep clear of its
    // vertical sides. Dashes of 6 and gaps of 4 leave roughly 23 of the 58 columns open; partly
    // covered ones have alpha above 0 and are not counted, hence the low bound.
    for (int x = 121; x < 179; ++x) gaps += d.pixelColor(x, 70).alpha() == 0;
    EXPECT_GT(gaps, 10) << "the dash pattern is kept";
}

TEST(ColorMask, ImageClipAndUnknownKeys) {
    PdfBuilder b(100, 100);
    b.save().clip_rect({10, 10, 60, 60}).draw_image(b.add_image(8, 8, {1, 0, 0}), {0, 0, 80, 80}).restore();
    const auto ex = analyse(b);
    QTemporaryDir dir;
    // The elements are the clip and the image. Their keys are known, so the export succeeds, yet
    // the mask stays transparent: true does not mean that something was drawn.
    for (const auto& e : ex->elements) {
        const QString path = dir.filePath("k.png");
        ASSERT_TRUE(ex->export_color_mask(e.color_key, path, 72)) << e.color_key;
        EXPECT_FALSE(any_opaque(QImage(path))) << e.color_key << " shows nothing";
    }
    const QString none = dir.filePath("none.png");
    EXPECT_FALSE(ex->export_color_mask("Fill (0.12,0.34,0.56)", none, 72));
    EXPECT_FALSE(QFile::exists(none));
    // A failed write is reported as false, not as a written mask.
    test::write_file(dir.filePath("file"), "x");
    // "file" is a regular file, so no path below it can be created.
    EXPECT_FALSE(ex->export_color_mask(ex->elements[0].color_key, dir.filePath("file/k.png"), 72));
}

TEST(ColorMask, TextIsBlackOnItsOwnBaselineDirection) {
    PdfBuilder b(300, 300);
    b.text({20, 60}, "WIDE TEXT", 20, {1, 0, 0});
    b.rotated_text({250, 280}, "SIDE PANEL", 20, {1, 0, 0}, 90);
    const auto ex = analyse(b);
    QTemporaryDir dir;
    const QString path = dir.filePath("text.png");
    ASSERT_TRUE(ex->export_color_mask("Text (1.00,0.00,0.00)", path, 72));
    const QImage img(path);
    const QRect all = ink_box(img, [](QColor c) { return c.alpha() > 127; });
    ASSERT_FALSE(all.isNull());
    for (const ElementRecord& e : ex->elements) {
        const Rect& s = e.span.bbox;
        const QRect area(static_cast<int>(s.x0) - 2, static_cast<int>(s.y0) - 2,
                         static_cast<int>(s.width()) + 4, static_cast<int>(s.height()) + 4);
        const QRect ink = ink_box(img.copy(area), [](QColor c) { return c.alpha() > 127; });
        ASSERT_FALSE(ink.isNull()) << e.span.text;
        // Horizontal text stays wide, the side panel's text stays tall.
        EXPECT_EQ(ink.width() > ink.height(), s.width() > s.height()) << e.span.text;
    }
    bool black = true;
    for (int y = all.top(); y <= all.bottom(); ++y)
        for (int x = all.left(); x <= all.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Edge pixels are partly transparent and their colour is subject to rounding, so only
            // fully opaque ones must be black.
            if (c.alpha() == 255) black = black && c.red() == 0 && c.green() == 0 && c.blue() == 0;
        }
    EXPECT_TRUE(black);
}

TEST(ColorMask, MatchesThePageRenderOnARotatedPage) {
    PdfBuilder b(200, 100);
    b.set_rotate(90);
    b.fill_rect({10, 10, 60, 40}, {1, 0, 0});
    b.frame({100, 10, 190, 90}, {120, 30, 170, 70}, {1, 0, 0}, true);
    const auto ex = analyse(b);
    QTemporaryDir dir;
    const QString path = dir.filePath("red.png");
    ASSERT_TRUE(ex->export_color_mask("Fill (1.00,0.00,0.00)", path, 144));
    const QImage mask = QImage(path).convertToFormat(QImage::Format_RGBA8888);
    // Red fills are all that this page paints, so the red mask and the page's own render must
    // cover the same pixels, rotation and the frame's hole included.
    const QImage page =
        render_page1(*ex->doc, 144, RenderColor::Rgb, true).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(mask.size(), page.size());
    // Rotation turns 200 x 100 points into 100 x 200, and 144 dpi doubles both.
    EXPECT_EQ(mask.size(), QSize(200, 400));
    int differ = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            differ += std::abs(mask.pixelColor(x, y).alpha() - page.pixelColor(x, y).alpha()) > 2;
    EXPECT_EQ(differ, 0);
}

TEST(ElementMask, ListedElementsAreWhiteOnBlack) {
    // Ids number paths first, then images, then text, so they differ from the paint order below:
    // the frame is elem_1 although it is drawn after the linked image.
    PdfBuilder b(300, 200);
    b.save().clip_rect({10, 10, 70, 70});                            // elem_0: clip
    b.draw_image(b.add_image(8, 8, {0, 1, 0}), {20, 20, 140, 140});  // elem_2: linked to elem_0
    b.restore();
    b.frame({150, 10, 250, 110}, {175, 35, 225, 85}, {0, 0, 1}, true);  // elem_1: even-odd donut
    b.text({20, 180}, "MMM", 20, {1, 0, 0});                            // elem_4
    b.draw_image(b.add_image(8, 8, {1, 1, 0}), {260, 150, 290, 190});   // elem_3: unlinked
    const auto ex = analyse(b);
    ASSERT_EQ(ex->elements.size(), 5u);
    ASSERT_EQ(ex->elements[2].linked_clip_id.value_or(""), "elem_0");
    QTemporaryDir dir;
    const QString path = dir.filePath("elements.png");
    // elem_0 is not listed, yet its shape appears because elem_2 links to it. elem_99 does not
    // exist and is passed over without failing the export.
    ASSERT_TRUE(
        ex->export_elements_batch_mask({"elem_1", "elem_2", "elem_3", "elem_4", "elem_99"}, path, 72));
    EXPECT_EQ(test::png_color_type(path), 2);
    const QImage img(path);
    ASSERT_EQ(img.size(), QSize(300, 200));
    struct Probe {
        int x, y;
        bool white;
        const char* what;
    };
    const Probe probes[] = {
        {40, 40, true, "the linked clip's shape"},
        {15, 15, true, "the clip reaches past the image and still counts"},
        {100, 100, false, "the image outside its clip"},
        {160, 20, true, "the donut's ring"},
        {200, 60, false, "the donut's hole"},
        {275, 170, true, "an unlinked image fills its placement"},
        {5, 195, false, "background"},
    };
    for (const auto& p : probes) EXPECT_EQ(white(img.pixelColor(p.x, p.y)), p.white) << p.what;
    const Rect& t = ex->elements[4].span.bbox;
    const QRect text = ink_box(img.copy(QRect(static_cast<int>(t.x0), static_cast<int>(t.y0),
                                              static_cast<int>(t.width()), static_cast<int>(t.height()))),
                               white);
    EXPECT_FALSE(text.isNull()) << "text is white";
}

TEST(ElementMask, StrokesAreOnePointAndEmptyListsWriteNothing) {
    PdfBuilder b(200, 100);
    const int cut = b.add_layer("BK_CUT");
    b.stroke_line({10, 50}, {190, 50}, {0, 0, 1}, 5);
    b.begin_layer(cut).fill_rect({20, 70, 180, 90}, {1, 0, 1}).end_marked();  // die-cut: stroked, not filled
    const auto ex = analyse(b);
    QTemporaryDir dir;
    const QString path = dir.filePath("m.png");
    ASSERT_TRUE(ex->export_elements_batch_mask({"elem_0", "elem_1"}, path, 144));
    const QImage img(path);
    // Rows 60 to 129 hold the line at y = 100 and leave out the die-cut outline, whose top edge is
    // at y = 140. The line was drawn 5 pt wide, which would be 10 px.
    const QRect line = ink_box(img.copy(0, 60, 400, 70), [](QColor c) { return c.red() > 127; });
    EXPECT_NEAR(line.height(), 2, 1) << "1 pt at 144 dpi";
    EXPECT_TRUE(white(img.pixelColor(100, 140)));   // the die-cut outline
    EXPECT_FALSE(white(img.pixelColor(200, 160)));  // not its inside

    const QString unknown = dir.filePath("unknown.png");
    // Ids that match nothing still give a full-size black mask, whereas the empty list below
    // returns false and leaves no file.
    ASSERT_TRUE(ex->export_elements_batch_mask({"elem_7", "nothing"}, unknown, 72));
    const QImage blank(unknown);
    EXPECT_EQ(blank.size(), QSize(200, 100));
    EXPECT_TRUE(ink_box(blank, [](QColor c) { return c.red() || c.green() || c.blue(); }).isNull());

    const QString empty = dir.filePath("empty.png");
    EXPECT_FALSE(ex->export_elements_batch_mask({}, empty, 72));
    EXPECT_FALSE(QFile::exists(empty));
    test::write_file(dir.filePath("file"), "x");
    // A failed write throws here, while export_color_mask returns false for it.
    EXPECT_ANY_THROW(ex->export_elements_batch_mask({"elem_0"}, dir.filePath("file/m.png"), 72));
}
