/*
 * Draws small pages with PdfBuilder, runs ColorExtractor over them and checks the resulting
 * elements, colour keys, image placements, clip links and picking. Elements are numbered paths
 * first, then images, then text, and the expected "elem_N" ids rest on that order rather than on
 * the paint order. Several tests compare the image elements with list_page1_resources, which
 * supplies the object numbers that the builder does not give. Tests on switched-off layers also
 * capture stdout, because the analysis reports there how it found hidden images. The last tests
 * feed real, truncated and self-referencing files, where the analysis must end with a result or a
 * clear error.
 */
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/pdf/pdf_document.h"
#include "mupdf_support.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>

#include <functional>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;
using brelvik::test::Rgb;

namespace {

// The builder is written out at the moment of the call, so whatever is drawn on it afterwards is
// not part of the analysed document.
std::unique_ptr<ColorExtractor> analyse(const PdfBuilder& b) {
    return std::make_unique<ColorExtractor>(PdfDocument::open_bytes(b.bytes(), "art.pdf"));
}

// The pointers refer into ex.elements, so the extractor must outlive the result. They keep the
// order of the ids.
std::vector<const ElementRecord*> of_type(const ColorExtractor& ex, const std::string& type) {
    std::vector<const ElementRecord*> out;
    for (const auto& e : ex.elements)
        if (e.type == type) out.push_back(&e);
    return out;
}

// A key that was never seen counts as 0, so a missing key shows up as a wrong count rather than a
// crash.
int count_of(const ColorExtractor& ex, const std::string& key) {
    const ColorEntry* e = ex.colors.find(key);
    return e ? e->count : 0;
}

// Each edge is compared on its own, so a rectangle that is shifted but of the right size still
// fails.
void expect_rect_near(const Rect& a, const Rect& b, double tol = 0.01) {
    EXPECT_NEAR(a.x0, b.x0, tol);
    EXPECT_NEAR(a.y0, b.y0, tol);
    EXPECT_NEAR(a.x1, b.x1, tol);
    EXPECT_NEAR(a.y1, b.y1, tol);
}

}  // namespace

TEST(ColorExtractor, KeysFollowPaintKindLayerAndColour) {
    PdfBuilder b(300, 300);
    const int cut = b.add_layer("BK_CUT");
    b.fill_rect({10, 10, 20, 20}, {1, 0, 0});
    b.stroke_rect({30, 10, 40, 20}, {0.5, 0.5, 0.5}, 1);
    b.fill_stroke_rect({50, 10, 60, 20}, {0, 1, 0}, {0, 0, 1}, 2);
    // Filled on the page, but expected below as a stroke under the layer's name: for this layer
    // the name replaces the colour in the key.
    b.begin_layer(cut).fill_rect({70, 10, 80, 20}, {1, 0, 1}).end_marked();
    // The clip becomes an element of its own ahead of the fill it clips, so these calls give two
    // rows in the table.
    b.save().clip_rect({90, 10, 100, 20}).fill_rect({90, 10, 100, 20}, {0, 0, 0}).restore();
    b.text({10, 100}, "Blue", 12, {0, 0, 1});
    const auto ex = analyse(b);
    struct Row {
        const char* type;
        const char* key;
        const char* paint;
        bool visible;
    };
    const Row rows[] = {
        {"path", "Fill (1.00,0.00,0.00)", "fill", true},
        {"path", "Stroke (0.50,0.50,0.50)", "stroke", true},
        {"path", "Fill (0.00,1.00,0.00)", "fill", true},  // fill and stroke: keyed by the fill
        {"path", "BK_CUT", "stroke", true},
        {"path", "Clipping Path / Invisible", "clip", false},
        {"path", "Fill (0.00,0.00,0.00)", "fill", true},
        {"text", "Text (0.00,0.00,1.00)", "text", true},
    };
    ASSERT_EQ(ex->elements.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const ElementRecord& e = ex->elements[i];
        EXPECT_EQ(e.id, "elem_" + std::to_string(i));
        EXPECT_EQ(e.type, rows[i].type) << i;
        EXPECT_EQ(e.color_key, rows[i].key) << i;
        EXPECT_EQ(e.paint_type, rows[i].paint) << i;
        // Visibility and path_index are checked for paths alone. path_index equals the element
        // number here because paths are numbered before anything else.
        if (e.type == "path") {
            EXPECT_EQ(e.is_visible, rows[i].visible) << i;
            EXPECT_EQ(e.path_index, static_cast<int>(i));
        }
    }
    EXPECT_EQ(ex->elements[6].span.text, "Blue");
    // The span colour is packed as 0xRRGGBB, so pure blue is 0x0000ff.
    EXPECT_EQ(ex->elements[6].span.color, 0x0000ff);
    EXPECT_EQ(ex->get_element_by_id("elem_3"), &ex->elements[3]);
    // Lookup takes the exact spelling only: a leading zero, a sign, a missing number or another
    // prefix finds nothing, and 7 is one past the last element.
    for (const char* bad : {"elem_7", "elem_", "elem_03", "path_1", "elem_-1"})
        EXPECT_EQ(ex->get_element_by_id(bad), nullptr) << bad;
}

