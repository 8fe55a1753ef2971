/*
 * Runs the scene export on a small generated PDF and checks the files it leaves in the scene
 * folder and the messages it sends. Each test builds an Export fixture, fills in its args and
 * layers, calls run(), and then reads textures, JSON, material text and messages back. The
 * exporter also writes into the fixture's layers, so a test can check both the disk and the
 * changed records. Masks are checked against the base texture of the same run, by single pixels
 * whose page position is known or by the share of pixels on which the two agree.
 */
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/export/pbr_exporter.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"
#include "core/material/layer_material.h"
#include "core/pdf/pdf_document.h"
#include "support/mesh_fixtures.h"
#include "support/pdf_builder.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

// These keys must match the text under which ColorExtractor files the colours drawn in artwork(),
// with each component from 0 to 1 and two decimals. A changed fill colour there needs the same
// change here.
const char* const RED = "Fill (1.00,0.00,0.00)";
const char* const GREEN = "Fill (0.00,1.00,0.00)";

// 400 x 200 pt: a yellow rectangle alone on the layer "Art" (layer id 0); on "Inks" a red ink on
// the left and a green element on the right; a magenta die-cut frame on "BK_CUT".
PdfBuilder artwork(int rotate = 0) {
    PdfBuilder b(400, 200);
    b.set_rotate(rotate);
    // The order of the add_layer calls matters: the tests name "Art" by the id 0, which it has as
    // the first layer added.
    const int art = b.add_layer("Art");
    const int inks = b.add_layer("Inks");
    const int cut = b.add_layer("BK_CUT");
    b.begin_layer(art).fill_rect({200, 40, 300, 160}, {1, 1, 0}).end_marked();
    // Both fills sit in one layer, so an ink entry or an element entry has to pick its own shape
    // out of "Inks"; taking the layer as a whole would light both.
    b.begin_layer(inks).fill_rect({20, 20, 120, 180}, {1, 0, 0}).fill_rect({320, 20, 380, 60}, {0, 1, 0});
    b.end_marked();
    b.begin_layer(cut).stroke_rect({5, 5, 395, 195}, {1, 0, 1}, 2).end_marked();
    return b;
}

const QColor YELLOW(255, 255, 0);

// An 8-point cube with UVs: the four sides in "Label", top and bottom in "Caps".
const char* const CUBE_OBJ =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "g Label\nf 1/1 2/2 3/3 4/4\nf 2/1 6/2 7/3 3/4\nf 6/1 5/2 8/3 7/4\nf 5/1 1/2 4/3 8/4\n"
    "g Caps\nf 4/1 3/2 7/3 8/4\nf 5/1 6/2 2/3 1/4\n";

// The tests work out the names of the work files themselves with this hash, so a change in how the
// exporter names them shows up as a missing or extra file.
QString md5(const std::string& s) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex());
}

// Wraps the entries in a shader group and passes the record through _layer_dict_for_export, so the
// tests feed the exporter the same form of layer that function produces. A null mask_path stands
// for a layer with no mask image made earlier.
Json layer(const std::string& name, Json entries, Json mask_path = nullptr) {
    Json group = make_group(name);
    group["layers"] = std::move(entries);
    Json rec = Json::object();
    rec["mask_path"] = std::move(mask_path);
    rec["group"] = std::move(group);
    rec["metallic"] = 1.0;
    return _layer_dict_for_export(name, rec);
}

// Holds everything one export needs. The temporary folder is declared first and so destroyed last,
// after the document and extractors; its destructor removes the scene folder with it. Args and
// layers may be changed freely until run() is called.
struct Export {
    QTemporaryDir dir;
    std::shared_ptr<PdfDocument> doc;
    std::unique_ptr<AIExtractor> extractor;
    std::unique_ptr<ColorExtractor> colors;
    SceneExportArgs args;
    Json layers = Json::array();
    std::vector<std::pair<std::string, int>> messages;

    explicit Export(const PdfBuilder& b = artwork()) {
        doc = PdfDocument::open_bytes(b.bytes(), dir.filePath("label.pdf"));
        extractor = std::make_unique<AIExtractor>(doc);
        colors = std::make_unique<ColorExtractor>(doc);
        args.res_val = 1024;
        args.scene_dir_override = dir.filePath("scene");
        // The callback keeps a pointer to this object, so an Export must stay where it was built;
        // a copy or move would leave the callback writing to the old one.
        args.status_callback = [this](const std::string& m, int p) { messages.emplace_back(m, p); };
    }
    // Goes from a colour key to the index of the first item filed under it, and from there to that
    // element's id. The key must exist and have at least one item, as neither is checked.
    std::string element_id(const std::string& key) const {
        return colors->elements[colors->colors.find(key)->items.front()].id;
    }
    QString run() { return export_pbr_scene_v2(*extractor, *colors, layers, args); }
    // Resolves against scene_dir_override, not against the folder run() returned. A test that lets
    // the exporter choose the folder must store the result in the override before it calls path()
    // or image().
    QString path(const QString& rel) const { return QDir(args.scene_dir_override).filePath(rel); }
    QImage image(const QString& rel) const { return QImage(path(rel)); }
    bool said(const std::string& text) const {
        for (const auto& m : messages)
            if (m.first == text) return true;
        return false;
    }
    // Messages without a progress value carry -1 and are left out, which leaves the bare sequence
    // of progress steps.
    std::vector<int> percents() const {
        std::vector<int> out;
        for (const auto& m : messages)
            if (m.second >= 0) out.push_back(m.second);
        return out;
    }
};

