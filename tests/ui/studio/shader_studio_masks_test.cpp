// The studio's document context, the alignment of its stack with the shader groups, and when the
// preview masks are rendered again.
#include "studio_fixture.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/digest.h"
#include "core/base/user_paths.h"
#include "core/mask/mask_compositor.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

using namespace brelvik;
using Keys = std::vector<std::string>;

namespace {

// These ids spell out the fill colours of the two rectangles that `SetUp` draws, with two decimals
// per channel.
const std::string RED = "Fill (1.00,0.00,0.00)";
const std::string BLUE = "Fill (0.00,0.00,1.00)";

// Renders that count themselves: every entry is a small white picture.
class CountingSource : public MaskEntrySource {
public:
    int renders = 0;
    // Runs inside a render, after the file is saved and before the call returns, so a test can
    // queue work in the middle of a mask walk.
    std::function<void()> after_render;
    bool export_color_mask(const std::string&, const QString& path, int) override { return write(path); }
    // An empty id list fails without counting as a render.
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& path, int) override {
        return !ids.empty() && write(path);
    }
    // Returns the path whether or not the picture could be saved.
    QString export_layer_mask(const Json&, const QString& path, int) override {
        write(path);
        return path;
    }

private:
    bool write(const QString& path) {
        // Counted before the hook runs, so during the first render the hook sees 1.
        ++renders;
        QImage img(20, 10, QImage::Format_RGB32);
        img.fill(Qt::white);
        const bool saved = img.save(path);
        if (after_render) after_render();
        return saved;
    }
};

// Each ink becomes one colour layer whose id and name are the same string.
Json group(const std::string& name, std::vector<std::string> inks) {
    Json layers = Json::array();
    for (const std::string& k : inks) layers.push_back(Json{{"id", k}, {"name", k}, {"type", "Color"}});
    return Json{{"name", name}, {"type", "Group"}, {"layers", layers}};
}

class StudioMasks : public test::StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        // Points temporary files into the test's own folder, so masks left by another run cannot
        // make a stale one look present.
        env.set("TMPDIR", tmp.filePath("tmp"));
        QDir().mkpath(tmp.filePath("tmp"));
        // A two-ink page, 200 x 100 pt: red on the left, blue on the right.
        test::PdfBuilder b(200, 100);
        // Each rectangle keeps a 10 pt margin, and the gap from x = 90 to 110 straddles the middle
        // of the page, so an ROI of the left half holds red only.
        b.fill_rect({10, 10, 90, 90}, {1, 0, 0}).fill_rect({110, 10, 190, 90}, {0, 0, 1});
        pdf = tmp.filePath("two_inks.pdf");
        b.save(pdf);
        // Both analysers share one open document.
        auto doc = PdfDocument::open(pdf);
        extractor = std::make_shared<AIExtractor>(doc);
        colors = std::make_shared<ColorExtractor>(doc);
        source = std::make_shared<CountingSource>();
    }

    // One product, made current, its context set.
    void prepare(Json products, std::optional<QRectF> roi = QRectF(0.1, 0.2, 0.5, 0.5),
                 std::vector<QRectF> rects = {}) {
        // The product is selected and the counting source installed before the context is set, so
        // that every render a later `set_groups` asks for is counted.
        use(std::move(products));
        studio->on_asset_selected(0, false);
        studio->preview_mask_source = source;
        studio->set_context(extractor, colors, roi, 2048, {}, rects);
    }
    int renders() const { return source->renders; }
    QString masks_dir() { return private_temp_dir("Brelvik_PreviewMasks"); }
    std::string mask_of(const std::string& key) {
        return value_or(studio->_layer_data[key], "mask_path", "");
    }

    QString pdf;
    std::shared_ptr<AIExtractor> extractor;
    std::shared_ptr<ColorExtractor> colors;
    std::shared_ptr<CountingSource> source;
};

// The stored ROI equals the default one in `prepare`, so product and context agree unless a test
// changes one of them.
Json product_with_groups(const std::string& name, Json groups) {
    Json p = test::product(name, {});
    p["shader_groups"] = std::move(groups);
    p["roi"] = Json::array({0.1, 0.2, 0.5, 0.5});
    return p;
}

}  // namespace