TEST(ColorExtractor, ColourKeyComponentsAreCorrectlyRounded) {
    struct Case {
        std::vector<double> c;
        const char* key;
    };
    // The result depends on the exact binary value. 0.995 is stored slightly below that decimal
    // and so gives 0.99, while multiplying by 100 before rounding could land on the half and give
    // 1.00. A single component, as in the last case, is written without padding to three.
    const Case cases[] = {
        {{1, 0, 0}, "Fill (1.00,0.00,0.00)"},
        {{0.125, 0.375, 0.005}, "Fill (0.12,0.38,0.01)"},  // exact halves to even; 0.005 lies above
        {{0.995, 0.1049999, 2.0 / 3.0}, "Fill (0.99,0.10,0.67)"},
        {{0.2}, "Fill (0.20)"},
    };
    for (const auto& c : cases) EXPECT_EQ(color_key_text("Fill", c.c), c.key);
}

TEST(ColorExtractor, PlacementsBecomeImageElementsOncePerPlace) {
    PdfBuilder b(400, 400);
    const std::string im = b.add_image(20, 20, {1, 0, 0});
    b.draw_image(im, {10, 10, 110, 110});
    b.draw_image(im, {200, 10, 300, 110});
    // 200.02 and 300.04 round to 200.0 and 300.0, so this placement repeats the one before it and
    // is dropped.
    b.draw_image(im, {200.02, 10, 300.04, 110});  // the same place after rounding to 0.1
    // 1 by 0.5 points is too small to become an element, which leaves two of the four placements.
    b.draw_image(im, {10, 300, 11, 300.5});       // 0.5 square points
    const auto ex = analyse(b);
    const auto images = of_type(*ex, "image");
    ASSERT_EQ(images.size(), 2u);
    const PageResources res = list_page1_resources(*ex->doc);
    // The image is drawn four times but is one object, so it is listed once and both elements
    // share its xref and colour key.
    ASSERT_EQ(res.images.size(), 1u);
    const int xref = res.images[0].xref;
    EXPECT_EQ(images[0]->xref, xref);
    EXPECT_EQ(images[0]->color_key, "Image (xref=" + std::to_string(xref) + ")");
    EXPECT_EQ(count_of(*ex, images[0]->color_key), 2);
    expect_rect_near(images[0]->bbox, {10, 10, 110, 110});
    // The tolerance of 0.01 also shows which duplicate survived: the later one starts at 200.02
    // and would fail.
    expect_rect_near(images[1]->bbox, {200, 10, 300, 110});
    EXPECT_EQ(write_json(images[0]->img_info.to_json()),
              "[" + std::to_string(xref) + R"(, 0, 20, 20, 8, "DeviceRGB", "", "", "", 0])");
}

TEST(ColorExtractor, ImageInsideFormHasItsObjectNumberAndPageRect) {
    PdfBuilder b(400, 400);
    const std::string im = b.add_image(30, 30, {0, 1, 0});
    const std::string fm = b.add_form_with_image(im, {10, 10, 60, 60}, {0, 0, 100, 100});
    // The form's origin lands at (100, 50), so the image at 10 to 60 inside it covers x 110 to 160
    // and y 60 to 110 on the page.
    b.draw_form(fm, 100, 50);
    const auto ex = analyse(b);
    const auto images = of_type(*ex, "image");
    ASSERT_EQ(images.size(), 1u);
    // The writer lists the image in the page's resources too: the full list has it twice.
    const PageResources res = list_page1_resources(*ex->doc);
    // Two resource entries stand against one element, because elements follow what is painted and
    // not how often an image is listed.
    ASSERT_EQ(res.images.size(), 2u);
    ASSERT_EQ(res.forms.size(), 1u);
    EXPECT_EQ(images[0]->xref, res.images[0].xref);
    // A referencer of 0 stands for the page itself; an image reached through a form carries that
    // form's xref.
    EXPECT_EQ(res.images[0].referencer, 0);
    EXPECT_EQ(res.images[1].xref, res.images[0].xref);
    EXPECT_EQ(res.images[1].referencer, res.forms[0].xref);
    expect_rect_near(images[0]->bbox, {110, 60, 160, 110});
    ASSERT_TRUE(res.forms[0].page_rect.has_value());
    expect_rect_near(*res.forms[0].page_rect, {100, 50, 200, 150});
}