QStringList listing(const QString& root) {
    QStringList out;
    // Hidden is needed for the ".tmp_masks" folder, whose name starts with a dot; without it the
    // work files would be missing from the list.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    // Directory iteration has no fixed order, so the list is sorted before it is compared with an
    // expected one.
    out.sort();
    return out;
}

// The share of pixels where the mask is lit (above `threshold`) exactly where the base shows `colour`.
double agreement(const QImage& mask, const QImage& base, QColor colour, int threshold = 127) {
    const QImage m = mask.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = base.convertToFormat(QImage::Format_RGB32);
    int same = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) {
            const QColor c = b.pixelColor(x, y);
            // A tolerance below 60 for each channel accepts slightly blended edge pixels, yet
            // keeps yellow, red, green, white and black apart, since any two of those differ by
            // 255 in at least one channel.
            const bool is_colour = std::abs(c.red() - colour.red()) < 60 &&
                                   std::abs(c.green() - colour.green()) < 60 &&
                                   std::abs(c.blue() - colour.blue()) < 60;
            same += is_colour == (m.pixelColor(x, y).red() > threshold);
        }
    return static_cast<double>(same) / (m.width() * m.height());
}

}  // namespace

TEST(SceneExport, WholeFolderForACubeWithTwoGroups) {
    Export e;
    const QString obj = test::write_text_file(e.dir, "cube.obj", CUBE_OBJ);
    e.args.obj_source_path = obj;
    // Only "Label" is chosen, so the cube's "Caps" faces have to turn up as extras: in extras.obj,
    // and under "extra_groups" in the recipe.
    e.args.selected_groups = std::vector<std::string>{"Label"};
    e.args.asset_name = "Cube";
    // This order differs on purpose from the order in which the layers are added below. The recipe
    // checks further down expect "Red Ink" first, so the recipe keeps the order of the layers
    // array.
    e.args.shader_layers_order = std::vector<std::string>{"Art", "Red Ink", "__base__"};
    const std::string green = e.element_id(GREEN);
    e.layers.push_back(
        layer("Red Ink", Json::array({make_color_entry(RED), make_element_entry("path", green, GREEN)})));
    e.layers.push_back(layer("Art", Json::array({Json{{"id", 0}, {"name", "Art"}, {"type", "Layer"}}})));
    EXPECT_EQ(e.run(), e.args.scene_dir_override);

    // The element entry is rendered as a batch whose name hashes "BATCH_" plus the element id,
    // while the ink and layer entries are named from their own key or id. The id is read from the
    // extractor because it is not fixed in this test.
    const QString batch = "pbr_batch_" + md5("BATCH_" + green) + ".png";
    QStringList expected{".tmp_masks/" + batch,
                         ".tmp_masks/grpmask_" + md5("Art") + ".png",
                         ".tmp_masks/grpmask_" + md5("Red Ink") + ".png",
                         ".tmp_masks/pbr_" + md5("0") + ".png",
                         ".tmp_masks/pbr_" + md5(RED) + ".png",
                         "Label_Recipe.json",
                         "Label_Shader.mtlx",
                         "extras.obj",
                         "extras_geo.usda",
                         "scene.usda",
                         "source.obj",
                         "source_geo.usda",
                         "textures/base.png",
                         "textures/mask_Art.png",
                         "textures/mask_Red_Ink.png"};
    expected.sort();
    EXPECT_EQ(listing(e.args.scene_dir_override), expected);
    // Base and masks: one size (the page's longer side at 1024; 1023 x 512 rendered at 184 dpi
    // round to 1024 x 513), RGB for the base, grey for masks.
    for (const char* rel : {"textures/base.png", "textures/mask_Red_Ink.png", "textures/mask_Art.png"}) {
        EXPECT_EQ(e.image(rel).size(), QSize(1024, 513)) << rel;
        // In a PNG header, colour type 2 is RGB and 0 is greyscale. Reading the file's own header
        // matters because a loaded QImage may have another format than the one stored.
        EXPECT_EQ(test::png_color_type(e.path(rel)),
                  std::string(rel).find("base") != std::string::npos ? 2 : 0)
            << rel;
    }
    const QImage base = e.image("textures/base.png");
    EXPECT_GT(agreement(e.image("textures/mask_Art.png"), base, YELLOW), 0.99);
    const QImage red = e.image("textures/mask_Red_Ink.png");
    // One point is 1024 / 400 = 2.56 pixels, so pixel (180, 256) is page point (70, 100), inside
    // the red rectangle. Red's grey is 0.299 x 255 = 76.2, stored as 76. Pixel (900, 80) is about
    // (352, 31), inside the green element, and (600, 256) is about (234, 100), on the yellow
    // rectangle, which is no part of this layer.
    EXPECT_EQ(red.pixelColor(180, 256), QColor(76, 76, 76)) << "the red ink's BT.601 grey";
    EXPECT_EQ(red.pixelColor(900, 80), QColor(Qt::white)) << "the green element, white";
    EXPECT_EQ(red.pixelColor(600, 256), QColor(Qt::black));

    // Each layer names its texture, and both material files use those names.
    EXPECT_EQ(e.layers[0]["_tex_name"], "mask_Red_Ink.png");
    EXPECT_EQ(e.layers[1]["_tex_name"], "mask_Art.png");
    // The record's mask_path was null before the run; the exporter points it at the composed group
    // mask in the work folder, not at the copy in "textures".
    EXPECT_EQ(e.layers[0]["mask_path"],
              e.path(".tmp_masks/grpmask_" + md5("Red Ink") + ".png").toStdString());
    const std::string mtlx = test::read_file(e.path("Label_Shader.mtlx"));
    EXPECT_NE(mtlx.find("value=\"./textures/mask_Red_Ink.png\""), std::string::npos);
    EXPECT_NE(mtlx.find("value=\"./textures/mask_Art.png\""), std::string::npos);
    const Json recipe = read_json_file(e.path("Label_Recipe.json"));
    ASSERT_EQ(recipe["layers"].size(), 2u);
    EXPECT_EQ(recipe["layers"][0]["mask"], "./textures/mask_Red_Ink.png");
    EXPECT_EQ(recipe["layers"][1]["mask"], "./textures/mask_Art.png");
    EXPECT_EQ(recipe["name"], "Cube");
    EXPECT_EQ(recipe["extra_groups"], Json::array({"Caps"}));

    // Progress may repeat a value but never falls. The run without layers or model below reports
    // 5, 20, 75, 85 and 95, so the second 20 and the 45 appear only in this fuller run.
    EXPECT_EQ(e.percents(), (std::vector<int>{5, 20, 20, 45, 75, 85, 95}));
    EXPECT_EQ(e.messages.front().first, "Output folder: " + e.args.scene_dir_override.toStdString());
    EXPECT_EQ(e.messages.back(), std::make_pair("\xE2\x9C\x85 PBR v2 export done \xE2\x86\x92 " +
                                                    e.args.scene_dir_override.toStdString(),
                                                -1));
    // The literal is split before 513 because a hex escape takes in every hex digit that follows:
    // joined, "\x97513" would be read as one escape that does not fit in a char.
    EXPECT_TRUE(
        e.said("  \xE2\x86\x92 generated final mask pipeline for 'Art': 1024\xC3\x97"
               "513"));
}