TEST_F(StudioMasks, ContextKeepsItsFieldsThroughTheResolutionRule) {
    // A resolution above the limit is cut down to it, 20000 to 8192, while text that is no number
    // falls back to 1024, as the second call shows.
    studio->set_context(extractor, colors, QRectF(0.1, 0.2, 0.3, 0.4), 20000, "/projects/P");
    EXPECT_EQ(studio->_res_val, 8192);
    EXPECT_EQ(studio->_project_dir, "/projects/P");
    EXPECT_TRUE(studio->_multi_rois.empty());
    // Each call replaces the whole context: passing no ROI clears the earlier one instead of
    // keeping it.
    studio->set_context(extractor, colors, std::nullopt, "not a number", {},
                        std::vector<QRectF>{QRectF(0, 0, 1, 1)});
    EXPECT_EQ(studio->_res_val, 1024);
    EXPECT_FALSE(studio->_roi);
    EXPECT_EQ(studio->_multi_rois.size(), 1u);
}

TEST_F(StudioMasks, MasksAreRenderedOnlyWhenStale) {
    const Json groups = Json::array({group("Red", {RED}), group("Blue", {BLUE})});
    prepare(Json::array({product_with_groups("A", groups)}));
    studio->set_groups(groups);
    // One render per group. The base texture does not go through this source, otherwise the count
    // would be 3.
    EXPECT_EQ(renders(), 2);
    const std::string red_mask = mask_of("Red");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(red_mask)));
    // The name joins the product's key with a hash of the group name, so characters of the group
    // name that a file system refuses never reach the path.
    EXPECT_EQ(
        QFileInfo(QString::fromStdString(red_mask)).fileName().toStdString(),
        "grp_" + studio->_shader_asset_key() + "_" + md5_hex(std::string("Red")).toStdString() + ".png");

    struct Case {
        const char* what;
        std::function<void()> change;
        bool stale;
    };
    // The cases run in order on one studio, and each starts from the masks the previous one left
    // fresh. The rounding cases in particular compare with the rectangle set just before them.
    const std::vector<Case> cases = {
        {"the same groups and context again", [] {}, false},
        {"a new ROI", [&] { studio->set_context(extractor, colors, QRectF(0.1, 0.2, 0.6, 0.5)); }, true},
        {"a rectangle",
         [&] {
             // At five decimals 0.123451 becomes 0.12345, the value the next two cases are
             // measured against.
             studio->set_context(extractor, colors, std::nullopt, 2048, {},
                                 std::vector{QRectF(0.123451, 0.1, 0.2, 0.4)});
         },
         true},
        {"within one 5-decimal rounding",
         [&] {
             // 0.123452 also rounds to 0.12345, so the context key stays the same and no mask is
             // rendered.
             studio->set_context(extractor, colors, std::nullopt, 2048, {},
                                 std::vector{QRectF(0.123452, 0.1, 0.2, 0.4)});
         },
         false},
        {"a change at the 5th decimal",
         [&] {
             // 0.12346 differs from 0.12345 in the last decimal kept, so the key changes.
             studio->set_context(extractor, colors, std::nullopt, 2048, {},
                                 std::vector{QRectF(0.12346, 0.1, 0.2, 0.4)});
         },
         true},
        {"one grp_ file deleted", [&] { QFile::remove(QString::fromStdString(mask_of("Blue"))); }, true},
        {"the force flag", [&] { studio->_force_mask_regeneration = true; }, true},
    };
    for (const Case& c : cases) {
        c.change();
        // Asked before `set_groups`, because that call renders what is stale and so changes the
        // answer.
        EXPECT_EQ(studio->_needs_mask_regeneration(), c.stale) << c.what;
        // The counter runs on through all cases, so only the difference belongs to this one.
        const int before = renders();
        studio->set_groups(groups);
        // Stale masks are all rendered again, not only the one that is missing.
        EXPECT_EQ(renders() - before, c.stale ? 2 : 0) << c.what;
        // Clears the flag by hand so that the forced case does not answer the next check; for the
        // other cases this changes nothing.
        studio->_force_mask_regeneration = false;
        EXPECT_FALSE(studio->_needs_mask_regeneration()) << c.what;
    }
}

