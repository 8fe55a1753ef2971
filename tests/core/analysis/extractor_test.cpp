/*
 * Checks AIExtractor on small PDFs built in memory: the layer listing, the PNG of a single layer,
 * the drawing found under a point, and the reading of layer ids. The listing gives each entry an
 * id and the mask tests pass such ids back, so the order of the listing decides which layer a
 * number shows. Exports work on the open document, whose layer states are compared before and
 * after, both when an export succeeds and when it throws.
 */
#include "core/analysis/extractor.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

std::shared_ptr<PdfDocument> open(const PdfBuilder& b) {
    return PdfDocument::open_bytes(b.bytes(), "art.pdf");
}

// Artwork with three layers (the second off by default, the third locked) and content outside them.
PdfBuilder layered_artwork() {
    PdfBuilder b(612, 792);
    const int art = b.add_layer("Art");
    const int cut = b.add_layer("BK_CUT", false);
    const int lock = b.add_layer("Varnish", true, true);
    // Numbers here are the indexes from add_layer: 0 Art, 1 BK_CUT, 2 Varnish. The label
    // "Finishing" takes a place of its own in the listing, so BK_CUT becomes entry 2 and Varnish
    // entry 3. Changing this order changes the ids the mask tests use.
    b.set_order(R"([0, ["Finishing", 1, 2]])");
    b.fill_rect({0, 0, 50, 50}, {0, 0, 0});  // outside any layer
    b.begin_layer(art).fill_rect({100, 100, 200, 200}, {1, 0, 0}).end_marked();
    b.begin_layer(cut).fill_rect({300, 100, 400, 200}, {0, 1, 0}).end_marked();
    b.begin_layer(lock).fill_rect({100, 300, 200, 400}, {0, 0, 1}).end_marked();
    return b;
}

// Turns page points into a pixel, counted from the top left. The cast cuts fractions off: 150 pt
// is pixel 150 at 72 dpi and pixel 312 (from 312.5) at 150 dpi.
QColor at(const QImage& img, double x_pt, double y_pt, int dpi) {
    return img.pixelColor(static_cast<int>(x_pt * dpi / 72), static_cast<int>(y_pt * dpi / 72));
}

}  // namespace

TEST(AIExtractor, LayerListFollowsOrderWithLabelsAndStates) {
    AIExtractor ex(open(layered_artwork()));
    const Json& layers = ex.get_info()["layers"];
    ASSERT_EQ(layers.size(), 4u);
    struct Row {
        int id;
        const char* name;
        bool on;
    };
    const Row rows[] = {{0, "Art", true}, {1, "Finishing", true}, {2, "BK_CUT", false}, {3, "Varnish", true}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(layers[i]["id"], rows[i].id);
        EXPECT_EQ(layers[i]["name"], rows[i].name);
        EXPECT_EQ(layers[i]["type"], "Layer");
        EXPECT_EQ(layers[i]["on"], rows[i].on) << rows[i].name;
        ASSERT_EQ(layers[i]["children"].size(), 1u);
        // Comparing the written text, not single values, also fixes the order of the keys in the
        // child entry.
        EXPECT_EQ(write_json(layers[i]["children"][0]),
                  R"({"id": "group_)" + std::to_string(rows[i].id) +
                      R"(", "name": "Isolated Elements", "type": "Sub-Layer", "on": true})");
    }
    EXPECT_EQ(ex.get_info()["page_count"], 1);
    // Equal addresses show that get_info() hands out the metadata member itself and not a copy.
    EXPECT_EQ(&ex.get_info(), &ex.metadata);
}