TEST(ColorExtractor, HiddenLayerImagesKeepTheirOwnObjectNumbers) {
    // Two images of one pixel size, one on a layer that is off: the hidden one is listed with its
    // own object number, not the visible one's.
    for (const bool hidden_off : {true, false}) {
        // The second pass leaves the layer on as a control: the same two elements must come out,
        // but without the message about revealed images.
        PdfBuilder b(400, 400);
        const int layer = b.add_layer("Back", !hidden_off);
        const std::string shown = b.add_image(16, 16, {1, 0, 0});
        const std::string hidden = b.add_image(16, 16, {0, 0, 1});
        b.draw_image(shown, {10, 10, 110, 110});
        b.begin_layer(layer).draw_image(hidden, {200, 10, 300, 110}).end_marked();
        // The analysis prints to stdout while it is being constructed, so the capture has to start
        // before it and end right after it.
        testing::internal::CaptureStdout();
        const auto ex = analyse(b);
        const std::string out = testing::internal::GetCapturedStdout();
        const PageResources res = list_page1_resources(*ex->doc);
        ASSERT_EQ(res.images.size(), 2u);
        const auto images = of_type(*ex, "image");
        ASSERT_EQ(images.size(), 2u) << hidden_off;
        // Both images measure 16 x 16, so size cannot tell them apart. The resource list has them
        // in the order they were added, which gives the expected number for each.
        EXPECT_EQ(images[0]->xref, res.images[0].xref);
        EXPECT_EQ(images[1]->xref, res.images[1].xref);
        expect_rect_near(images[1]->bbox, {200, 10, 300, 110});
        EXPECT_EQ(out.find("IMAGES: Hidden layers revealed 1 extra images") != std::string::npos, hidden_off)
            << out;
        // Hidden images are found although their layer is off, and the caller's document must not
        // be left with that layer switched on.
        EXPECT_EQ(ex->doc->ocg_enabled(0), !hidden_off) << "the document's layer states stay";
    }
}

TEST(ColorExtractor, FormImagesNotPaintedArePlacedThroughTheirForm) {
    // No user-interface list, so a group that is off hides its form from every trace; the form's
    // box in page space places the image.
    struct Case {
        int w, h;
        Rect bbox;
        bool listed;
    };
    // Only one property is too small in each rejected case: 9 pixels of width despite 200 of
    // height, or a form box of 10 x 10 points around an image with enough pixels.
    const Case cases[] = {
        {30, 30, {0, 0, 100, 100}, true},
        {9, 200, {0, 0, 100, 100}, false},  // too few pixels across
        {30, 30, {0, 0, 10, 10}, false},    // 100 square points: too small
    };
    for (const auto& c : cases) {
        PdfBuilder b(400, 400);
        const int layer = b.add_layer("Hidden", false);
        b.set_order("none");
        const std::string im = b.add_image(c.w, c.h, {0, 1, 0});
        const std::string fm = b.add_form_with_image(im, {1, 1, 9, 9}, c.bbox);
        b.begin_layer(layer).draw_form(fm, 100, 50).end_marked();
        testing::internal::CaptureStdout();
        const auto ex = analyse(b);
        const std::string out = testing::internal::GetCapturedStdout();
        const auto images = of_type(*ex, "image");
        ASSERT_EQ(images.size(), c.listed ? 1u : 0u) << c.w << " " << c.bbox.x1;
        if (!c.listed) continue;
        // The expected rectangle is the whole form box moved by (100, 50), here {100, 50, 200,
        // 150}. The image's own place inside the form, 1 to 9, does not enter into it.
        const Rect want{c.bbox.x0 + 100, c.bbox.y0 + 50, c.bbox.x1 + 100, c.bbox.y1 + 50};
        expect_rect_near(images[0]->bbox, want);
        EXPECT_EQ(images[0]->img_info.width, c.w);
        EXPECT_EQ(images[0]->img_info.xref, images[0]->xref);
        // The message shows that the image came through the form route and not from a painted
        // placement.
        EXPECT_NE(out.find("  XOBJECT MATCH: Image xref=" + std::to_string(images[0]->xref)),
                  std::string::npos)
            << out;
    }
}