TEST_F(StudioMasks, BaseWithoutArtworkIsNeverStaleThroughItsKey) {
    // With no groups the base is the only record left, so any staleness seen below comes from it.
    prepare(Json::array({product_with_groups("A", Json::array())}));
    studio->set_groups(Json::array());
    ASSERT_FALSE(studio->_needs_mask_regeneration());
    // A base that shows the artwork needs the key of the context its texture was made for; without
    // the key it counts as stale.
    studio->_layer_data["__base__"].erase("_masks_roi_key");
    EXPECT_TRUE(studio->_needs_mask_regeneration());
    // The key is still missing, but a base that does not use the artwork has no texture depending
    // on the context, so the missing key no longer matters.
    studio->_layer_data["__base__"]["use_label_artwork"] = false;
    EXPECT_FALSE(studio->_needs_mask_regeneration());
}

TEST_F(StudioMasks, WithoutAnalysersNothingIsStaleOrRendered) {
    const Json groups = Json::array({group("Red", {RED})});
    prepare(Json::array({product_with_groups("A", groups)}));
    // One missing analyser is enough: the colour extractor is still given here.
    studio->set_context(nullptr, colors, QRectF(0, 0, 1, 1));
    EXPECT_FALSE(studio->_needs_mask_regeneration());
    studio->set_groups(groups);
    // Calling the generation directly shows that it checks for the analysers itself and does not
    // depend on `set_groups` to do so.
    studio->_generate_missing_masks();
    EXPECT_EQ(renders(), 0);
    EXPECT_TRUE(studio->_layer_data["Red"]["mask_path"].is_null());
    // A known mask path is taken as it is given.
    const QString known = tmp.filePath("known_red.png");
    // The second argument maps group names to mask paths. No file exists at this path, and it is
    // still stored unchanged.
    studio->set_groups(groups, {{"Red", known}});
    EXPECT_EQ(mask_of("Red"), known.toStdString());
    ASSERT_EQ(studio->_layers_order, (Keys{"Red", "__base__"}));  // the stack is still aligned
}

TEST_F(StudioMasks, InvalidatingForgetsMaskPathsAndKeys) {
    const Json groups = Json::array({group("Red", {RED})});
    prepare(Json::array({product_with_groups("A", groups)}));
    studio->set_groups(groups);
    // Kept to show the difference in treatment: a group's mask path becomes null, while the base
    // keeps its path and loses only its key.
    const std::string base_mask = mask_of("__base__");
    studio->invalidate_preview_masks();
    EXPECT_TRUE(studio->_layer_data["Red"]["mask_path"].is_null());
    EXPECT_FALSE(studio->_layer_data["Red"].contains("_masks_roi_key"));
    EXPECT_EQ(mask_of("__base__"), base_mask);
    EXPECT_FALSE(studio->_layer_data["__base__"].contains("_masks_roi_key"));
}

TEST_F(StudioMasks, StackFollowsRenamedAndRemovedGroups) {
    Json p = product_with_groups("A", Json::array());
    // Before any group is set the stack is built from these saved materials, with `__base__` as
    // its last row.
    p["shader_materials"] =
        Json{{"Gold", test::layer_record({200, 150, 0})}, {"Foil", test::layer_record({10, 20, 30})}};
    p["shader_materials"]["Foil"]["metallic"] = 0.3;
    prepare(Json::array({p}));
    ASSERT_EQ(studio->_layers_order, (Keys{"Foil", "Gold", "__base__"}));

    // The entry with an empty name and the one that is no object give no row. Foil goes too, since
    // no group carries its name, although its saved material stays with the product for the next
    // step.
    studio->set_groups(Json::array({group("Gold", {RED}), Json{{"name", ""}}, Json("not a group")}));
    EXPECT_EQ(studio->_layers_order, (Keys{"Gold", "__base__"}));
    EXPECT_EQ(shown_rows(), (Keys{"Gold", "__base__"}));
    EXPECT_EQ(studio->_layer_data["Gold"]["group"]["name"], "Gold");
    EXPECT_EQ(studio->_selected, "__base__");

    // Gold renamed Foil: the old row goes, the new one takes the saved material of its name.
    studio->set_groups(Json::array({group("Foil", {RED}), group("Dots", {BLUE})}));
    EXPECT_EQ(shown_rows(), (Keys{"Dots", "Foil", "__base__"}));
    EXPECT_FALSE(studio->_layer_data.contains("Gold"));
    // Foil's row was removed by the call before, so 0.3 and the colour can only come from the
    // product's saved materials, not from a leftover record.
    const Json& foil = studio->_layer_data["Foil"];
    EXPECT_EQ(foil["metallic"], 0.3);
    EXPECT_EQ(foil["diffuse"], Json::array({10, 20, 30}));
    EXPECT_EQ(foil["group"]["name"], "Foil");
    // Dots has no saved material: a new record, whose mask the generation then rendered.
    const Json& dots = studio->_layer_data["Dots"];
    // A group without a saved material starts with this neutral grey and without the label
    // artwork.
    EXPECT_EQ(dots["diffuse"], Json::array({121, 121, 121}));
    EXPECT_EQ(dots["use_label_artwork"], false);

    // Removing every group empties the stack down to the base, whose row and record stay.
    studio->set_groups(Json::array());
    EXPECT_EQ(shown_rows(), (Keys{"__base__"}));
    EXPECT_TRUE(studio->_layer_data.contains("__base__"));
}