TEST(SceneExport, WithoutLayersOnlyTheBase) {
    Export e;
    // Without a scene folder of its own, a time-stamped "PBR_" folder in the output folder.
    e.args.scene_dir_override.clear();
    e.args.output_dir = e.dir.filePath("out");
    const QString made = e.run();
    EXPECT_TRUE(QRegularExpression("^PBR_\\d{8}_\\d{6}$").match(QFileInfo(made).fileName()).hasMatch())
        << made.toStdString();
    EXPECT_EQ(QFileInfo(made).absolutePath(), e.args.output_dir);
    // From here on path() and listing() look into the folder the exporter made.
    e.args.scene_dir_override = made;
    EXPECT_EQ(listing(e.path("textures")), QStringList{"base.png"});
    const std::string mtlx = test::read_file(e.path("Label_Shader.mtlx"));
    // With no layers to mix, the material's surface shader input is tied straight to the base
    // colour node.
    EXPECT_NE(mtlx.find("<input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"Base_color\" />"),
              std::string::npos);
    EXPECT_EQ(read_json_file(e.path("Label_Recipe.json"))["layers"], Json::array());
    // The sequence still ends at 95; the closing message carries no percentage.
    EXPECT_EQ(e.percents(), (std::vector<int>{5, 20, 75, 85, 95}));
}

