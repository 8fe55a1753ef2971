/*
 * Builds small PDFs in memory, traces their first page and checks what the trace records: which
 * drawings and images appear, in what order, and with which layer, clips, outline and paint. Tests
 * that need nothing but the trace use one helper that opens and traces in a single call, while the
 * others keep the document so they can trace it again or switch a layer. The last tests cover the
 * page content run, which yields text spans and trace together: its spans must equal those of the
 * separate text extraction, and a counter shows when the page is run again.
 */
#include "core/pdf/page_trace.h"
#include "core/base/json_io.h"
#include "core/pdf/page_content.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {
// The document handle is a temporary that ends with this statement, so the tests read only what
// the returned trace itself holds.
PageTrace trace(const PdfBuilder& b) { return trace_page1(*PdfDocument::open_bytes(b.bytes(), "t.pdf")); }
}  // namespace

TEST(PageTrace, LayerIsTheInnermostOptionalContentGroup) {
    PdfBuilder b;
    const int outer = b.add_layer("Outer");
    const int inner = b.add_layer("Inner");
    b.begin_layer(outer).fill_rect({0, 0, 10, 10}, {1, 0, 0});
    // "P" and "Span" are marks without a layer. They open inside Inner, so the lookup has to pass
    // over them to the nearest enclosing layer.
    b.begin_layer(inner).begin_marked("P").fill_rect({20, 0, 30, 10}, {1, 0, 0}).end_marked();
    b.begin_marked("Span").fill_rect({40, 0, 50, 10}, {1, 0, 0}).end_marked();
    // Layers and plain marks are closed by the same call, so the calls must balance: one too few
    // here would leave the next rectangle in Inner.
    b.end_marked();  // inner
    b.fill_rect({60, 0, 70, 10}, {1, 0, 0});
    b.end_marked();  // outer
    b.begin_marked("P").fill_rect({80, 0, 90, 10}, {1, 0, 0}).end_marked();
    const auto t = trace(b);
    ASSERT_EQ(t.drawings.size(), 5u);
    const char* expected[] = {"Outer", "Inner", "Inner", "Outer", ""};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(t.drawings[i].layer, expected[i]) << i;
}

TEST(PageTrace, HiddenLayersAreNotTraced) {
    PdfBuilder b;
    const int off = b.add_layer("Off", false);
    b.begin_layer(off).fill_rect({0, 0, 10, 10}, {1, 0, 0}).end_marked();
    b.fill_rect({20, 0, 30, 10}, {0, 0, 1});
    // The blue rectangle alone remains; the red one belongs to the layer that starts switched off.
    EXPECT_EQ(trace(b).drawings.size(), 1u);
}