TEST(ColorExtractor, ImagesLinkToThePlausibleClipInForceWhereTheyArePainted) {
    const Rect image{100, 100, 300, 300};
    struct Case {
        const char* what;
        std::vector<Rect> before;  // clips set and restored before the image, each with the fill it clips
        std::vector<Rect> around;  // clips in force when the image is painted, outermost first
        int linked;                // index among `around`, -1 for none
    };
    // The image covers 40000 square points. A 100 x 100 clip covers 10000, which matches the score
    // of 4, and a clip of the image's own size matches 1. The half rule looks at the clip: from x
    // 260 to 360 only 40 of 100 points lie on the image, from 250 to 350 exactly 50 do.
    const Case cases[] = {
        {"a quarter clip beats the full one, score 4 against 1", {}, {image, {100, 100, 200, 200}}, 1},
        {"40 % of the clip on the image is never linked", {}, {{260, 100, 360, 200}}, -1},
        {"exactly half on the image is linked", {}, {{250, 100, 350, 200}}, 0},
        {"equal scores keep the outer clip", {}, {{100, 100, 200, 200}, {200, 200, 300, 300}}, 0},
        {"a clip restored before the image does not clip it", {{100, 100, 200, 200}}, {}, -1},
        {"a small clip elsewhere does not beat the image's own", {{190, 190, 210, 210}}, {image}, 0},
    };
    for (const auto& c : cases) {
        PdfBuilder b(400, 400);
        // Each of these is closed again before the image is drawn, so its clip is in the element
        // list but no longer in force.
        for (const Rect& r : c.before) b.save().clip_rect(r).fill_rect(r, {0, 0, 0}).restore();
        b.save();
        for (const Rect& r : c.around) b.clip_rect(r);
        b.draw_image(b.add_image(10, 10, {1, 0, 0}), image).restore();
        const auto ex = analyse(b);
        const auto images = of_type(*ex, "image");
        ASSERT_EQ(images.size(), 1u) << c.what;
        if (c.linked < 0) {
            EXPECT_FALSE(images[0]->linked_clip_id.has_value()) << c.what;
            EXPECT_FALSE(images[0]->clipped_bbox.has_value()) << c.what;
            continue;
        }
        // The restored clips and their fills come first, then the image's own clips.
        const size_t id = 2 * c.before.size() + static_cast<size_t>(c.linked);
        ASSERT_TRUE(images[0]->linked_clip_id.has_value()) << c.what;
        EXPECT_EQ(*images[0]->linked_clip_id, "elem_" + std::to_string(id)) << c.what;
        ASSERT_TRUE(images[0]->clipped_bbox.has_value());
        // The clipped box is the overlap of clip and image. For the clip that lies half on the
        // image this is {250, 100, 300, 200}.
        expect_rect_near(*images[0]->clipped_bbox, c.around[static_cast<size_t>(c.linked)].intersect(image));
    }
}

TEST(ColorExtractor, PointPickingPrefersSmallThenTextThenPath) {
    PdfBuilder b(400, 400);
    b.fill_rect({0, 0, 200, 200}, {1, 0, 0});    // elem_0: large path
    b.fill_rect({250, 0, 350, 100}, {0, 1, 0});  // elem_1: path, same area as the image
    b.save().clip_rect({250, 200, 300, 250});    // elem_2: clip over half the image
    // Only the overlap with the clip, 50 x 50 points, counts as this image's area when picking,
    // not its full 100 x 100 placement.
    b.draw_image(b.add_image(10, 10, {0, 0, 1}), {250, 200, 350, 300}).restore();  // elem_3, clipped
    b.draw_image(b.add_image(12, 12, {0, 0, 1}), {250, 0, 350, 100});              // elem_4: under elem_1
    b.text({20, 100}, "Label", 20, {0, 0, 0});                                     // elem_5: inside elem_0
    const auto ex = analyse(b);
    ASSERT_EQ(ex->elements.size(), 6u);
    ASSERT_TRUE(ex->elements[3].clipped_bbox.has_value());
    struct Case {
        double x, y;
        const char* id;
    };
    // Each point isolates one rule. At (300, 50) a path and an image both cover 10000 square
    // points, so the type decides; at (30, 95) the text lies on a path of 40000.
    const Case cases[] = {
        {30, 95, "elem_5"},    // text beats the larger path
        {150, 150, "elem_0"},  //
        {300, 50, "elem_1"},   // a path beats an image of equal area
        {260, 210, "elem_3"},  // inside the visible part of the clipped image
        {330, 280, ""},        // the image's hidden overflow; the clip itself is never picked
        {390, 390, ""},
    };
    for (const auto& c : cases) {
        const ElementRecord* hit = ex->get_color_at(c.x, c.y);
        EXPECT_EQ(hit ? hit->id : std::string(), c.id) << c.x << "," << c.y;
    }
    std::vector<std::string> ids;
    for (const ElementRecord* r : ex->get_elements_in_rect(240, 0, 400, 400)) ids.push_back(r->id);
    // The band touches the clip elem_2 as well, but the result leaves it out. The rest comes back
    // in id order.
    EXPECT_EQ(ids, (std::vector<std::string>{"elem_1", "elem_3", "elem_4"}));
    ids.clear();
    // The unclipped image reaches to (350, 300) and would meet this band, but its visible part
    // ends at (300, 250).
    for (const ElementRecord* r : ex->get_elements_in_rect(310, 260, 400, 400)) ids.push_back(r->id);
    EXPECT_TRUE(ids.empty()) << "the hidden overflow is not under the band";
    // A clip has no effective rectangle, in line with the picks and bands above, which never
    // return one.
    EXPECT_FALSE(ColorExtractor::get_effective_rect(ex->elements[2]).has_value());
}