TEST(SceneExport, CylinderWidensBaseAndMasksAlike) {
    struct Case {
        const char* what;
        std::optional<QRectF> roi;
        bool widened;
    };
    const Case cases[] = {
        {"whole page", std::nullopt, true},
        {"one ROI", QRectF(0.25, 0.1, 0.5, 0.8), true},
        {"ROI of width 0: no crop, no widening", QRectF(0.25, 0.1, 0, 0.8), false},
    };
    for (const Case& c : cases) {
        Export e;
        e.args.projection_type = "Cylindrical";
        e.args.roi_rect_data = c.roi;
        e.layers.push_back(layer("Art", Json::array({Json{{"id", 0}, {"name", "Art"}, {"type", "Layer"}}})));
        e.run();
        const QImage base = e.image("textures/base.png"), mask = e.image("textures/mask_Art.png");
        EXPECT_EQ(mask.size(), base.size()) << c.what;
        EXPECT_EQ(base.width(), 1024) << c.what;
        // The expected shape is worked out from the 400 x 200 page. The ROI of 0.5 x 0.8 covers
        // 200 x 160 pt, an aspect of 1.25. A missing ROI and one of width 0 both give the full
        // page's 2.0, but only the missing one is widened.
        const double crop_aspect =
            c.roi && c.roi->width() > 0 ? 400.0 * c.roi->width() / (200.0 * c.roi->height()) : 2.0;
        const double aspect = static_cast<double>(base.width()) / base.height();
        // Widening multiplies the aspect by pi. For the whole page that is 6.283, so a width of
        // 1024 needs a height of 163 (1024 / 163 = 6.282); 162 or 164 would already miss by more
        // than 0.02.
        EXPECT_NEAR(aspect, c.widened ? crop_aspect * M_PI : crop_aspect, 0.02) << c.what;
        EXPECT_GT(agreement(mask, base, YELLOW), 0.99) << c.what;
    }
}

TEST(SceneExport, BoxUnwrapSquareForBaseAndMasks) {
    Export e;
    e.args.projection_type = "Cylindrical";  // the square is never widened
    // This ROI alone would give a 200 x 100 pt crop. The square result below shows that the
    // box-unwrap rectangles win when both are set.
    e.args.roi_rect_data = QRectF(0.5, 0.0, 0.5, 0.5);
    // Union 0.2..0.8 x 0.1..0.9 of the page: 240 x 160 pt, a square of 240 pt reaching past the page.
    e.args.multi_rois = {QRectF(0.2, 0.1, 0.3, 0.8), QRectF(0.5, 0.1, 0.3, 0.8)};
    e.layers.push_back(layer("Art", Json::array({Json{{"id", 0}, {"name", "Art"}, {"type", "Layer"}}})));
    e.run();
    const QImage base = e.image("textures/base.png"), mask = e.image("textures/mask_Art.png");
    ASSERT_EQ(base.size(), QSize(1024, 1024));
    ASSERT_EQ(mask.size(), QSize(1024, 1024));
    EXPECT_EQ(test::png_color_type(e.path("textures/base.png")), 2);
    // The square is centred on the page, covering x 80 to 320 and y -20 to 220 pt at 1024 / 240 =
    // 4.27 pixels per point. Row 30 is therefore y = -13, above the page, and row 1000 is y = 214,
    // below its 200 pt.
    EXPECT_EQ(base.pixelColor(512, 30), QColor(Qt::black)) << "above the page";
    EXPECT_EQ(base.pixelColor(512, 1000), QColor(Qt::black)) << "below the page";
    // Pixel (299, 512) is page point (150, 100), in the gap between the red rectangle, which ends
    // at 120, and the yellow one, which starts at 200.
    EXPECT_EQ(base.pixelColor(299, 512), QColor(Qt::white)) << "paper stays white";
    // Row 107 is 107 / 4.27 - 20 = 5.1 pt down the page. The frame's line is 2 pt wide around 5
    // pt, so it covers 4 to 6.
    const QColor cut = base.pixelColor(512, 107);  // the die-cut frame's top edge, 5 pt into the page
    EXPECT_TRUE(cut.red() > 200 && cut.blue() > 200 && cut.green() < 120) << "the die-cut lines show";
    EXPECT_GT(agreement(mask, base, YELLOW), 0.99);
}