TEST(AIExtractor, LayerListFallsBackToGroupsOrIsEmpty) {
    PdfBuilder b;
    b.add_layer("One", false);
    b.add_layer("Two");
    // Without a usable order the ids are no longer positions in the list: each is the object
    // number of the layer's group in the PDF, and the sub-layer id is built from that number too.
    b.set_order("none");
    AIExtractor ex(open(b));
    const Json& layers = ex.get_info()["layers"];
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]["id"], ex.doc->ocg_object_number(0));
    EXPECT_GT(layers[0]["id"].get<int>(), 0);
    EXPECT_EQ(layers[0]["name"], "One");
    EXPECT_EQ(layers[0]["on"], true);  // the fallback lists every group as on
    EXPECT_EQ(layers[1]["children"][0]["id"], "group_" + std::to_string(layers[1]["id"].get<int>()));

    PdfBuilder plain;
    plain.fill_rect({0, 0, 10, 10}, {1, 0, 0});
    AIExtractor none(open(plain));
    EXPECT_TRUE(none.get_info()["layers"].empty());
}

TEST(AIExtractor, LayerMaskIsolatesOneLayerAndRestoresStates) {
    AIExtractor ex(open(layered_artwork()));
    QTemporaryDir dir;
    // A copy taken before the first export; the check after the loop then covers all five exports
    // together.
    const std::vector<bool> before = ex.doc->ocg_states();
    struct Case {
        Json id;
        bool red, green, blue;
    };
    const Case cases[] = {
        {0, true, false, false},
        {2, false, true, false},          // off in the document, shown in its own mask
        {3, false, false, true},          // locked
        {"group_0", true, false, false},  // a sub-layer shows its parent
        {1, false, false, false},         // a label isolates nothing
    };
    for (const auto& c : cases) {
        // Each case writes to the same path, so an export that left the previous picture in place
        // would show the wrong colour. The subfolder does not exist at first, so the export has to
        // create it.
        const QString path = dir.filePath("Brelvik_Preview/layer.png");
        ASSERT_EQ(ex.export_layer_mask(c.id, path, 72), path);
        const QImage img(path);
        ASSERT_EQ(img.size(), QSize(612, 792));
        // Each point lies inside one layer's rectangle: (150, 150) in Art, (350, 150) in BK_CUT,
        // (150, 350) in Varnish. A full channel there means that layer was drawn.
        EXPECT_EQ(at(img, 150, 150, 72).red() == 255, c.red) << c.id;
        EXPECT_EQ(at(img, 350, 150, 72).green() == 255, c.green) << c.id;
        EXPECT_EQ(at(img, 150, 350, 72).blue() == 255, c.blue) << c.id;
        EXPECT_EQ(at(img, 25, 25, 72), QColor(0, 0, 0, 255)) << "content outside layers is always drawn";
        EXPECT_EQ(at(img, 500, 600, 72).alpha(), 0) << "empty page parts stay transparent";
    }
    EXPECT_EQ(ex.doc->ocg_states(), before);
}

// The file type is read from the PNG itself: colour type 4 is grey with alpha, 6 is RGB with
// alpha. "mask" in the path gives grey unless "preview" is there as well, in the folder or the
// file name.
TEST(AIExtractor, LayerMaskColourModelComesFromThePath) {
    AIExtractor ex(open(layered_artwork()));
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int png_type;
    };
    const Case cases[] = {
        {"group_mask.png", 4},                  // grey with alpha
        {"Brelvik_Preview/layer_mask.png", 6},  // "preview" keeps colour
        {"Brelvik_PreviewMasks/abc.png", 6},
        {"plain.png", 6},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        ex.export_layer_mask(0, path, 150);
        EXPECT_EQ(test::png_color_type(path), c.png_type) << c.name;
        // At 150 dpi the page is 612 * 150 / 72 = 1275 pixels wide and 792 * 150 / 72 = 1650 high.
        EXPECT_EQ(QImage(path).size(), QSize(1275, 1650)) << c.name;
    }
}