TEST(PageTrace, FillAndStrokeOfOneOutlineAreOneDrawing) {
    PdfBuilder b(200, 200);
    b.fill_stroke_rect({10, 20, 110, 70}, {1, 0, 0}, {0, 0, 1}, 4);
    b.fill_rect({0, 0, 5, 5}, {0, 1, 0});
    b.stroke_rect({0, 0, 5, 5}, {0, 1, 0}, 1, "[3 2] 1");  // separate paths, the same outline
    const auto t = trace(b);
    // Three calls give two drawings: the red and blue rectangle is index 0, and the green fill and
    // the dashed green stroke merge into index 1.
    ASSERT_EQ(t.drawings.size(), 2u);
    const PageDrawing& d = t.drawings[0];
    EXPECT_EQ(d.kind, PageDrawing::Kind::FillStroke);
    EXPECT_EQ(*d.fill, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(*d.color, (std::vector<double>{0, 0, 1}));
    EXPECT_DOUBLE_EQ(*d.width, 4);
    // The rectangle is that of the path, not of the painted area. Half of the 4 point line on each
    // side would make it 8, 18, 112, 72.
    EXPECT_EQ(d.rect, (Rect{10, 20, 110, 70}));
    const Json j = d.to_json();
    EXPECT_EQ(j["type"], "fs");
    // A rectangle item holds two corners, not a corner and a size: 110 is the right edge, while
    // the width is 100.
    EXPECT_EQ(write_json(j["items"]), R"([["re", [10.0, 20.0, 110.0, 70.0]]])");
    const Json merged = t.drawings[1].to_json();
    EXPECT_EQ(merged["type"], "fs");
    EXPECT_EQ(merged["dashes"], "[ 3 2 ] 1");
    EXPECT_EQ(merged["width"], 1.0);
    EXPECT_EQ(merged["fill_opacity"], 1.0);
    // A drawing that is filled but not stroked leaves the width key out altogether.
    EXPECT_FALSE(
        trace(PdfBuilder(10, 10).fill_rect({0, 0, 5, 5}, {0, 1, 0})).drawings[0].to_json().contains("width"));
}

TEST(PageTrace, PlacementsKnowTheClipPathsInForce) {
    PdfBuilder b(300, 300);
    const std::string im = b.add_image(8, 8, {0, 0, 1});
    b.save().clip_rect({0, 0, 50, 50}).restore();      // drawing 0: over before the image
    b.save().clip_rect({0, 0, 300, 300});              // drawing 1
    // Text mode 7 adds the glyphs to the clip. It gets no entry in the drawings, so the next clip
    // path is index 2 and not 3.
    b.raw("BT 7 Tr /F1 12 Tf 10 10 Td (Clip) Tj ET");  // a text clip: in force, not a path
    b.save().clip_rect({20, 20, 200, 200});            // drawing 2
    b.draw_image(im, {10, 10, 250, 250});
    // The first restore lifts clip 2 before this image is drawn, and the second lifts clip 1 and
    // the text clip before the last image.
    b.restore().draw_image(im, {0, 0, 100, 100}).restore();
    b.draw_image(im, {100, 100, 200, 200});
    const auto t = trace(b);
    ASSERT_EQ(t.drawings.size(), 3u);
    ASSERT_EQ(t.images.size(), 3u);
    // Clips are indices into the drawings of the same trace, listed from the outermost inwards.
    EXPECT_EQ(t.images[0].clips, (std::vector<int>{1, 2}));
    EXPECT_EQ(t.images[1].clips, (std::vector<int>{1}));
    EXPECT_TRUE(t.images[2].clips.empty());
}

TEST(PageTrace, ClippingOfSwitchedOffLayersIsFollowedButNotListed) {
    // The library still sends the clipping of hidden content; it bounds the visible image after it.
    PdfBuilder b(300, 300);
    const int off = b.add_layer("Off", false);
    const int on = b.add_layer("On");
    const std::string im = b.add_image(8, 8, {0, 0, 1});
    // Clipping belongs to the graphics state, not to the marked section, so closing the layer does
    // not lift it. It stays in force until the restore at the end of the next line.
    b.save().begin_layer(off).clip_rect({0, 0, 100, 100}).end_marked();
    b.begin_layer(on).clip_rect({0, 0, 200, 200}).draw_image(im, {0, 0, 300, 300}).end_marked().restore();
    const auto doc = PdfDocument::open_bytes(b.bytes(), "t.pdf");
    const PageTrace t = trace_page1(*doc);
    ASSERT_EQ(t.drawings.size(), 1u);
    EXPECT_EQ(t.drawings[0].layer, "On");
    EXPECT_EQ(t.drawings[0].rect, (Rect{0, 0, 200, 200}));
    ASSERT_EQ(t.images.size(), 1u);
    // Index 0 is the clip of "On": the hidden clip takes no number, so the indices still match the
    // listed drawings.
    EXPECT_EQ(t.images[0].clips, (std::vector<int>{0}));
    // With every layer shown, both clips are the page's own.
    const PageTrace all = trace_page1(*doc, nullptr, true);
    ASSERT_EQ(all.drawings.size(), 2u);
    EXPECT_EQ(all.drawings[0].layer, "Off");
    // Now the hidden clip is listed first, and the clip of "On" moves from index 0 to 1.
    EXPECT_EQ(all.images[0].clips, (std::vector<int>{0, 1}));
}

TEST(PageTrace, CompoundPathKeepsItsHoleAndRule) {
    PdfBuilder b(200, 200);
    b.frame({10, 10, 110, 110}, {40, 40, 80, 80}, {0, 0, 0}, true);
    const auto t = trace(b);
    ASSERT_EQ(t.drawings.size(), 1u);
    const PageDrawing& d = t.drawings[0];
    EXPECT_TRUE(d.even_odd);
    int moves = 0, closes = 0;
    // The path keeps the raw segments, where each of the two rectangles has its own move and
    // close. The items below hold the same outlines as whole rectangles.
    for (const auto& s : d.path) {
        moves += s.op == PathSegment::Move;
        closes += s.op == PathSegment::Close;
    }
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(closes, 2);
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[1].rect(), (Rect{40, 40, 80, 80}));
}