TEST(SceneExport, ExistingMasksReusedOrRegenerated) {
    QTemporaryDir masks;
    auto write_mask = [&](const QString& name, QSize size) {
        QImage img(size, QImage::Format_Grayscale8);
        img.fill(200);  // a grey no composition of these entries gives
        const QString path = masks.filePath(name);
        img.save(path);
        return path.toStdString();
    };
    const Json ink = Json::array({make_color_entry(RED)});
    // This is a copy of the ink entries with a painted mask on top. Its paint is an opaque 200
    // too, so the regenerated mask has the same grey as the old file.
    Json raster = ink;
    raster.push_back(make_raster_entry(QString::fromStdString(write_mask("paint.png", {400, 200}))));
    struct Case {
        const char* what;
        Json entries;
        Json mask_path;
        std::string message;  // "" for none
        int grey;             // of the final mask at its centre
    };
    const std::vector<Case> cases = {
        {"export size, no painted mask", ink, write_mask("full.png", {1024, 1024}),
         "  [INFO] Mask for 'L' already matches target resolution (1024x1024), reusing.", 200},
        {"another size", ink, write_mask("small.png", {512, 512}),
         "  [INFO] Regenerating mask for 'L' to ensure 1024x1024 quality.", 0},
        {"a painted mask in the group", raster, write_mask("full2.png", {1024, 1024}),
         "  [INFO] Regenerating 'L' (group has Raster paint layer).", 200},
        {"no entries", Json::array(), write_mask("lone.png", {300, 300}),
         "  [INFO] No source layers for 'L', using existing mask.", 200},
        {"no file", ink, nullptr, "", 0},
    };
    for (const Case& c : cases) {
        Export e;
        e.layers.push_back(layer("L", c.entries, c.mask_path));
        e.run();
        if (!c.message.empty()) {
            EXPECT_TRUE(e.said(c.message)) << c.what;
        }
        // Whether a mask was reused is read from the expected message. The grey alone cannot tell
        // in the painted case, where the old file and the paint are both 200; there, the check
        // that no "using existing mask" message was sent decides.
        const bool reused = c.message.find("reusing") != std::string::npos ||
                            c.message.find("using existing") != std::string::npos;
        EXPECT_EQ(e.said("  \xE2\x86\x92 using existing mask for 'L'"), reused) << c.what;
        const QImage m = e.image("textures/mask_L.png");
        ASSERT_FALSE(m.isNull()) << c.what;
        EXPECT_EQ(m.width(), 1024) << c.what;
        // The centre is page point (200, 100), outside the red rectangle, so a mask composed anew
        // from the ink alone is 0 there, while a reused file shows its 200.
        EXPECT_EQ(m.pixelColor(m.width() / 2, m.height() / 2).red(), c.grey) << c.what;
    }

    // Two layers with no entries to compose from: one has no mask file, the other has a file that
    // is no image. Both must be skipped with a warning, and neither may reach the recipe.
    Export none;
    none.layers.push_back(layer("Empty", Json::array()));
    none.layers[0]["_tex_name"] = "mask_Empty.png";  // left from an earlier export
    test::write_file(masks.filePath("junk.png"), "not an image");
    none.layers.push_back(layer("Junk", Json::array(), masks.filePath("junk.png").toStdString()));
    none.run();
    EXPECT_TRUE(none.said("  [WARN] No mask for 'Empty', skipping."));
    EXPECT_TRUE(none.said("  [WARN] No mask for 'Junk', skipping."));
    EXPECT_EQ(listing(none.path("textures")), QStringList{"base.png"}) << "nothing but made masks is copied";
    // A stale texture name has to be removed, or the record would go on naming a texture this
    // export did not make.
    EXPECT_FALSE(none.layers[0].contains("_tex_name"));
    EXPECT_EQ(read_json_file(none.path("Label_Recipe.json"))["layers"], Json::array());
    EXPECT_EQ(none.messages.back().first, "\xE2\x9C\x85 PBR v2 export done \xE2\x86\x92 " +
                                              none.args.scene_dir_override.toStdString() +
                                              " (2 entries left out with warnings)");
}

TEST(SceneExport, FailingEntriesOnlyWarn) {
    Export e;
    QTemporaryDir other;
    const QString not_image = other.filePath("notes.png");
    test::write_file(not_image, "secret notes, not a picture");
    // The shape has a type but no coordinates, so drawing it fails. Together with the file that is
    // no image, this puts two failing entries beside one good ink in the same layer.
    Json broken_shape = Json{
        {"id", "shape_1"}, {"name", "Broken"}, {"type", "Shape"}, {"shape_data", Json{{"type", "rect"}}}};
    e.layers.push_back(
        layer("L", Json::array({make_color_entry(RED), broken_shape, make_raster_entry(not_image)})));
    e.run();
    int warnings = 0;
    for (const auto& [m, p] : e.messages) {
        // rfind with position 0 can match only at the start of the string, so this is a "starts
        // with" test.
        if (m.rfind("  [WARN] ", 0) != 0) continue;
        ++warnings;
        // Warnings carry no percentage, so they cannot disturb the progress sequence.
        EXPECT_EQ(p, -1);
    }
    EXPECT_EQ(warnings, 2);
    bool shape_warned = false, raster_warned = false;
    for (const auto& [m, p] : e.messages) {
        shape_warned |= m.rfind("  [WARN] Shape mask fallback failed: ", 0) == 0;
        raster_warned |= m.rfind("  [WARN] mask render failed for Painted Mask: ", 0) == 0;
    }
    EXPECT_TRUE(shape_warned);
    EXPECT_TRUE(raster_warned);
    EXPECT_EQ(e.image("textures/mask_L.png").pixelColor(180, 256), QColor(76, 76, 76))
        << "the ink still counts";
    EXPECT_TRUE(e.messages.back().first.ends_with(" (2 entries left out with warnings)"));
    // The file the painted mask names never reaches the scene folder.
    for (const QString& rel : listing(e.args.scene_dir_override))
        EXPECT_EQ(test::read_file(e.path(rel)).find("secret notes"), std::string::npos) << rel.toStdString();
}

