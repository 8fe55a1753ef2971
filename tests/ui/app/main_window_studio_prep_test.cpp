/*
 * Checks how the window gets the shader studio tab ready: which base texture and which mesh it
 * hands over, and whether showing the tab runs the full preparation or only repaints. A recorder
 * logs the calls the studio receives, and the fixture collects the status texts, so the tests
 * judge by names, counts and order. The usual path is to leave for the mask designer, change
 * something, clear the recorder, show the studio again and read the log. A hash kept in the
 * window's state decides between full preparation and repaint; later tests remove products during
 * the preparation and follow the fast switch between products.
 */
#include "products_fixture.h"

#include "core/base/product_key.h"
#include "core/base/project_context.h"
#include "core/base/user_paths.h"
#include "support/pdf_builder.h"
#include "ui/app/busy_controller.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/staging/staging_tab.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

// Gives each test a window with products and a recorder in place of the studio's real work.
// Whether a document is open as well is left to open_label(), which the derived fixture overrides.
class StudioPrep : public t::ProductsFixture {
protected:
    void SetUp() override {
        // WindowFixture::SetUp is named directly and SetUpProducts is called here, so that
        // open_label() can choose the argument. The override is reached because SetUp runs on the
        // finished object, not from a constructor.
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        SetUpProducts(open_label());
        // Connected only after the products are set up, so the texts shown before that are not
        // collected. The recorder is cleared last for the same reason: counts start from zero in
        // the test body.
        connect_statuses();
        ASSERT_TRUE(settled());
        recorder->clear();
    }
    virtual bool open_label() const { return true; }
    void connect_statuses() {
        QObject::connect(w.get(), &BrelvikApp::status_shown, [this](const QString& s) { statuses << s; });
    }
    // SHADER STUDIO shown and its preparation with the timers after it over.
    void show_studio() {
        w->widgets().main_tabs->setCurrentWidget(studio);
        // The first wait lets the deferred preparation start, settled() sees it through, and the
        // last wait outlasts the timers that follow 150 and 300 ms later. A failed assertion
        // leaves only this helper, not the calling test.
        settle(60);
        ASSERT_TRUE(settled());
        settle(350);
    }
    void show_mask_designer() {
        w->widgets().main_tabs->setCurrentWidget(md);
        settle(20);
    }
    // The cast gives tests write access, so they can put the window into a state such as a pending
    // forced reload without running a whole session load.
    WindowState& state() { return const_cast<WindowState&>(w->state()); }
    // Whether `expected` appear in this order among the statuses shown.
    bool shown_in_order(const QStringList& expected) const {
        // Looks for a subsequence: `at` moves on only when the next expected text turns up, so
        // other texts may lie between. Expecting A, B in the list A, X, B ends with `at` at 2 and
        // passes; B, A stops at 1 and fails.
        qsizetype at = 0;
        for (const QString& s : statuses)
            if (at < expected.size() && s == expected[at]) ++at;
        return at == expected.size();
    }
    static QString preview_dir() { return private_temp_dir("Brelvik_Preview"); }
    // The same key the window puts into its texture file names. An index without a product gives
    // the fallback "default".
    QString key(int index) const {
        return QString::fromStdString(_shader_asset_key(w->products().products(), index, "default"));
    }

    QStringList statuses;
};

// The same products with no document open, for the steps that must be skipped or put off until
// there is artwork.
class StudioPrepBeforeLoad : public StudioPrep {
protected:
    bool open_label() const override { return false; }
};

}  // namespace

// --- The base label texture