TEST(PageTrace, ClipPathsAreListedWithoutColours) {
    PdfBuilder b(200, 200);
    const std::string im = b.add_image(8, 8, {0, 0, 1});
    b.save().clip_rect({20, 20, 60, 60}).draw_image(im, {0, 0, 100, 100}).restore();
    const auto t = trace(b);
    ASSERT_EQ(t.drawings.size(), 1u);
    // A clip paints nothing but still takes a place among the drawings, because images refer to it
    // by index.
    EXPECT_EQ(t.drawings[0].kind, PageDrawing::Kind::Clip);
    EXPECT_FALSE(t.drawings[0].has_fill());
    EXPECT_FALSE(t.drawings[0].has_stroke());
    EXPECT_EQ(t.drawings[0].rect, (Rect{20, 20, 60, 60}));
    ASSERT_EQ(t.images.size(), 1u);
    // The box is the full placement of the image, not cut down to the clip of 20 to 60. The width
    // below is in image pixels, not in points on the page.
    EXPECT_EQ(t.images[0].bbox, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(t.images[0].width, 8);
}

TEST(PageTrace, TriangleAndLinesGiveLineItemsWithClosure) {
    PdfBuilder b(100, 100);
    b.fill_triangle({10, 10}, {50, 10}, {30, 40}, {1, 0, 0});
    const auto t = trace(b);
    ASSERT_EQ(t.drawings.size(), 1u);
    const auto& items = t.drawings[0].items;
    ASSERT_EQ(items.size(), 3u);  // two drawn lines and the closing edge
    // The third line runs from (30, 40) back to the start at (10, 10).
    EXPECT_EQ(items[2].p[1], (Point{10, 10}));
    EXPECT_EQ(t.drawings[0].close_path, true);
}

TEST(PageTrace, AllLayersTracesHiddenGroupsWithoutSwitchingThem) {
    PdfBuilder b;
    const int off = b.add_layer("Off", false);
    b.begin_layer(off).fill_rect({0, 0, 10, 10}, {1, 0, 0}).end_marked();
    b.fill_rect({20, 0, 30, 10}, {0, 0, 1});
    const auto doc = PdfDocument::open_bytes(b.bytes(), "t.pdf");
    const PageTrace all = trace_page1(*doc, nullptr, true);
    ASSERT_EQ(all.drawings.size(), 2u);
    EXPECT_EQ(all.drawings[0].layer, "Off");
    // Showing all layers applies to that one trace; the document's own state stays off, so the
    // plain trace below finds one drawing again.
    EXPECT_FALSE(doc->ocg_enabled(0));
    EXPECT_EQ(trace_page1(*doc).drawings.size(), 1u);
}

// The one run of the page gives the same spans as the library's own text extraction of the page.
TEST(PageContent, TextFromTheOneRunIsThePagesOwnText) {
    PdfBuilder b(400, 400);
    const int off = b.add_layer("Off", false);
    b.text({20, 40}, "Plain", 12, {0, 0, 0});
    // Colour and size change within one text object, so "Red", "Blue" and "Big" must come out as
    // separate spans.
    b.raw("BT /F1 10 Tf 1 0 0 rg 20 300 Td (Red) Tj 0 0 1 rg (Blue) Tj /F1 14 Tf (Big) Tj ET");
    b.rotated_text({200, 300}, "Side", 12, {0, 0, 0}, 90);
    // Mode 3 paints no glyphs, yet the text is still on the page. Both ways of reading have to
    // treat it alike.
    b.raw("BT 3 Tr /F1 9 Tf 20 200 Td (Invisible) Tj ET");
    b.raw("q BT 7 Tr /F1 20 Tf 20 150 Td (Clip) Tj ET 0 1 0 rg 0 0 400 400 re f Q");
    b.begin_layer(off).text({20, 80}, "Hidden", 12, {0, 0, 0}).end_marked();
    const auto doc = PdfDocument::open_bytes(b.bytes(), "t.pdf");
    const std::vector<TextSpan> own = page1_text_spans(*doc);
    const std::vector<TextSpan> one_run = page1_content(*doc)->spans;
    ASSERT_EQ(one_run.size(), own.size());
    // Without this floor, two empty lists would pass the comparison.
    ASSERT_GE(own.size(), 6u);
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(one_run[i].text, own[i].text) << i;
        EXPECT_EQ(one_run[i].bbox, own[i].bbox) << own[i].text;
        EXPECT_EQ(one_run[i].origin, own[i].origin) << own[i].text;
        EXPECT_EQ(one_run[i].color, own[i].color) << own[i].text;
        EXPECT_EQ(one_run[i].size, own[i].size) << own[i].text;
        EXPECT_EQ(one_run[i].font, own[i].font) << own[i].text;
        EXPECT_EQ(one_run[i].flags, own[i].flags) << own[i].text;
        EXPECT_EQ(one_run[i].dir, own[i].dir) << own[i].text;
    }
}

TEST(PageContent, OneRunServesALoadUntilTheLayersChange) {
    PdfBuilder b(200, 200);
    const int layer = b.add_layer("Art");
    b.begin_layer(layer).fill_rect({10, 10, 50, 50}, {1, 0, 0}).end_marked();
    b.text({20, 150}, "T", 12, {0, 0, 0});
    const auto doc = PdfDocument::open_bytes(b.bytes(), "t.pdf");
    // The counter keeps its value between tests, so only the difference from here on means
    // anything.
    const long before = page1_content_runs();
    const auto first = page1_content(*doc);
    // This compares the handles, not the contents: the second call must return the very same
    // object.
    EXPECT_EQ(page1_content(*doc), first) << "the same layer states read the kept run";
    EXPECT_EQ(page1_content_runs() - before, 1);
    EXPECT_EQ(first->trace.drawings.size(), 1u);
    EXPECT_EQ(first->spans.size(), 1u);
    {
        // The lock is held for the switch alone and released at the end of the block, before the
        // page is read again.
        auto lock = doc->lock();
        doc->set_ocg_enabled(0, false);
    }
    const auto hidden = page1_content(*doc);
    EXPECT_EQ(page1_content_runs() - before, 2);
    EXPECT_TRUE(hidden->trace.drawings.empty());
    EXPECT_EQ(first->trace.drawings.size(), 1u) << "an earlier run stays whole for whoever holds it";
}