// Illustrator opens every layer with a clip the artboard's size; what the layers paint is picked,
// never their clips, and an image is linked only to a clip that crops it.
TEST(ColorExtractor, ClipsAreNeverPickedAndLinkOnlyWhatTheyCrop) {
    const Rect page{0, 0, 400, 400};
    PdfBuilder lower(400, 400);
    const int back = lower.add_layer("Back");
    const int front = lower.add_layer("Front");
    // The clip spans the whole page, so the ids alternate: clip 0, fill 1, clip 2, fill 3. The
    // upper layer's clip lies over the lower layer's square and must not catch the pick.
    lower.begin_layer(back).save().clip_rect(page).fill_rect({100, 100, 200, 200}, {1, 0, 0}).restore();
    lower.end_marked();
    lower.begin_layer(front).save().clip_rect(page).fill_rect({300, 300, 350, 350}, {0, 1, 0}).restore();
    lower.end_marked();

    PdfBuilder hidden(400, 400);
    const int off = hidden.add_layer("Off", false);
    // The clip is set inside the switched-off layer, but the graphics state stays open until after
    // the image. A plain reading of the operators would crop the image to 150 to 200, yet it is
    // expected whole.
    hidden.save().begin_layer(off).clip_rect({150, 150, 200, 200}).end_marked();
    hidden.draw_image(hidden.add_image(8, 8, {0, 0, 1}), {100, 100, 300, 300}).restore();

    PdfBuilder icon(400, 400);
    icon.save().clip_rect({0, 0, 200, 200}).draw_image(icon.add_image(8, 8, {1, 0, 0}), {0, 0, 400, 400});
    icon.restore();
    icon.save().clip_rect({200, 0, 400, 200}).draw_image(icon.add_image(9, 9, {0, 1, 0}), {0, 0, 400, 400});
    icon.restore();
    // This clip covers just 400 of the images' 160000 square points and would outscore both real
    // clips if it were a candidate. It is set after the images were painted, so it must not be
    // linked.
    icon.save().clip_rect({190, 90, 210, 110}).fill_rect({190, 90, 210, 110}, {0, 0, 0}).restore();

    struct Pick {
        const PdfBuilder* art;
        double x, y;
        const char* layer_pick;    // AIExtractor::get_element_at, "" for nothing
        const char* element_pick;  // ColorExtractor::get_color_at
    };
    const Pick picks[] = {
        {&lower, 150, 150, "path_1", "elem_1"},  // the square under the upper layer's clip
        {&lower, 50, 380, "", ""},               // empty page inside both clips
        {&lower, 320, 320, "path_3", "elem_3"},
        {&hidden, 120, 120, "", "elem_0"},  // the visible image, outside the hidden clip's box too
        {&hidden, 170, 170, "", "elem_0"},
    };
    for (const auto& p : picks) {
        const auto doc = PdfDocument::open_bytes(p.art->bytes(), "art.pdf");
        const AIExtractor layers(doc);
        const ColorExtractor ex(doc);
        // AIExtractor is asked in fractions of the page and ColorExtractor in points, hence the
        // division by the page size of 400. The two number their elements separately and use
        // different prefixes.
        EXPECT_EQ(layers.get_element_at(p.x / 400, p.y / 400).id, p.layer_pick) << p.x << "," << p.y;
        const ElementRecord* hit = ex.get_color_at(p.x, p.y);
        EXPECT_EQ(hit ? hit->id : std::string(), p.element_pick) << p.x << "," << p.y;
    }
    {
        const ColorExtractor ex(PdfDocument::open_bytes(lower.bytes(), "art.pdf"));
        std::vector<std::string> band;
        for (const ElementRecord* r : ex.get_elements_in_rect(0, 250, 100, 400)) band.push_back(r->id);
        EXPECT_TRUE(band.empty()) << band.size() << " elements under a band over empty page";
    }
    {
        // The hidden layer's clip is no element and no candidate: the image keeps its own rectangle.
        const ColorExtractor ex(PdfDocument::open_bytes(hidden.bytes(), "art.pdf"));
        // The image is elem_0, which is possible only because the hidden clip took no number
        // before it.
        ASSERT_EQ(ex.elements.size(), 1u);
        EXPECT_EQ(ex.elements[0].type, "image");
        EXPECT_FALSE(ex.elements[0].linked_clip_id.has_value());
        const Raster mask = ex.render_elements_batch_mask({"elem_0"}, 72);
        // copy() gives the picture pixels of its own, so the checks do not depend on how
        // raster_image holds them.
        const QImage img = raster_image(mask).copy();
        ASSERT_EQ(img.size(), QSize(400, 400));
        // Both white probes lie in the image's placement but outside the hidden clip's box, so a
        // mask cropped to that clip would be black there.
        EXPECT_EQ(img.pixelColor(110, 110), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(290, 290), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(50, 50), QColor(Qt::black));
    }
    {
        const ColorExtractor ex(PdfDocument::open_bytes(icon.bytes(), "art.pdf"));
        const auto images = of_type(ex, "image");
        ASSERT_EQ(images.size(), 2u);
        // The images are both 400 x 400 and each is cropped to one half of the page's top, so the
        // link must come from the clip in force at each image and not from its rectangle.
        EXPECT_EQ(images[0]->linked_clip_id.value_or(""), "elem_0");
        EXPECT_EQ(images[1]->linked_clip_id.value_or(""), "elem_1");
        ASSERT_TRUE(images[1]->clipped_bbox.has_value());
        expect_rect_near(*images[1]->clipped_bbox, {200, 0, 400, 200});
    }
}