TEST_F(StudioPrep, BaseTextureIsTheBoxUnwrapSquareElseTheRoiElseThePagePreview) {
    // A 1000 x 500 page preview, white, with one red pixel where the square's top left lands.
    QImage page(1000, 500, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setPixelColor(100, 0, Qt::red);
    const QString base = QDir(preview_dir()).filePath("base_preview.png");
    ASSERT_TRUE(page.save(base));

    // On the page these are pixels 100 to 300 and 500 to 700 across, 50 to 250 down. Together they
    // span 600 x 200, so the square has side 600 and its middle at y = 150, which puts its top at
    // 150 - 300 = -150.
    canvas->multi_roi_rects = {QRectF(0.1, 0.1, 0.2, 0.4), QRectF(0.5, 0.1, 0.2, 0.4)};
    const std::optional<QString> square = w->_compute_shader_base_texture_path(0);
    ASSERT_TRUE(square);
    EXPECT_EQ(*square, QDir(preview_dir()).filePath("base_shader_" + key(0) + ".png"));
    const QImage out(*square);
    ASSERT_EQ(out.size(), QSize(600, 600));
    // Row 150 of the square is page row 0, so rows 0 to 149 lie above the page and stay black.
    // Both ends and the middle of that band are sampled.
    for (int y : {0, 75, 149}) EXPECT_EQ(out.pixelColor(300, y), QColor(Qt::black)) << "row " << y;
    EXPECT_EQ(out.pixelColor(0, 150), QColor(Qt::red)) << "page pixel (100, 0) at the origin (100, -150)";
    // Column 599 is page column 699, the last one inside the square and still on the white page.
    EXPECT_EQ(out.pixelColor(599, 150), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(300, 500), QColor(Qt::white));

    // The box-unwrap rectangles win over the ROI, so they have to go before the ROI can decide the
    // texture.
    canvas->multi_roi_rects.clear();
    w->on_group_roi_changed(QRectF(0.1, 0.1, 0.5, 0.25));
    const std::optional<QString> roi = w->_compute_shader_base_texture_path(0);
    ASSERT_TRUE(roi);
    EXPECT_EQ(*roi, QDir(preview_dir()).filePath("base_shader_roi_" + key(0) + ".png"));
    const QSize roi_size = QImage(*roi).size();
    EXPECT_EQ(std::max(roi_size.width(), roi_size.height()), 1024) << "the ROI's base colour texture at 1024";
    // Rendered once for the product, its ROI and the document; a changed ROI renders again.
    const auto mark = [&] {
        // Overwrites the rendered file with a tiny image. If the next call leaves 4 x 4 the file
        // was reused; any other size means it was rendered again.
        QImage marked(4, 4, QImage::Format_RGB32);
        marked.fill(Qt::green);
        ASSERT_TRUE(marked.save(*roi));
    };
    mark();
    EXPECT_EQ(w->_compute_shader_base_texture_path(0), roi);
    EXPECT_EQ(QImage(*roi).size(), QSize(4, 4)) << "not rendered again";
    w->on_group_roi_changed(QRectF(0.1, 0.1, 0.5, 0.3));
    const std::optional<QString> moved = w->_compute_shader_base_texture_path(0);
    ASSERT_TRUE(moved);
    EXPECT_NE(QImage(*moved).size(), QSize(4, 4)) << "a new ROI";

    // With neither rectangles nor a ROI left, the page preview's own path comes back and no file
    // is made from it.
    w->reset_roi();
    EXPECT_EQ(w->_compute_shader_base_texture_path(0), base);

    EXPECT_NE(key(0), key(1)) << "each product files its own textures";
    // Index 7 is past the end of the product list.
    EXPECT_EQ(key(7), "default");
}

TEST_F(StudioPrepBeforeLoad, BaseTextureWithoutADocumentIsThePreviewWhenThereIsOne) {
    const QString base = QDir(preview_dir()).filePath("base_preview.png");
    // A rectangle is set on purpose: without a document it must not lead to a box-unwrap square,
    // and the plain preview is returned instead.
    canvas->multi_roi_rects = {QRectF(0.1, 0.1, 0.2, 0.4)};
    QImage(10, 10, QImage::Format_RGB32).save(base);
    EXPECT_EQ(w->_compute_shader_base_texture_path(0), base);
    QFile::remove(base);
    // With the preview file gone there is nothing to fall back on, and the result is empty rather
    // than a path to a missing file.
    EXPECT_EQ(w->_compute_shader_base_texture_path(0), std::nullopt);
}

// --- Mesh caches

TEST(MeshCacheValidity, SameModelAfterNormalisationWithPoints) {
    const Json points = Json::array({Json::array({0, 0, 0})});
    // The cache is passed as Json so that a case can hand in an object or the same object written
    // out as text.
    const auto asset = [&](const char* model, Json cache) {
        return Json{{"obj_path", model}, {"mesh_data", cache}};
    };
    const auto cache = [&](const char* model) { return Json{{"obj_path", model}, {"points", points}}; };
    struct Case {
        const char* what;
        Json asset;
        bool valid;
    };
    // A cache counts when it names the asset's model and holds at least one point. Paths are
    // compared after cleaning: "d/./a/../m.obj" becomes "d/m.obj" and back slashes count as
    // slashes, but letter case still matters. Two empty paths are equal and are refused all the
    // same.
    const Case cases[] = {
        {"same path", asset("d/m.obj", cache("d/m.obj")), true},
        {"dot parts", asset("d/m.obj", cache("d/./a/../m.obj")), true},
        {"back slashes", asset("d/m.obj", cache("d\\m.obj")), true},
        {"letter case", asset("d/m.obj", cache("d/M.obj")), false},
        {"another model", asset("d/m.obj", cache("d/n.obj")), false},
        {"empty obj_path", asset("", cache("")), false},
        {"JSON text", asset("d/m.obj", Json(cache("d/m.obj").dump())), true},
        {"broken JSON text", asset("d/m.obj", Json("{\"obj_path\":")), false},
        {"no points", asset("d/m.obj", Json{{"obj_path", "d/m.obj"}, {"points", Json::array()}}), false},
        {"cache without its model", asset("d/m.obj", Json{{"points", points}}), false},
        {"no cache", Json{{"obj_path", "d/m.obj"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrelvikApp::_mesh_cache_valid_for_asset(c.asset), c.valid) << c.what;
}

TEST_F(StudioPrep, MeshHandOffTakesTheCacheThenTheStagingViewThenTheObjFile) {
    StagingWidget* staging = w->widgets().staging_tab;
    // The staging tab loads no model during a bulk load: its view holds only the points set here.
    w->busy().set_bulk_load_in_progress(true);
    // cache_answer is what the recorder replies when offered the cache. It stays empty in the
    // cases where the cache must not be offered, and `calls` would show it if it were.
    struct Case {
        const char* what;
        bool prefer_staging;
        std::optional<bool> cache_answer;
        bool staging_points;
        QStringList calls;
    };
    // A refused cache costs one extra call and then takes the route through the file: the studio's
    // view loads the model and the mesh is copied from that view. Preferring staging skips the
    // cache, and a staging view that already has points skips the file too.
    const Case cases[] = {
        {"a cache the studio takes", false, true, false, {"set_obj_path", "apply_mesh_cache"}},
        {"a cache the studio refuses",
         false,
         false,
         false,
         {"set_obj_path", "apply_mesh_cache", "view_load_obj", "set_mesh_from_viewer"}},
        {"staging preferred",
         true,
         std::nullopt,
         false,
         {"set_obj_path", "view_load_obj", "set_mesh_from_viewer"}},
        {"the staging view's mesh", true, std::nullopt, true, {"set_obj_path", "set_mesh_from_viewer"}},
    };
    for (const Case& c : cases) {
        recorder->clear();
        recorder->mesh_cache_answer = c.cache_answer;
        recorder->view_load_answer = true;
        // The staging view outlives each pass, so points left from an earlier case would change
        // the route of the next one.
        staging->viewer->mesh_points.clear();
        if (c.staging_points) staging->viewer->mesh_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        w->_ensure_shader_studio_mesh(2, c.prefer_staging);
        EXPECT_EQ(recorder->calls, c.calls) << c.what;
        EXPECT_EQ(recorder->model_paths, QStringList({model})) << c.what;
        // An accepted cache copies no mesh, so there is nothing to compare in that case. Otherwise
        // the copy must name its source, the staging view or the studio's own view, and product 2.
        if (!recorder->mesh_copies.empty()) {
            EXPECT_EQ(recorder->mesh_copies.back().second, 2) << c.what;
            EXPECT_EQ(recorder->mesh_copies.back().first,
                      c.staging_points ? static_cast<QWidget*>(staging->viewer) : recorder->view())
                << c.what;
        }
    }
    staging->viewer->mesh_points.clear();

    // A cache of another model is not handed over; the model is read from its file. A model that
    // is no OBJ file gives no mesh here.
    recorder->clear();
    // Only the path inside the cache changes. The product still names its own model, so the
    // mismatch alone must turn the cache down.
    w->products().at(2)["mesh_data"]["obj_path"] = "/elsewhere/other.obj";
    w->_ensure_shader_studio_mesh(2);
    EXPECT_EQ(recorder->calls, QStringList({"set_obj_path", "view_load_obj", "set_mesh_from_viewer"}));
    const QString usd = t::write_text_file(tmp, "model.usda", "#usda 1.0\n");
    w->products().at(2)["obj_path"] = usd.toStdString();
    recorder->clear();
    w->_ensure_shader_studio_mesh(2);
    EXPECT_EQ(recorder->calls, QStringList({"set_obj_path"}));
    recorder->clear();
    // The products end at index 2, so this one must return before the first call to the studio.
    w->_ensure_shader_studio_mesh(3);
    EXPECT_TRUE(recorder->calls.isEmpty()) << "no such product";
    w->busy().set_bulk_load_in_progress(false);
}

// --- The deferred preparation and its hash

TEST_F(StudioPrep, ShowingTwicePreparesOnceAndTheEditsSurvive) {
    // The capture encloses just the showing, as the debug line is printed while the deferred
    // preparation runs.
    testing::internal::CaptureStdout();
    show_studio();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("[Debug] _load_shader_studio_deferred: active idx=0, group_list count=2, existing groups "
                 "in asset=2\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(recorder->count("set_context"), 1);
    EXPECT_EQ(recorder->count("set_groups"), 1);
    EXPECT_EQ(recorder->count("set_base_path"), 1);
    // The studio must receive exactly what the product stores, so the groups written back from the
    // tree and the groups handed over cannot drift apart.
    EXPECT_EQ(recorder->groups_given.at(0), w->products().at(0)["shader_groups"]);
    EXPECT_EQ(recorder->count("_refresh_preview"), 1) << "150 ms after";
    EXPECT_EQ(recorder->calls.last(), "view_update") << "300 ms after";
    EXPECT_EQ(w->busy().depth(), 0);
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");
    EXPECT_TRUE(shown_in_order({QString::fromUtf8("Preparing Shader Studio previews…"), "Syncing 3D mesh...",
                                "Generating base texture...", "Generating shader masks...", "Ready"}));
    const t::StudioRecorder::Context& context = recorder->contexts.at(0);
    EXPECT_EQ(context.extractor, w->current_extractor());
    EXPECT_EQ(context.roi, QRectF(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(context.res_val, 1024);
    EXPECT_EQ(context.multi_rois.size(), 2u);
    EXPECT_TRUE(context.project_dir.endsWith("Untitled_Project")) << context.project_dir.toStdString();

    // The edit below is read back from product 0, so the studio has to be on that product first.
    ASSERT_EQ(studio->_current_asset_idx, 0);
    edit_gold({7, 8, 9});
    show_mask_designer();
    // Cleared after the tab change and before the second showing, so the counts below belong to
    // that showing alone.
    recorder->clear();
    show_studio();
    EXPECT_EQ(recorder->count("set_groups"), 0) << "nothing changed";
    EXPECT_EQ(recorder->count("set_context"), 0);
    EXPECT_EQ(recorder->calls.last(), "view_update") << "only the view is repainted, 100 ms after";
    // The edit must be in both places: in the product, where it was stored, and in the studio,
    // where a needless second preparation could have replaced it.
    EXPECT_EQ(studio->_layer_data["Gold Foil"]["diffuse"], Json::array({7, 8, 9}));
    EXPECT_EQ(gold_of(0), Json::array({7, 8, 9}));
}

TEST_F(StudioPrep, APaintedMaskCountsByWhatItPaintsNotByItsFile) {
    // Gold Foil current again with a composed preview: it carries an empty paint layer, which every
    // tab change stores as a new file.
    show_mask_designer();
    // Qt reports no change when the current item is set to itself, so the selection goes to the
    // other row and back to make the first group load again.
    md->group_list->setCurrentItem(md->group_list->topLevelItem(1));
    md->group_list->setCurrentItem(md->group_list->topLevelItem(0));
    InteractiveLabel* construction = md->group_preview_label;
    ASSERT_TRUE(construction->paint_layer);
    // Path of the first raster layer in the first group of product 0, or an empty string when it
    // has none.
    const auto painted_mask = [&] {
        for (const Json& layer : w->products().at(0)["shader_groups"][0]["layers"])
            if (layer.value("type", "") == "Raster")
                return QString::fromStdString(layer.value("raster_path", ""));
        return QString();
    };
    show_studio();
    const QString first = painted_mask();
    ASSERT_FALSE(first.isEmpty());
    show_mask_designer();
    recorder->clear();
    show_studio();
    // The two checks belong together: the stored path has changed, yet the groups are not handed
    // over again, so the path itself cannot be part of what is compared.
    EXPECT_NE(painted_mask(), first) << "a new file at each store";
    EXPECT_EQ(recorder->count("set_groups"), 0) << "that paints nothing, as before";

    // A stroke is a change.
    show_mask_designer();
    // QImage shares its data until it is written to, so painting on this copy leaves the label's
    // own layer alone until set_paint_layer hands it back.
    QImage layer = *construction->paint_layer;
    // The painter is a temporary that ends with this statement, so the stroke is finished before
    // the image is passed on. It covers a quarter of each side, one sixteenth of the area.
    QPainter(&layer).fillRect(QRect(QPoint(0, 0), layer.size() / 4), Qt::black);
    construction->set_paint_layer(layer, construction->_paint_layer_is_crop);
    recorder->clear();
    show_studio();
    EXPECT_EQ(recorder->count("set_groups"), 1);
    // Another round trip without painting: the changed layer must have become the new state to
    // compare with, or each later showing would prepare again.
    show_mask_designer();
    recorder->clear();
    show_studio();
    EXPECT_EQ(recorder->count("set_groups"), 0) << "the same stroke again in a new file";
}

TEST_F(StudioPrep, ChangesTheHashSeesPrepareAgainAndKeepTheMaterials) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The changes pile up, each case starting from what the one before left. The renamed group is
    // therefore still there after the second artwork, which the last check relies on.
    const Case cases[] = {
        {"a new ROI", [&] { w->on_group_roi_changed(QRectF(0.3, 0.3, 0.2, 0.2)); }},
        {"a box-unwrap rectangle moved", [&] { canvas->multi_roi_rects[0].moveLeft(0.15); }},
        {"box-unwrap mode", [&] { md->btn_multi_roi->click(); }},
        {"a group renamed",
         [&] {
             QTreeWidgetItem* row = md->group_list->topLevelItem(1);
             // The record is a copy, so the new name takes effect only once it is written back to
             // the row.
             Json rec = tree_item_record(row);
             rec["name"] = "Chrome";
             set_tree_item_record(row, rec);
         }},
        {"a second artwork", [&] {
             t::PdfBuilder b(144, 72);
             b.fill_rect({10, 10, 40, 40}, {0, 0, 1});
             const QString second = tmp.filePath("second.pdf");
             b.save(second);
             open_document(*w, second);
         }}};
    show_studio();
    // Edited once, before the loop, so the colour has to survive all five full preparations and
    // not just one.
    edit_gold({7, 8, 9});
    for (const Case& c : cases) {
        show_mask_designer();
        // Kept from before the change, to show that the second artwork really brings another
        // extractor.
        const auto extractor = w->current_extractor();
        c.change();
        recorder->clear();
        show_studio();
        EXPECT_EQ(recorder->count("set_context"), 1) << c.what;
        EXPECT_EQ(recorder->count("set_groups"), 1) << c.what;
        ASSERT_FALSE(recorder->contexts.empty());
        const t::StudioRecorder::Context& context = recorder->contexts.back();
        EXPECT_EQ(context.extractor, w->current_extractor()) << c.what;
        EXPECT_EQ(context.multi_rois, canvas->multi_roi_rects) << c.what;
        // Comparing the char pointers would compare addresses; the std::string makes it a
        // comparison of the text.
        if (std::string(c.what) == "a second artwork") {
            EXPECT_NE(context.extractor, extractor);
        }
        if (std::string(c.what) == "a new ROI") {
            EXPECT_EQ(context.roi, QRectF(0.3, 0.3, 0.2, 0.2));
        }
        EXPECT_EQ(gold_of(0), Json::array({7, 8, 9})) << c.what;
    }
    EXPECT_EQ(recorder->groups_given.back().at(1)["name"], "Chrome");
}

TEST_F(StudioPrepBeforeLoad, WithoutADocumentTheStudioGetsMaterialsAndMeshButNoContext) {
    // Products listed, no artwork yet.
    md->active_asset_combo->addItems({"A", "B", "C"});
    studio->set_project_assets(w->project_assets());
    // Lets the view's load succeed, so the hand-off goes on to copy the mesh.
    recorder->view_load_answer = true;
    show_studio();
    EXPECT_EQ(recorder->selected, std::vector<int>({0}));
    EXPECT_EQ(studio->_layer_data["Gold Foil"]["diffuse"], Json::array({200, 10, 10}));
    EXPECT_EQ(recorder->count("set_mesh_from_viewer"), 1);
    // These calls belong to the part that needs a document. Materials and mesh are checked above
    // because they come from the product alone.
    for (const char* call : {"set_context", "set_base_path", "set_groups", "_refresh_preview"})
        EXPECT_EQ(recorder->count(call), 0) << call;
    // The shortened path must still close its busy level, or the status would not return to
    // "Ready".
    EXPECT_EQ(w->busy().depth(), 0);
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");
}

TEST_F(StudioPrepBeforeLoad, TheForceReloadFlagWaitsForTheDocument) {
    md->active_asset_combo->addItems({"A", "B", "C"});
    studio->set_project_assets(w->project_assets());
    state()._shader_studio_force_reload = true;
    show_studio();
    // The flag must outlast a preparation that could not regenerate the masks; using it up here
    // would lose the reload once the artwork arrives.
    EXPECT_TRUE(w->state()._shader_studio_force_reload) << "a session's artwork still on its way";
    EXPECT_EQ(recorder->count("invalidate_preview_masks"), 0);

    show_mask_designer();
    open_document(*w, QDir(QStringLiteral(BRELVIK_SOURCE_DIR)).filePath("examples/label.pdf"));
    state()._shader_studio_force_reload = true;  // as a session load leaves it
    recorder->clear();
    // Both logs are emptied, so the restore texts checked below can come only from the showing
    // with a document.
    statuses.clear();
    show_studio();
    EXPECT_FALSE(w->state()._shader_studio_force_reload);
    EXPECT_EQ(recorder->count("invalidate_preview_masks"), 1);
    ASSERT_EQ(recorder->groups_forced.size(), 1u);
    EXPECT_TRUE(recorder->groups_forced[0]) << "set_groups with the masks forced";
    // The force applies to one hand-over: set_groups saw it as true, and it is down again
    // afterwards. The window's own flag is used up in the same run.
    EXPECT_FALSE(studio->_force_mask_regeneration);
    EXPECT_EQ(studio->_last_shader_mask_asset_idx, 0);
    EXPECT_TRUE(shown_in_order({QString::fromUtf8("Restoring session — materials (Bottle)…"),
                                QString::fromUtf8("Restoring session — 3D mesh (Bottle)…"),
                                QString::fromUtf8("Restoring session — shader masks (Bottle)…"),
                                QString::fromUtf8("Restoring session — preview (Bottle)…"), "Ready"}))
        << statuses.join(" | ").toStdString();
    EXPECT_EQ(recorder->count("_refresh_preview"), 1) << "150 ms after";

    recorder->clear();
    show_mask_designer();
    show_studio();
    EXPECT_EQ(recorder->count("set_groups"), 0) << "the full preparation left its hash";
}

TEST_F(StudioPrep, TheTreeGivesTheProductItsGroupsUnlessTheMaskDesignerWasNeverShown) {
    // An empty tree can mean that all groups were deleted or that the tree was never filled. The
    // visited flag tells the two apart, and this test runs the same empty tree through both.
    md->group_list->clear();
    state()._visited_mask_designer = false;
    testing::internal::CaptureStdout();
    show_studio();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("[Debug] group_list is empty but we haven't visited Mask Designer, preserving existing "
                 "groups.\n"),
        std::string::npos);
    EXPECT_EQ(w->products().at(0)["shader_groups"].size(), 2u);

    show_mask_designer();  // visited now
    show_studio();
    // The same empty tree now counts as the user's own choice, so it replaces the two stored
    // groups.
    EXPECT_EQ(w->products().at(0)["shader_groups"], Json::array());
    EXPECT_EQ(recorder->groups_given.back(), Json::array());
}

TEST_F(StudioPrep, EveryPumpLooksTheProductUpAgain) {
    // The product goes while the preparation processes events: it stops and the level ends.
    recorder->on_call = [&](const QString& call) {
        // A zero timer fires at the next round of events, so the product disappears between two
        // steps of the preparation and not inside the studio's call.
        if (call == "set_obj_path") QTimer::singleShot(0, w.get(), [&] { w->products().remove(0); });
    };
    show_studio();
    // Taken off before the next showing, which would otherwise remove a further product.
    recorder->on_call = nullptr;
    EXPECT_EQ(recorder->calls, QStringList({"set_obj_path"}));
    EXPECT_EQ(w->busy().depth(), 0);
    EXPECT_EQ(w->widgets().status_bar->text(), "Ready");

    // An earlier product goes: the preparation follows its product to its new place.
    show_mask_designer();
    md->active_asset_combo->setCurrentIndex(1);  // Tube, now at 1
    ASSERT_TRUE(settled());
    recorder->clear();
    recorder->on_call = [&](const QString& call) {
        // The count limits the removal to the first set_obj_path. Bottle has already gone, so this
        // takes Jar from index 0 and moves Tube from 1 to 0.
        if (call == "set_obj_path" && recorder->count(call) == 1)
            QTimer::singleShot(0, w.get(), [&] { w->products().remove(0); });
    };
    show_studio();
    EXPECT_EQ(recorder->selected, std::vector<int>({0})) << "the Tube at its new index";
    ASSERT_FALSE(recorder->groups_given.empty());

    // A showing of the tab while it pumps runs it once more after, and closes both levels.
    show_mask_designer();
    recorder->clear();
    bool again = false;
    recorder->on_call = [&](const QString& call) {
        // `again` lets the hook act once only; the repeated preparation makes the same call and
        // would otherwise start yet another showing.
        if (call == "persist_current_asset_materials" && !again) {
            again = true;
            show_mask_designer();
            w->widgets().main_tabs->setCurrentWidget(studio);
            // Handles events while the first preparation is still on the call stack, so the second
            // showing arrives in the middle of it.
            settle(80);
        }
    };
    w->widgets().main_tabs->setCurrentWidget(studio);
    settle(60);
    ASSERT_TRUE(settled());
    // One call from the interrupted run and one from the repeat. The showing in between is kept
    // for later, neither run inside the first nor dropped.
    EXPECT_EQ(recorder->count("persist_current_asset_materials"), 2);
    EXPECT_EQ(w->busy().depth(), 0);
}

TEST_F(StudioPrep, TheFastSwitchRunsTheLightRefreshWithItsSteps) {
    // The studio's own product box starts the fast switch; the mask designer's box, used further
    // down, starts the full one.
    studio->active_asset_combo->setCurrentIndex(1);
    ASSERT_TRUE(settled());
    const QString jar = QString::fromUtf8("Switching 3D product: Jar");
    EXPECT_TRUE(
        shown_in_order({jar + QString::fromUtf8(" — preparing…"), jar + QString::fromUtf8("…"),
                        jar + QString::fromUtf8(" — ROI & groups…"), jar + QString::fromUtf8(" — materials…"),
                        jar + QString::fromUtf8(" — textures…"), jar + QString::fromUtf8(" — 3D mesh…"),
                        jar + QString::fromUtf8(" — shader masks…"), jar + QString::fromUtf8(" — preview…"),
                        "3D product ready: Jar", "Switched to Jar"}))
        << statuses.join(" | ").toStdString();
    EXPECT_EQ(recorder->count("invalidate_preview_masks"), 1) << "the masks were another product's";
    ASSERT_EQ(recorder->groups_forced.size(), 1u);
    EXPECT_TRUE(recorder->groups_forced[0]);
    EXPECT_FALSE(studio->_force_mask_regeneration);
    // Remembers whose masks the studio holds. It now names Jar, so the next preparation for Jar
    // need not throw them away as another product's.
    EXPECT_EQ(studio->_last_shader_mask_asset_idx, 1);
    EXPECT_EQ(recorder->calls.last(), "_refresh_preview");
    EXPECT_EQ(w->state()._last_active_asset_idx, 1);
    // The ROI must have followed the switch, since the textures and masks are made from it.
    EXPECT_EQ(w->state().global_roi, (NormRect{0.2, 0.2, 0.3, 0.4}));

    recorder->clear();
    show_studio();
    EXPECT_EQ(recorder->count("set_groups"), 0) << "the fast switch left its hash";

    // The full switch clears it, so the studio is prepared again.
    show_mask_designer();
    md->active_asset_combo->setCurrentIndex(2);
    ASSERT_TRUE(settled());
    // With no hash stored, the next showing has nothing to match and must run the full
    // preparation.
    EXPECT_FALSE(w->state()._last_shader_tab_hash);
    recorder->clear();
    show_studio();
    EXPECT_EQ(recorder->count("set_groups"), 1);
}
