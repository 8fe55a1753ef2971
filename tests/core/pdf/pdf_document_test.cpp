/*
 * Checks how documents open or fail to open, how a rotated page is measured and drawn, how pixel
 * sizes follow from the resolution, and how layer states behave across copies. The documents are
 * mostly built in memory, and sample files are used when the fixtures are present. Failures are
 * checked by their message text, which names the file without its folder.
 */
#include "core/pdf/pdf_document.h"
#include "core/pdf/page_render.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {
// Returns the error message, or "opened" on success, so that the table can compare plain strings.
// An exception of another type is not caught and fails the test.
std::string open_error(const QByteArray& bytes) {
    try {
        PdfDocument::open_bytes(bytes, "/some/where/art.pdf");
    } catch (const DocumentError& e) {
        return e.what();
    }
    return "opened";
}
}  // namespace

TEST(PdfDocument, UnreadableInputsGiveClearErrors) {
    struct Case {
        QByteArray bytes;
        const char* text;
    };
    const Case cases[] = {
        {QByteArray(), "cannot open art.pdf: the file is empty"},
        {QByteArray("this is a text file, not a PDF\n"), "cannot open art.pdf: not a PDF document"},
        {test::zero_page_pdf(), "cannot open art.pdf: the document has no pages"},
        {test::encrypted_pdf(), "cannot open art.pdf: the document is encrypted and needs a password"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_error(c.bytes), c.text);
    EXPECT_THROW(PdfDocument::open("/no/such/file.pdf"), DocumentError);
}

TEST(PdfDocument, RealWorldSamplesOpenOrFailClearly) {
    SKIP_WITHOUT_FIXTURES();
    auto rotated = PdfDocument::open(test::fixture("pdf/habibi-rotated.pdf"));
    EXPECT_EQ(rotated->page_count(), 4);
    EXPECT_EQ(rotated->page1().rotation, 90);
    EXPECT_GT(rotated->page1().width(), rotated->page1().height());  // portrait page turned on its side
    // The size worked out without drawing must agree with the size of a real render.
    EXPECT_EQ(page1_pixel_size(*rotated, 72), render_page1(*rotated, 72, RenderColor::Rgb, false).size());

    for (const char* name : {"pdf/bad1.pdf", "pdf/libreoffice-writer-password.pdf"}) {
        try {
            PdfDocument::open(test::fixture(name));
            // Reached only when the open did not throw.
            ADD_FAILURE() << name << " opened";
        } catch (const DocumentError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
        }
    }
}

TEST(PdfDocument, RotatedPageKeepsOneOrientation) {
    PdfBuilder b(612, 792);
    b.set_rotate(90);
    b.fill_rect({0, 0, 100, 50}, {1, 0, 0});  // top left of the unrotated page
    auto doc = PdfDocument::open_bytes(b.bytes(), "r.pdf");
    EXPECT_EQ(doc->page1().rotation, 90);
    // Width and height are those of the page after turning, so 612 by 792 becomes 792 by 612.
    EXPECT_DOUBLE_EQ(doc->page1().width(), 792);
    EXPECT_DOUBLE_EQ(doc->page1().height(), 612);
    const QImage img = render_page1(*doc, 72, RenderColor::Rgb, false);
    ASSERT_EQ(img.size(), QSize(792, 612));
    // Turned clockwise, the top-left corner of the artwork lands at the top right.
    EXPECT_EQ(img.pixelColor(792 - 10, 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 255, 255));
}

TEST(PdfDocument, PixelSizesAndClippedRenders) {
    PdfBuilder b(612, 792);
    b.fill_rect({100, 100, 200, 200}, {0, 0, 1});
    auto doc = PdfDocument::open_bytes(b.bytes(), "a.pdf");
    // 612 * 150 / 72 = 1275 and 792 * 150 / 72 = 1650.
    EXPECT_EQ(page1_pixel_size(*doc, 150), QSize(1275, 1650));
    const QImage full = render_page1(*doc, 144, RenderColor::Rgb, true);
    // The crop is in pixels of the full render. At 144 dpi the blue square covers 200 to 400, so
    // this crop crosses its left and top edges.
    const QImage part = render_page1(*doc, 144, RenderColor::Rgb, true, QRect(150, 150, 300, 100));
    ASSERT_EQ(part.size(), QSize(300, 100));
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 300; x += 13) ASSERT_EQ(part.pixel(x, y), full.pixel(150 + x, 150 + y));
    // With alpha, the parts of the page that nothing paints stay transparent.
    EXPECT_EQ(full.pixelColor(10, 10).alpha(), 0);
    EXPECT_EQ(render_page1(*doc, 72, RenderColor::Gray, false).format(), QImage::Format_Grayscale8);
}

TEST(PdfDocument, HandlesOnOneFileAreIndependent) {
    PdfBuilder b;
    const int a = b.add_layer("A");
    b.begin_layer(a).fill_rect({0, 0, 50, 50}, {1, 0, 0}).end_marked();
    auto doc = PdfDocument::open_bytes(b.bytes(), "a.pdf");
    {
        auto lk = doc->lock();
        doc->set_ocg_enabled(0, false);
    }
    auto copy = doc->clone();
    EXPECT_FALSE(copy->ocg_enabled(0));  // states travel with the copy
    copy->set_ocg_enabled(0, true);
    EXPECT_FALSE(doc->ocg_enabled(0));
    {
        // The guard puts the layer states back when the block ends, so the layer switched on
        // inside is off again below.
        OcgStateGuard guard(*doc);
        doc->set_ocg_enabled(0, true);
    }
    EXPECT_FALSE(doc->ocg_enabled(0));
}
