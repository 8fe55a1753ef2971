/*
 * Tests the way from an Illustrator manifest to corrected image rectangles in the PDF. Small
 * builders put together layer and group trees, which are either walked directly or written to disk
 * and read back through BridgeManifest. From there the tests follow the data: bounds are mapped to
 * page points, the walk pairs rasters with their clips, and ColorExtractor matches those clips to
 * the images of a page. Input that cannot be used has to end in a BridgeError.
 */
#include "core/analysis/bridge_importer.h"
#include "core/analysis/color_extractor.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

// As large as the page and with its top edge at y 792, so x stays as it is and page y is 792 minus
// the Illustrator y.
const Json kArtboard = parse_json(R"({"x": 0, "y": 792, "width": 612, "height": 792})");

// The type can be changed because the walk also collects "placed" and "image" items.
Json raster(const char* type = "raster") { return Json{{"type", type}, {"name", "pic"}}; }
// The child whose bounds a clipping group takes as its clip, given in Illustrator coordinates.
Json clip_mask(Json bounds) {
    return Json{{"type", "path"}, {"is_clip_mask", true}, {"bounds", std::move(bounds)}};
}
// The bounds key is left out unless bounds are given, so the cases can tell a group with bounds of
// its own from one without.
Json group(Json children, bool clipped = false, Json bounds = nullptr) {
    Json g{{"type", "group"}, {"clipped", clipped}, {"children", std::move(children)}};
    if (!bounds.is_null()) g["bounds"] = std::move(bounds);
    return g;
}
Json layer(Json children) { return Json{{"type", "layer"}, {"children", std::move(children)}}; }

// Illustrator bounds of the page rectangle (x0, y0)-(x1, y1) on the 612 x 792 artboard.
Json ai(double x0, double y0, double x1, double y1) { return Json::array({x0, 792 - y0, x1, 792 - y1}); }

// Goes through a real file, so the tree also passes the parser. Each call overwrites the same
// manifest in dir.
BridgeManifest manifest_of(const QTemporaryDir& dir, const Json& tree, const Json& artboard = kArtboard) {
    const QString path = dir.filePath("label_Brelvik/manifest.json");
    QDir().mkpath(dir.filePath("label_Brelvik"));
    Json data{{"document", "label.ai"}, {"artboard", artboard}, {"tree", tree}, {"layer_count", 1}};
    test::write_file(path, write_json(data));
    return BridgeManifest(path);
}

}  // namespace