TEST(AIExtractor, FailedLayerMaskIsReported) {
    AIExtractor ex(open(layered_artwork()));
    QTemporaryDir dir;
    // A plain file stands where the export needs a folder, so the write fails whatever rights the
    // user has.
    test::write_file(dir.filePath("file"), "x");
    const std::vector<bool> before = ex.doc->ocg_states();
    EXPECT_THROW(ex.export_layer_mask(0, dir.filePath("file/inside.png"), 72), LayerMaskError);
    EXPECT_EQ(ex.doc->ocg_states(), before);
}

// The point is widened to a square reaching 2 pt to each side, which must overlap a drawing by
// some area. At x = 8.5 it ends at 10.5, past the edge at 10; at 7.5 it ends at 9.5 and misses; at
// 42 it starts at 40, right on the edge, and misses too.
TEST(AIExtractor, ElementAtPointUsesTwoPointTolerance) {
    PdfBuilder b(100, 100);
    b.fill_rect({10, 10, 30, 30}, {1, 0, 0});
    b.fill_rect({20, 20, 40, 40}, {0, 1, 0});
    b.stroke_line({60, 80}, {90, 80}, {0, 0, 0}, 2);  // no area: never picked
    AIExtractor ex(open(b));
    // The line is counted among the drawings, so the miss at (75, 80) comes from the picking and
    // not from a drawing that was never read.
    ASSERT_EQ(ex._cache_drawings.size(), 3u);
    struct Case {
        double x, y;
        const char* id;
    };
    const Case cases[] = {
        {8.5, 15, "path_0"},                        // 1.5 pt outside the left edge
        {7.5, 15, ""},                              // 2.5 pt outside
        {25, 25, "path_1"},                         // overlap: the later drawing
        {75, 80, ""},        {41.5, 35, "path_1"},  // right edge, 1.5 pt out
        {42.0, 35, ""},                             // exactly 2 pt out: the square only touches it
    };
    for (const auto& c : cases) {
        // Positions are passed as fractions of the page size, here 100 by 100 pt.
        const auto hit = ex.get_element_at(c.x / 100, c.y / 100);
        EXPECT_EQ(hit.id, c.id) << c.x << "," << c.y;
        EXPECT_EQ(hit.rect.has_value(), *c.id != 0);
        if (*c.id) {
            EXPECT_EQ(hit.type, "Element");
        }
    }
}

TEST(AIExtractor, LayerIdsReadFromNumbersAndText) {
    EXPECT_EQ(layer_number_of(3), 3);
    EXPECT_EQ(layer_number_of("3"), 3);
    EXPECT_EQ(layer_number_of("group_12"), 12);
    EXPECT_FALSE(layer_number_of("group_").has_value());
    EXPECT_FALSE(layer_number_of("Art").has_value());
    EXPECT_FALSE(layer_number_of(nullptr).has_value());
    // Numbers that fit no layer number name no layer.
    EXPECT_EQ(layer_number_of(2.9), 2);
    EXPECT_FALSE(layer_number_of(1e300).has_value());
    EXPECT_FALSE(layer_number_of(-1e19).has_value());
    // This is 2^64 - 1, which fits only an unsigned 64-bit integer; a plain conversion to a signed
    // one would turn it into -1.
    EXPECT_FALSE(layer_number_of(parse_json("18446744073709551615")).has_value());
}

TEST(AIExtractor, LayerMaskKeepsStraightColoursUnderPartialAlpha) {
    PdfBuilder b(100, 100);
    const int l = b.add_layer("Glaze");
    b.begin_layer(l).fill_rect({0, 0, 50, 50}, {1, 0, 0}, 0.5).end_marked();
    AIExtractor ex(open(b));
    QTemporaryDir dir;
    const QString path = dir.filePath("glaze.png");
    ex.export_layer_mask(0, path, 72);
    const QColor c = QImage(path).pixelColor(10, 10);
    // Half opacity is 127.5 of 255, and the margin of 3 leaves room for rounding in the renderer.
    EXPECT_NEAR(c.alpha(), 128, 3);
    EXPECT_EQ(c.red(), 255);  // not the premultiplied 128
}