TEST(ColorExtractor, ImagesOfSwitchedOffLayersLinkOnlyToVisibleClips) {
    PdfBuilder b(400, 400);
    const int off = b.add_layer("Off", false);
    // The clip itself is outside any layer, so it remains visible and linkable although the image
    // within it is hidden.
    b.save().clip_rect({100, 100, 200, 200});  // elem_0, around a hidden image
    b.begin_layer(off).draw_image(b.add_image(8, 8, {1, 0, 0}), {50, 50, 250, 250}).end_marked().restore();
    // This clip lies fully on its image and would be a good candidate by area. It is passed over
    // because it belongs to the layer that is off.
    b.begin_layer(off).save().clip_rect({300, 300, 350, 350});  // the hidden layer's own clip
    b.draw_image(b.add_image(9, 9, {0, 1, 0}), {280, 280, 380, 380}).restore().end_marked();
    testing::internal::CaptureStdout();
    const auto ex = analyse(b);
    const std::string out = testing::internal::GetCapturedStdout();
    // Both images sit on the hidden layer, so neither is found until the layer is revealed.
    EXPECT_NE(out.find("IMAGES: Hidden layers revealed 2 extra images"), std::string::npos) << out;
    ASSERT_EQ(of_type(*ex, "path").size(), 1u) << "the hidden layer's clip is no element";
    const auto images = of_type(*ex, "image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->linked_clip_id.value_or(""), "elem_0");
    EXPECT_FALSE(images[1]->linked_clip_id.has_value());
    EXPECT_FALSE(images[1]->clipped_bbox.has_value());
}

// A fill and a stroke next to each other in the drawing list with equal items are one drawing with
// both colours, under the key of its fill.
TEST(ColorExtractor, NeighbouringFillAndStrokeOfOneOutlineMerge) {
    const Rect r{50, 50, 150, 100};
    const Rgb red{1, 0, 0}, blue{0, 0, 1};
    struct Case {
        const char* what;
        std::function<void(PdfBuilder&)> draw;
        // kinds follows the path elements in order, and keys follows the colour table with the
        // number of elements under each key.
        std::vector<PageDrawing::Kind> kinds;
        std::vector<std::pair<std::string, int>> keys;
    };
    using K = PageDrawing::Kind;
    const std::string fill_red = "Fill (1.00,0.00,0.00)", stroke_blue = "Stroke (0.00,0.00,1.00)";
    const Case cases[] = {
        {"re B",
         [&](PdfBuilder& b) { b.fill_stroke_rect(r, red, blue, 2); },
         {K::FillStroke},
         {{fill_red, 1}}},
        {"re f, then the same re S",
         [&](PdfBuilder& b) { b.fill_rect(r, red).stroke_rect(r, blue, 2); },
         {K::FillStroke},
         {{fill_red, 1}}},
        {"re S, then the same re f",
         [&](PdfBuilder& b) { b.stroke_rect(r, blue, 2).fill_rect(r, red); },
         {K::FillStroke},
         {{fill_red, 1}}},
        {"a stroke of another outline",
         [&](PdfBuilder& b) {
             // One point taller than the fill, which is enough to make it another outline and keep
             // the two apart.
             b.fill_rect(r, red).stroke_rect({50, 50, 150, 101}, blue, 2);
         },
         {K::Fill, K::Stroke},
         {{fill_red, 1}, {stroke_blue, 1}}},
        {"a fill, an image and text, then the same stroke",
         [&](PdfBuilder& b) {
             // An image and a text between the two do not separate them, because the list of
             // drawings holds only paths. A clip is itself a drawing, so the next case does not
             // merge.
             b.fill_rect(r, red).draw_image(b.add_image(4, 4, {0, 1, 0}), {200, 200, 250, 250});
             b.text({200, 300}, "T", 12, {0, 0, 0}).stroke_rect(r, blue, 2);
         },
         {K::FillStroke},
         {{fill_red, 1}, {"Image (xref=", 1}, {"Text (0.00,0.00,0.00)", 1}}},
        {"a clip between them",
         [&](PdfBuilder& b) { b.fill_rect(r, red).save().clip_rect(r).restore().stroke_rect(r, blue, 2); },
         {K::Fill, K::Clip, K::Stroke},
         {{fill_red, 1}, {"Clipping Path / Invisible", 1}, {stroke_blue, 1}}},
        {"two fills",
         [&](PdfBuilder& b) { b.fill_rect(r, red).fill_rect(r, red); },
         {K::Fill, K::Fill},
         {{fill_red, 2}}},
    };
    for (const auto& c : cases) {
        PdfBuilder b(400, 400);
        c.draw(b);
        const auto ex = analyse(b);
        std::vector<K> kinds;
        for (const auto* e : of_type(*ex, "path")) kinds.push_back(e->draw_cmd.kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
        std::vector<std::pair<std::string, int>> keys;
        // The table is walked in the order the keys were first met, not by count, which is why the
        // expected lists start with the first path and end with the text.
        for (const auto& [key, entry] : ex->colors) {
            // Image keys carry the writer's object number.
            const std::string k = key.rfind("Image (xref=", 0) == 0 ? "Image (xref=" : key;
            keys.emplace_back(k, entry.count);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
        // The merged drawing must be the same whichever came first: the fill's colour in fill, the
        // stroke's colour and width in color and width. A stroke drawn before its fill is the case
        // most easily lost.
        if (kinds == std::vector<K>{K::FillStroke}) {
            const PageDrawing& d = of_type(*ex, "path")[0]->draw_cmd;
            EXPECT_EQ(*d.fill, (std::vector<double>{1, 0, 0})) << c.what;
            EXPECT_EQ(*d.color, (std::vector<double>{0, 0, 1})) << c.what;
            EXPECT_DOUBLE_EQ(d.width.value_or(0), 2) << c.what;
            EXPECT_EQ(d.rect, r) << c.what;
        }
    }
}

TEST(ColorExtractor, ColorsSortByCountKeepingFirstSeenOrder) {
    PdfBuilder b(400, 400);
    // Red is drawn first but is not the most frequent. With three red fills, one blue stroke,
    // three green texts and four black fills, the order by count differs from the order of
    // drawing.
    for (int i = 0; i < 3; ++i) b.fill_rect({i * 20.0, 0, i * 20.0 + 10, 10}, {1, 0, 0});
    b.stroke_rect({0, 50, 10, 60}, {0, 0, 1}, 1);
    for (int i = 0; i < 3; ++i) b.text({10, 100 + i * 30.0}, "T", 12, {0, 1, 0});
    for (int i = 0; i < 4; ++i) b.fill_rect({i * 20.0, 300, i * 20.0 + 10, 310}, {0, 0, 0});
    const auto ex = analyse(b);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& [key, entry] : ex->get_colors()) got.emplace_back(key, entry->count);
    // Red fills and green texts both count 3. Red was met first and stays ahead, so the sort has
    // to be stable.
    const std::vector<std::pair<std::string, int>> want = {{"Fill (0.00,0.00,0.00)", 4},
                                                           {"Fill (1.00,0.00,0.00)", 3},
                                                           {"Text (0.00,1.00,0.00)", 3},
                                                           {"Stroke (0.00,0.00,1.00)", 1}};
    EXPECT_EQ(got, want);
    const ColorEntry* red = ex->colors.find("Fill (1.00,0.00,0.00)");
    ASSERT_NE(red, nullptr);
    // items holds positions in the element list. The red fills were the first paths drawn, so they
    // are 0, 1 and 2.
    EXPECT_EQ(red->items, (std::vector<size_t>{0, 1, 2}));
}

TEST(ColorExtractor, TextSpansSplitOnStyleAndKeepTheirLine) {
    PdfBuilder b(400, 400);
    // One line of text with three shows: the colour changes before the second and the size before
    // the third, and each change must start a new span. Raw PDF coordinates count from the bottom
    // of the page, so y = 350 on a page 400 high is 50 in the results.
    b.raw("BT /F1 10 Tf 1 0 0 rg 20 350 Td (Red) Tj 0 0 1 rg (Blue) Tj /F1 14 Tf (Big) Tj ET");
    b.rotated_text({200, 300}, "Side", 12, {0, 0, 0}, 90);
    const auto ex = analyse(b);
    const auto texts = of_type(*ex, "text");
    ASSERT_EQ(texts.size(), 4u);
    const char* words[] = {"Red", "Blue", "Big", "Side"};
    const double sizes[] = {10, 10, 14, 12};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[i]->span.text, words[i]);
        EXPECT_DOUBLE_EQ(texts[i]->span.size, sizes[i]);
        EXPECT_EQ(texts[i]->span.font, "Helvetica");
    }
    EXPECT_EQ(texts[0]->span.color, 0xff0000);
    EXPECT_EQ(texts[0]->color_key, "Text (1.00,0.00,0.00)");
    EXPECT_NEAR(texts[0]->span.origin.x, 20, 0.01);
    EXPECT_NEAR(texts[0]->span.origin.y, 50, 0.01);
    // The spans follow each other without a gap, so the first box may pass the start of the next
    // by half a point at most.
    EXPECT_LT(texts[0]->span.bbox.x1, texts[1]->span.bbox.x0 + 0.5);
    EXPECT_GT(texts[0]->span.bbox.y1, 50);  // the quads reach below the baseline
    const TextSpan& side = texts[3]->span;
    EXPECT_NEAR(side.dir.x, 0, 1e-6);
    EXPECT_NEAR(side.dir.y, -1, 1e-6);  // counter-clockwise on the page runs up, y points down
    // The box is parallel to the page axes, so text running upwards gives one that is taller than
    // it is wide.
    EXPECT_GT(side.bbox.height(), side.bbox.width());
}