TEST(BridgeManifest, IllustratorBoundsMapToPagePoints) {
    struct Case {
        Json artboard;
        Json bounds;
        Rect page;
    };
    // Page x is (x - artboard x) times page width over artboard width, and y is measured downwards
    // from the artboard's top. In the second case the scale is 612 / 1224 = 0.5, so x 100 gives 50
    // and y 1484 gives (1584 - 1484) x 0.5 = 50. The empty artboard of the last case acts as
    // origin 0 with scale 1.
    const Case cases[] = {
        {kArtboard, Json::array({100, 692, 200, 592}), {100, 100, 200, 200}},
        {parse_json(R"({"x": 0, "y": 1584, "width": 1224, "height": 1584})"),
         Json::array({100, 1484, 300, 1284}),
         {50, 50, 150, 150}},  // an artboard twice the page's size halves everything
        {parse_json(R"({"x": 10, "y": 792, "width": -612, "height": 0})"),
         Json::array({110, 692, 210, 592}),
         {100, 100, 200, 200}},  // absolute width; a zero height scales by 1
        {Json::object(), Json::array({0, -10, 50, -60}), {0, 10, 50, 60}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(illustrator_bounds_to_page(c.bounds, c.artboard, 612, 792), c.page) << c.bounds;
    // Too few numbers, a text among the numbers, and something that is not a list.
    for (const char* bad : {"[1, 2, 3]", R"([1, 2, "3", 4])", "{}"})
        EXPECT_THROW(illustrator_bounds_to_page(parse_json(bad), kArtboard, 612, 792), BridgeError) << bad;
}

TEST(BridgeManifest, ClippedRastersTakeTheNearestClippingGroup) {
    const Json outer = ai(0, 0, 300, 300), inner = ai(10, 10, 20, 20), own = ai(50, 50, 60, 60);
    struct Case {
        const char* what;
        Json tree;
        std::vector<Rect> clips;
    };
    // A clip is handed down until a deeper clipping group sets its own. A raster with no clip
    // above it yields no entry at all, which is why some cases expect an empty list.
    const Case cases[] = {
        {"a raster directly in a top-level layer is not collected", Json::array({layer({raster()})}), {}},
        {"a clipping group's raster takes the clip mask's bounds",
         Json::array({layer({group({clip_mask(outer), raster("placed")}, true)})}),
         {{0, 0, 300, 300}}},
        {"two groups deep inside a clipping group",
         Json::array({layer({group({clip_mask(outer), group({group({raster("image")})})}, true)})}),
         {{0, 0, 300, 300}}},
        {"a nested clipping group's clip replaces the outer one",
         Json::array(
             {layer({group({clip_mask(outer), raster(), group({clip_mask(inner), raster()}, true)}, true)})}),
         {{0, 0, 300, 300}, {10, 10, 20, 20}}},
        {"without a clip mask child the group's own bounds clip",
         Json::array({layer({group({raster()}, true, own)})}),
         {{50, 50, 60, 60}}},
        {"a group that does not clip passes no clip",
         Json::array({layer({group({raster()}, false, own)})}),
         {}},
        {"a nested sub-layer is walked like a group without a clip",
         Json::array({layer({group({clip_mask(outer), layer({raster()})}, true)})}),
         {{0, 0, 300, 300}}},
        {"a clip mask that is itself a raster is not collected",
         Json::array(
             {layer({group({Json{{"type", "raster"}, {"is_clip_mask", true}, {"bounds", inner}}}, true)})}),
         {}},
        {"a top-level clipping group clips its own rasters",
         Json::array({group({clip_mask(inner), raster()}, true)}),
         {{10, 10, 20, 20}}},
    };
    for (const auto& c : cases) {
        std::vector<Rect> got;
        for (const ClippedRaster& r : collect_clipped_rasters(c.tree, kArtboard, 612, 792))
            got.push_back(r.pdf_rect);
        // The order counts too: in the nested case the raster of the outer group comes before that
        // of the inner one.
        EXPECT_EQ(got, c.clips) << c.what;
    }
}

TEST(BridgeManifest, ReadsDefaultsAndByteOrderMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath("m.json");
    // Starts with the UTF-8 byte order mark, which the reader has to skip. The document name and
    // the artboard are missing, so the checks below see their defaults.
    test::write_file(path, "\xEF\xBB\xBF{\"tree\": [], \"layer_count\": 3}");
    // The "/./" in the path shows that the stored paths are cleaned.
    const BridgeManifest m(dir.path() + "/./m.json");
    EXPECT_EQ(m.manifest_path, QDir::cleanPath(path));
    EXPECT_EQ(m.export_folder, QDir::cleanPath(dir.path()));
    EXPECT_EQ(m.document_name, "Unknown");
    EXPECT_TRUE(m.artboard.is_object() && m.artboard.empty());
    EXPECT_EQ(m.layer_count, 3);
    // Text that breaks off, a top level that is not an object, and an empty file.
    for (const char* text : {"{\"tree\": [", "[1, 2]", ""}) {
        test::write_file(path, text);
        EXPECT_THROW(BridgeManifest{path}, BridgeError) << text;
    }
    EXPECT_THROW(BridgeManifest{dir.filePath("missing.json")}, BridgeError);
    EXPECT_EQ(bridge_manifest_path("/art/label.ai"), "/art/label_Brelvik/manifest.json");
    // Only the last suffix is dropped, so "box.v2.pdf" keeps its ".v2".
    EXPECT_EQ(bridge_manifest_path("/art/box.v2.pdf"), "/art/box.v2_Brelvik/manifest.json");
    // A count no int holds takes the default; bounds that are no finite numbers fail the walk.
    test::write_file(path, "{\"tree\": [], \"layer_count\": 1e20}");
    EXPECT_EQ(BridgeManifest(path).layer_count, 0);
    Json bounds = Json::array({0, 0, 1, 1});
    // Set on the value directly, because JSON text has no way to write infinity.
    bounds[2] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(illustrator_bounds_to_page(bounds, kArtboard, 612, 792), BridgeError);
}

// Nested clipping groups are walked in place. Copying each group's subtree for the walk below it
// cost memory in the square of the depth (a 272 KB manifest took 3.5 GB); deeper than the JSON
// limit, a manifest is refused with the parser's error.
TEST(BridgeManifest, DeeplyNestedGroupsAreWalkedInPlace) {
    QTemporaryDir dir;
    constexpr int depth = 250;  // two JSON levels each: the group and its children list
    // The only raster, at the very bottom of the tree that the loop wraps from the inside out.
    // Level 249 is the innermost group and level 0 the outermost.
    Json tree = Json::array({raster()});
    for (int level = depth; level-- > 0;) {
        Json kids = std::move(tree);
        // Forty fillers on each of 250 levels make 10,000 entries, enough for a copy of the
        // subtree at each level to be felt.
        for (int i = 0; i < 40; ++i) kids.push_back(Json{{"type", "path"}, {"name", "filler"}});
        // Every tenth group clips, to a rectangle that tells its level.
        const bool clips = level % 10 == 0;
        if (clips) kids.push_back(clip_mask(ai(level, 0, level + 100, 100)));
        tree = Json::array({group(std::move(kids), clips)});
    }
    // The groups take 500 levels, and with the top object, the tree list, the layer, its children
    // and the raster the file reaches 505, just below the limit of 512.
    const BridgeManifest m = manifest_of(dir, Json::array({layer(std::move(tree))}));
    const auto rasters = collect_clipped_rasters(m.tree, m.artboard, 612, 792);
    ASSERT_EQ(rasters.size(), 1u);
    // Levels 240, 230 and so on down to 0 clip. The raster lies below level 240, whose rectangle
    // starts at x 240.
    EXPECT_EQ(rasters[0].pdf_rect, (Rect{240, 0, 340, 100})) << "the innermost clipping group's clip";

    const QString path = dir.filePath("deep.json");
    std::string deep = "{\"tree\": [";
    // Two levels for each group make about 10,000, far beyond the limit.
    for (int i = 0; i < 5000; ++i) deep += "{\"type\": \"group\", \"clipped\": true, \"children\": [";
    deep += std::string(5000, ']') + std::string(5000, '}') + "]}";
    test::write_file(path, deep);
    try {
        // Braces are needed: with parentheses this statement would declare a variable named path
        // instead of reading the file.
        BridgeManifest{path};
        ADD_FAILURE();
    } catch (const BridgeError& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper than 512 levels"), std::string::npos) << e.what();
    }
}

// An image takes a clip when it covers more than half of the clip's area, and the image that
// covers most of it wins. Later clips overwrite earlier ones on the same image.
TEST(BridgeManifest, CorrectionMatchesTheImageCoveringMostOfTheClip) {
    PdfBuilder b(612, 792);
    const std::string im = b.add_image(10, 10, {1, 0, 0});
    b.draw_image(im, {100, 100, 300, 300});  // elem_0
    b.draw_image(im, {250, 100, 450, 300});  // elem_1, overlapping the first
    b.draw_image(im, {100, 400, 200, 500});  // elem_2
    ColorExtractor ex(PdfDocument::open_bytes(b.bytes(), "label.pdf"));
    ASSERT_EQ(ex.elements.size(), 3u);
    QTemporaryDir dir;
    const Json tree = Json::array({layer({
        group({clip_mask(ai(260, 120, 320, 180)), raster()}, true),  // mostly on elem_1, partly on elem_0
        group({clip_mask(ai(150, 400, 250, 500)), raster()}, true),  // exactly half on elem_2: no match
        group({clip_mask(ai(120, 120, 140, 140)), raster()}, true),  // elem_0
        group({clip_mask(ai(110, 110, 130, 130)), raster()}, true),  // elem_0 again: the last one wins
    })});
    testing::internal::CaptureStdout();
    ex.apply_manifest_clip_bounds(manifest_of(dir, tree));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ex.elements[1].clipped_bbox, (Rect{260, 120, 320, 180}));
    EXPECT_EQ(ex.elements[0].clipped_bbox, (Rect{110, 110, 130, 130}));
    EXPECT_FALSE(ex.elements[2].clipped_bbox.has_value());
    EXPECT_NE(out.find("[Bridge] Found 4 clipped raster elements in manifest"), std::string::npos) << out;
    EXPECT_NE(out.find("  MANIFEST CLIP: Image elem_1 "), std::string::npos) << out;
    // Four clips less the one without a match. Both corrections of elem_0 count, although only the
    // second remains.
    EXPECT_NE(out.find("[Bridge] Applied 3 clipping corrections from manifest"), std::string::npos) << out;
    // Picking now follows the corrected rectangle.
    const ElementRecord* hit = ex.get_color_at(200, 250);
    // The message is evaluated only when the check fails, and then hit is not null.
    EXPECT_EQ(hit, nullptr) << hit->id;
    EXPECT_EQ(ex.get_color_at(120, 120), &ex.elements[0]);

    testing::internal::CaptureStdout();
    // A raster directly in a layer is not collected, so this manifest has nothing to apply.
    // Comparing the whole output shows that no other line is printed.
    ex.apply_manifest_clip_bounds(manifest_of(dir, Json::array({layer({raster()})})));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Bridge] No clipped raster elements found in manifest\n");
    // Three numbers are no rectangle. The error reaches the caller instead of the entry being
    // skipped.
    const Json broken = Json::array({group({clip_mask(Json::array({1, 2, 3})), raster()}, true)});
    EXPECT_THROW(ex.apply_manifest_clip_bounds(manifest_of(dir, broken)), BridgeError);
}