TEST(SceneExport, PaintedMaskWorkFileHoldsDecodedPixels) {
    Export e;
    QTemporaryDir other;
    QImage paint(400, 200, QImage::Format_ARGB32);
    // The left half is transparent and the right half opaque white, so one picture shows both what
    // the paint covers and what it lets through.
    paint.fill(Qt::transparent);
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x) paint.setPixelColor(x, y, Qt::white);
    const QString path = other.filePath("paint.png");
    paint.save(path);
    {
        // The inner scope closes the file, and so writes out the appended bytes, before the export
        // reads it. Image readers ignore data after the picture's end, which means the extra bytes
        // could reach the work file only through a plain file copy.
        QFile f(path);
        f.open(QIODevice::Append);
        f.write("trailing bytes that are no part of the picture");
    }
    Json entry = make_raster_entry(path);
    e.layers.push_back(layer("L", Json::array({make_color_entry(RED), entry})));
    e.run();
    const QString work = e.path(".tmp_masks/pbr_" + md5(entry["id"].get<std::string>()) + ".png");
    ASSERT_TRUE(QFile::exists(work));
    EXPECT_EQ(test::read_file(work).find("trailing bytes"), std::string::npos);
    EXPECT_EQ(QImage(work).convertToFormat(QImage::Format_ARGB32), paint);
    const QImage m = e.image("textures/mask_L.png");
    // Pixel 180 is page x 70, under the transparent half, where the ink's 76 must survive. Pixel
    // 800 is page x 312, in the painted half.
    EXPECT_EQ(m.pixelColor(180, 256), QColor(76, 76, 76));
    EXPECT_EQ(m.pixelColor(800, 256), QColor(Qt::white)) << "the stroke lies over everything";
}

TEST(SceneExport, CollidingNamesGetTheirOwnTextures) {
    Export e;
    e.layers.push_back(layer("Gold Foil", Json::array({make_color_entry(RED)})));
    e.layers.push_back(
        layer("Gold_Foil", Json::array({Json{{"id", 0}, {"name", "Art"}, {"type", "Layer"}}})));
    e.layers.push_back(layer("gold foil", Json::array({make_color_entry(GREEN)})));
    e.run();
    // The space becomes an underscore, so the first two names clash outright. The third differs
    // only in case, but on a file system that ignores case it would overwrite the first, so it
    // gets a number as well.
    EXPECT_EQ(e.layers[0]["_tex_name"], "mask_Gold_Foil.png");
    EXPECT_EQ(e.layers[1]["_tex_name"], "mask_Gold_Foil_2.png");
    EXPECT_EQ(e.layers[2]["_tex_name"], "mask_gold_foil_3.png") << "names also differ beyond case";
    const QImage base = e.image("textures/base.png");
    // The second texture must show the "Art" rectangle and the first the red ink, which proves
    // that the files themselves were kept apart and not only their names.
    EXPECT_GT(agreement(e.image("textures/mask_Gold_Foil_2.png"), base, YELLOW), 0.99);
    EXPECT_EQ(e.image("textures/mask_Gold_Foil.png").pixelColor(180, 256), QColor(76, 76, 76));
    const Json recipe = read_json_file(e.path("Label_Recipe.json"));
    EXPECT_EQ(recipe["layers"][1]["mask"], "./textures/mask_Gold_Foil_2.png");
}

TEST(SceneExport, ModelFailuresEndTheExportAndKeepWhatWasWritten) {
    Export e;
    // The face names vertex 9 where only three exist, so the model cannot be loaded.
    e.args.obj_source_path = test::write_text_file(e.dir, "bad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 9\n");
    e.args.uv_source_mode = "Custom";
    e.args.projection_params = Json{{"type", "Planar"}};
    e.layers.push_back(layer("L", Json::array({make_color_entry(RED)})));
    EXPECT_THROW(e.run(), std::exception);
    // The textures are written before the model is dealt with and the recipe after it, so a bad
    // model leaves usable textures but no recipe.
    EXPECT_TRUE(QFile::exists(e.path("textures/base.png")));
    EXPECT_TRUE(QFile::exists(e.path("textures/mask_L.png")));
    EXPECT_FALSE(QFile::exists(e.path("Label_Recipe.json")));
}

TEST(SceneExport, MessageOnlyCallbackGetsEveryMessage) {
    Export with_percent, message_only;
    std::vector<std::string> got;
    // The callback may also take the message alone; this replaces the fixture's two-argument one,
    // so message_only.messages stays empty.
    message_only.args.status_callback = [&got](const std::string& m) { got.push_back(m); };
    for (Export* e : {&with_percent, &message_only})
        e->layers.push_back(layer("L", Json::array({make_color_entry(RED)})));
    with_percent.run();
    message_only.run();
    ASSERT_EQ(got.size(), with_percent.messages.size());
    // The first and last messages name the scene folder, which differs between the two fixtures,
    // so only those in between are compared. Writing i + 1 < size() also avoids the wrap-around
    // that size() - 1 would have on an empty list.
    for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], with_percent.messages[i].first);
}