TEST(ColorExtractor, RealWorldFilesAnalyseOrFailClearly) {
    SKIP_WITHOUT_FIXTURES();
    const QDir dir(test::fixtures_dir() + "/pdf");
    for (const QString& name : dir.entryList({"*.pdf"}, QDir::Files)) {
        // A file may fail to open, but only with a DocumentError that says so. Any other exception
        // type is not caught here and fails the test.
        try {
            ColorExtractor ex(PdfDocument::open(dir.filePath(name)));
            EXPECT_FALSE(ex.elements.empty()) << name.toStdString();
        } catch (const DocumentError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
        }
    }
}

TEST(ColorExtractor, DamagedFilesAnalyseOrFailWithAnError) {
    // The page mixes a hidden image, a form, a clip and text, so that the cuts below fall into
    // objects of different kinds.
    PdfBuilder b(300, 300);
    const int layer = b.add_layer("Off", false);
    const std::string im = b.add_image(12, 12, {1, 0, 0});
    b.begin_layer(layer).draw_image(im, {10, 10, 100, 100}).end_marked();
    b.draw_form(b.add_form_with_image(im, {0, 0, 50, 50}, {0, 0, 60, 60}), 100, 100);
    b.save().clip_rect({0, 0, 50, 50}).fill_rect({0, 0, 300, 300}, {0, 1, 0}).restore();
    b.text({10, 250}, "Text", 12, {0, 0, 0});
    const QByteArray whole = b.bytes();
    // Starts after 16 bytes and advances by a 23rd of the file, which tries some two dozen lengths
    // from little more than the header to nearly the whole.
    for (int cut = 16; cut < whole.size(); cut += whole.size() / 23) {
        testing::internal::CaptureStdout();
        try {
            ColorExtractor ex(PdfDocument::open_bytes(whole.left(cut), "cut.pdf"));
            for (const auto& e : ex.elements) EXPECT_FALSE(e.id.empty());
        } catch (const std::exception& e) {
            // Either outcome is accepted for a damaged file, but an error has to carry a message.
            EXPECT_STRNE(e.what(), "") << cut;
        }
        // Placed after the try block so that it runs on success and on failure alike. GoogleTest
        // allows one stdout capture at a time, and the next round starts a new one.
        testing::internal::GetCapturedStdout();
    }
}