TEST_F(StudioMasks, WithRectanglesTheBaseKeepsTheGivenTexture) {
    const QString given = tmp.filePath("base_shader.png");
    QImage(8, 8, QImage::Format_RGB32).save(given);
    // Two rectangles and no ROI: there is no single area from which a base texture could be cut.
    prepare(Json::array({product_with_groups("A", Json::array({group("Red", {RED})}))}), std::nullopt,
            {QRectF(0.1, 0.1, 0.2, 0.4), QRectF(0.5, 0.1, 0.2, 0.4)});
    studio->set_base_path(given);
    studio->set_groups(Json::array({group("Red", {RED})}));
    EXPECT_EQ(mask_of("__base__"), given.toStdString());
    // Looks for the file itself, since a texture rendered but not assigned would leave the path
    // check above unaffected.
    EXPECT_FALSE(QFileInfo::exists(
        QDir(masks_dir())
            .filePath(QString::fromStdString("base_color_" + studio->_shader_asset_key() + ".png"))));
    // The key is recorded even though nothing was rendered, otherwise the base would count as
    // stale on each check.
    EXPECT_EQ(studio->_layer_data["__base__"]["_masks_roi_key"], studio->_masks_context_key());

    // Without rectangles the base texture of the ROI replaces it.
    studio->set_context(extractor, colors, QRectF(0.1, 0.2, 0.5, 0.5));
    studio->set_groups(Json::array({group("Red", {RED})}));
    const QString base = QString::fromStdString(mask_of("__base__"));
    EXPECT_EQ(QFileInfo(base).fileName().toStdString(), "base_color_" + studio->_shader_asset_key() + ".png");
    // The ROI covers half of each side of the 200 x 100 pt page, that is 100 x 50 pt, and the 2:1
    // shape gives 512 rows for 1024 columns.
    EXPECT_EQ(QImage(base).size(), QSize(1024, 512));
}

TEST_F(StudioMasks, SameModelAndRoiAtTwoPositionsKeepSeparateFiles) {
    const Json groups = Json::array({group("Red", {RED})});
    prepare(Json::array({product_with_groups("A", groups), product_with_groups("A", groups)}));
    // Name, model and ROI are equal, so only the position in the list can tell the two keys apart.
    EXPECT_NE(studio->_shader_asset_key(0), studio->_shader_asset_key(1));
    studio->set_groups(groups);
    const std::string first = mask_of("Red");
    studio->on_asset_selected(1, false);
    studio->set_groups(groups);
    EXPECT_NE(mask_of("Red"), first);
    // Rendering for the second product must leave the first one's file in place, because the first
    // product's record still points to it.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(first)));
}