TEST(SceneExport, RotatedPageKeepsMasksOnTheBase) {
    for (int rotate : {90, 270}) {
        Export e(artwork(rotate));
        e.args.roi_rect_data = QRectF(0.0, 0.1, 1.0, 0.6);
        e.layers.push_back(layer("Red", Json::array({make_color_entry(RED)})));
        e.layers.push_back(layer("Art", Json::array({Json{{"id", 0}, {"name", "Art"}, {"type", "Layer"}}})));
        e.run();
        const QImage base = e.image("textures/base.png");
        // The rendered page is 200 x 400 pt; the ROI keeps 200 x 240 of it, taller than wide.
        EXPECT_EQ(base.height(), 1024) << rotate;
        // The height of 240 pt takes the 1024 pixels, so the width is 1024 x 200 / 240 = 853, with
        // one pixel allowed for rounding.
        EXPECT_NEAR(base.width(), 1024 * 200 / 240, 1) << rotate;
        EXPECT_EQ(e.image("textures/mask_Red.png").size(), base.size()) << rotate;
        EXPECT_GT(agreement(e.image("textures/mask_Art.png"), base, YELLOW), 0.99) << rotate;
        // The red ink is only 76 in the mask, below the default threshold of 127, at which none of
        // it would count as lit. Half of 76 is 38, which splits it evenly from black.
        EXPECT_GT(agreement(e.image("textures/mask_Red.png"), base, Qt::red, 38), 0.99) << rotate;
    }
}

// Losses that used to pass without a word: a painted mask that is missing or no regular file, a
// model file that is missing, an ROI beside the page. Each warns, and the last message counts it.
TEST(SceneExport, SilentLossesWarnAndAreCounted) {
    Export e;
    e.layers.push_back(layer("Gone", Json::array({make_raster_entry(e.dir.filePath("nowhere.png"))})));
    // /dev/zero exists and opens but never ends, so reading it as a picture would not finish. The
    // exporter has to look at the kind of file before reading.
    e.layers.push_back(layer("Device", Json::array({make_raster_entry("/dev/zero")})));
    e.args.obj_source_path = e.dir.filePath("missing.obj");
    e.run();
    std::vector<std::string> warnings;
    for (const auto& [m, p] : e.messages)
        if (m.find("[WARN]") != std::string::npos) warnings.push_back(m);
    // An ASSERT, because the lines below index the list and must not run when it is shorter.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "  [WARN] mask render failed for Painted Mask: the painted mask file " +
                               e.dir.filePath("nowhere.png").toStdString() + " cannot be read: no such file");
    EXPECT_EQ(
        warnings[1],
        "  [WARN] mask render failed for Painted Mask: the painted mask file /dev/zero cannot be read: it is "
        "not a regular file");
    EXPECT_EQ(warnings[2], "  [WARN] Model file " + e.dir.filePath("missing.obj").toStdString() +
                               " cannot be read (no such file): the scene has no geometry from it.");
    // Entries left out of a mask and other warnings are counted apart: the two painted masks are
    // entries, the missing model is the "1 more warning".
    EXPECT_TRUE(e.messages.back().first.ends_with(" (2 entries left out with warnings, 1 more warning)"))
        << e.messages.back().first;

    struct Crop {
        const char* what;
        std::optional<QRectF> roi;
        std::vector<QRectF> boxes;
        bool warned;
    };
    // Only a crop with no overlap warns. The ROI above the page spans -0.9 to 0 and merely touches
    // the top edge, so it counts as outside; the one from 0.8 to 1.3 still shows the last fifth of
    // the page and passes without a warning.
    const Crop crops[] = {
        {"ROI right of the page", QRectF(1.2, 0, 0.5, 1), {}, true},
        {"ROI above the page", QRectF(0, -0.9, 1, 0.9), {}, true},
        {"ROI over the page edge", QRectF(0.8, 0, 0.5, 1), {}, false},
        {"box-unwrap rectangles below the page",
         std::nullopt,
         {QRectF(0, 1.5, 0.2, 0.2), QRectF(0.3, 1.6, 0.1, 0.1)},
         true},
    };
    for (const Crop& c : crops) {
        Export off;
        off.args.roi_rect_data = c.roi;
        off.args.multi_rois = c.boxes;
        off.layers.push_back(layer("Red", Json::array({make_color_entry(RED)})));
        off.run();
        // The wording depends on which kind of crop was given, so the expected text is chosen by
        // whether the case has rectangles.
        EXPECT_EQ(off.said(std::string("  [WARN] The ") +
                           (c.boxes.empty() ? "ROI lies" : "box-unwrap rectangles lie") +
                           " wholly outside the page: the textures show none of the artwork."),
                  c.warned)
            << c.what;
        EXPECT_EQ(off.messages.back().first.ends_with(" (1 warning)"), c.warned) << c.what;
        if (c.warned) {
            // No part of the page falls into the crop, so the mask must be black even though the
            // page has red ink.
            EXPECT_EQ(off.image("textures/mask_Red.png").pixelColor(10, 10), QColor(Qt::black)) << c.what;
        }
    }
}