TEST(ColorExtractor, FormsThatShowThemselvesAreWalkedOnce) {
    PdfBuilder b(300, 300);
    const std::string im = b.add_image(20, 20, {1, 0, 0});
    const std::string fm = b.add_form_with_image(im, {10, 10, 60, 60}, {0, 0, 100, 100});
    b.draw_form(fm, 50, 50);
    const auto doc = PdfDocument::open_bytes(b.bytes(), "loop.pdf");
    // The form lists itself in its resources and shows itself once more after its image.
    fz_context* ctx = thread_context();
    pdf_document* d = PdfInternals::native(*doc);
    const std::string name = fm;
    // MuPDF reports errors by long jumps, which must not cross C++ frames unguarded, so the edits
    // run inside mu_try.
    mu_try(ctx, [&] {
        pdf_obj* xobjs = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, d, 0), "Resources/XObject");
        pdf_obj* form = pdf_dict_gets(ctx, xobjs, name.c_str());
        // A form is a stream and therefore an indirect object, so what is stored is a reference
        // back to the same form and not a copy. Following resources without remembering visited
        // forms would never end.
        pdf_dict_putp(ctx, form, "Resources/XObject/Self", form);
        fz_buffer* buf = fz_new_buffer_from_shared_data(
            ctx, reinterpret_cast<const unsigned char*>("q 50 0 0 50 10 10 cm /Im0 Do Q /Self Do"), 38);
        pdf_update_stream(ctx, d, form, buf, 0);
        // Gives up this code's own reference to the buffer once the stream has been updated.
        fz_drop_buffer(ctx, buf);
    });
    // Saving and opening again makes the analysis read the loop from a file, free of any state
    // left over from the edit.
    const auto looped = PdfDocument::open_bytes(doc->save_to_bytes(), "loop.pdf");
    const PageResources res = list_page1_resources(*looped);
    // The form can be reached from the page and from itself, but it must be listed once.
    ASSERT_EQ(res.forms.size(), 1u);
    ASSERT_TRUE(res.forms[0].page_rect.has_value());
    // The rectangle is that of the page's own call: the form box 0 to 100 moved by (50, 50).
    expect_rect_near(*res.forms[0].page_rect, {50, 50, 150, 150});
    ColorExtractor ex(looped);
    EXPECT_FALSE(of_type(ex, "image").empty());
}