// A product switch and a second set_groups from a timer while the masks are rendered: the walk
// stops writing into records that are no longer its product's, and the second request runs after it.
TEST_F(StudioMasks, ReentrantSetGroupsKeepsEachProductsMasksInItsOwnRecords) {
    // Three groups leave two masks still to render when the switch happens after the first.
    const Json groups = Json::array({group("Gold", {RED}), group("Silver", {BLUE}), group("Dots", {RED})});
    prepare(Json::array({product_with_groups("A", groups), product_with_groups("B", groups)}));
    const std::string key_a = studio->_shader_asset_key(0), key_b = studio->_shader_asset_key(1);
    bool fired = false;
    // After A's first mask, before its second.
    source->after_render = [&] {
        // The hook runs after each render, and this check arms the timer once only; otherwise
        // every later render would queue another switch.
        if (source->renders != 1) return;
        // A zero timer fires only when events are processed, so the switch lands between two masks
        // and not inside the render. With the studio as context object, the call is dropped if the
        // studio is destroyed first.
        QTimer::singleShot(0, studio.get(), [&] {
            fired = true;
            studio->on_asset_selected(1, false);
            studio->set_groups(groups);  // waits for the walk in progress
        });
    };
    studio->set_groups(groups);
    // Without this the checks below could pass for the wrong reason: `fired` proves that the walk
    // let events through while `set_groups` was still running.
    ASSERT_TRUE(fired);
    EXPECT_EQ(studio->_current_asset_idx, 1);
    // The file names carry the product's key, so they show for which product a mask was rendered.
    for (const char* k : {"Gold", "Silver", "Dots"})
        EXPECT_NE(mask_of(k).find("grp_" + key_b + "_"), std::string::npos) << k;
    // What A kept when it was left: its own first mask, and none of B's files.
    const Json& kept = asset(0)["shader_materials"];
    EXPECT_NE(value_or(kept["Gold"], "mask_path", "").find("grp_" + key_a + "_"), std::string::npos);
    // The walk for A stopped after Gold, so these records must stay empty and not take the paths
    // rendered for B.
    for (const char* k : {"Silver", "Dots"}) EXPECT_TRUE(kept[k]["mask_path"].is_null()) << k;
    // The postponed request ran to its end before the outer `set_groups` returned, so B has
    // nothing left to render.
    EXPECT_FALSE(studio->_needs_mask_regeneration());
}

// The real entry renders: a 72 dpi mask of the ROI's size holding the ink in its own colour.
TEST_F(StudioMasks, TwoInkPageGivesMasksOfTheRoisSize) {
    const Json groups = Json::array({group("Red", {RED}), group("Blue", {BLUE})});
    // The left half at full height is 100 x 100 pt, and at 72 dpi one point is one pixel, hence
    // the 100 x 100 masks below.
    prepare(Json::array({product_with_groups("A", groups)}), QRectF(0.0, 0.0, 0.5, 1.0));
    // Drops the counting source, so the studio renders from the document instead of writing white
    // pictures.
    studio->preview_mask_source.reset();
    studio->set_groups(groups);
    const QImage red(QString::fromStdString(mask_of("Red")));
    const QImage blue(QString::fromStdString(mask_of("Blue")));
    ASSERT_EQ(red.size(), QSize(100, 100));
    ASSERT_EQ(blue.size(), QSize(100, 100));
    // Pixel (50, 50) lies inside the red rectangle, which spans 10 to 90 on both axes; (5, 5)
    // falls into the margin around it and stays black.
    EXPECT_EQ(red.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(red.pixelColor(5, 5), QColor(0, 0, 0));
    EXPECT_EQ(blue.pixelColor(50, 50), QColor(0, 0, 0));  // the blue ink lies outside the ROI

    // The masks and the base texture the generation just wrote reach the maps from memory, with
    // the pixels a read of their files gives.
    const QDir maps(private_temp_dir("Brelvik_ShaderStudio"));
    const auto read_maps = [&maps] {
        std::vector<QImage> out;
        // Sorting by name gives both reads the same order, so equal positions in the two lists
        // stand for the same map.
        for (const QString& name : maps.entryList({"*_1024.png"}, QDir::Files, QDir::Name))
            out.push_back(QImage(maps.filePath(name)));
        return out;
    };
    const std::vector<QImage> from_memory = read_maps();
    // Stops the test here if no maps were written, since comparing two empty lists would prove
    // nothing.
    ASSERT_EQ(from_memory.size(), 10u);
    // With the cache off the refresh has to read the mask files, which the `files_read` check
    // confirms before the two sets are compared.
    studio->preview_image_cache().enabled = false;
    studio->_refresh_preview();
    EXPECT_GT(studio->last_preview_timings.files_read, 0);
    const std::vector<QImage> from_files = read_maps();
    for (size_t i = 0; i < from_files.size(); ++i) EXPECT_EQ(from_memory[i], from_files[i]) << i;
}