// An ink whose work file cannot be written is a failed render, reported with its warning, not an
// unknown key passed over in silence.
TEST(SceneExport, AnInkThatCannotBeWrittenWarns) {
    Export e;
    // A folder where the ink's work file goes.
    QDir().mkpath(e.path(".tmp_masks/pbr_" + md5(RED) + ".png"));
    e.layers.push_back(
        layer("Red", Json::array({make_color_entry(RED), make_color_entry("Fill (0.50,0.50,0.50)")})));
    e.run();
    int warnings = 0;
    for (const auto& [m, p] : e.messages) {
        if (m.find("[WARN]") == std::string::npos) continue;
        ++warnings;
        EXPECT_EQ(m.rfind(std::string("  [WARN] mask render failed for ") + RED + ": cannot write ", 0), 0u)
            << m;
        EXPECT_NE(m.find("Is a directory"), std::string::npos) << m;
    }
    EXPECT_EQ(warnings, 1) << "the unknown key stays silent";
    EXPECT_TRUE(e.messages.back().first.ends_with(" (1 entry left out with a warning)"));
}

// Links planted in an existing scene folder are replaced by what the export writes; the files and
// folders they pointed at outside stay as they were. The chosen scene folder itself may be a link.
TEST(SceneExport, LinksInTheSceneFolderAreReplacedNotWrittenThrough) {
    Export e;
    QTemporaryDir outside;
    const QString real = e.dir.filePath("real_scene");
    QDir().mkpath(real + "/textures");
    // The scene folder is itself a link to "real_scene". The checks below go through the real
    // path, to see what was written there.
    ASSERT_TRUE(QFile::link(real, e.args.scene_dir_override));
    QDir().mkpath(outside.filePath("masks"));
    QDir().mkpath(outside.filePath("textures"));
    for (const char* name :
         {"victim.usda", "victim.obj", "victim.png", "masks/keep.txt", "textures/keep.txt"})
        test::write_file(outside.filePath(name), "precious");
    // The planted links cover a scene file, a model copy, a texture and a whole work folder, so
    // that each of these ways of writing is tried. The box model is needed because source.obj is
    // written only when there is a model.
    ASSERT_TRUE(QFile::link(outside.filePath("victim.usda"), real + "/scene.usda"));
    ASSERT_TRUE(QFile::link(outside.filePath("victim.obj"), real + "/source.obj"));
    ASSERT_TRUE(QFile::link(outside.filePath("victim.png"), real + "/textures/base.png"));
    ASSERT_TRUE(QFile::link(outside.filePath("masks"), real + "/.tmp_masks"));
    test::write_file(e.dir.filePath("model.obj"), test::box_obj_text(1, 1, 1));
    e.args.obj_source_path = e.dir.filePath("model.obj");
    e.layers.push_back(layer("Red", Json::array({make_color_entry(RED)})));
    e.run();

    for (const char* name :
         {"victim.usda", "victim.obj", "victim.png", "masks/keep.txt", "textures/keep.txt"})
        EXPECT_EQ(test::read_file(outside.filePath(name)), "precious") << name;
    // Unchanged contents are not enough, since the export could also have added files through the
    // folder link. The count of 5 shows that nothing new appeared outside.
    EXPECT_EQ(listing(outside.path()).size(), 5) << listing(outside.path()).join(", ").toStdString();
    for (const char* name : {"scene.usda", "source.obj", "textures/base.png", ".tmp_masks"}) {
        const QFileInfo info(real + "/" + name);
        // exists() follows links, so a link left in place would pass that half of the check;
        // isSymLink() is what shows that the entry was really replaced.
        EXPECT_TRUE(info.exists() && !info.isSymLink()) << name;
    }
    EXPECT_FALSE(QImage(real + "/textures/base.png").isNull());
    EXPECT_FALSE(QImage(real + "/textures/mask_Red.png").isNull());

    // A "textures" link is replaced by a folder of its own as well.
    Export again;
    QDir().mkpath(again.args.scene_dir_override);
    ASSERT_TRUE(QFile::link(outside.filePath("textures"), again.path("textures")));
    again.run();
    EXPECT_FALSE(QFileInfo(again.path("textures")).isSymLink());
    // Only the link itself may be removed: the folder it pointed at keeps its one file and gains
    // no textures.
    EXPECT_EQ(listing(outside.filePath("textures")), QStringList{"keep.txt"});
}
