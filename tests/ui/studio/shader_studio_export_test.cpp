/*
 * Drives the studio's batch export through its button and checks what each product hands to the
 * scene export, what lands on disk and what the status line and progress bar say. Most tests
 * replace studio->scene_exporter with a recorder that keeps every call and writes a tiny recipe;
 * the last one runs the real export. The products and the exporter must be in place before the
 * click. The exporter runs outside the test's thread, so the tests process events until the button
 * is enabled again.
 */
#include "studio_fixture.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "support/pdf_builder.h"
#include "ui/gl/shader_viewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <atomic>
#include <future>
#include <mutex>

using namespace brelvik;
using test::product;

namespace {

// What the batch handed to the scene export, product by product.
struct Recorded {
    std::string asset_name;
    // A copy made during the call, so later changes to the exporter's list do not reach it.
    Json layers;
    SceneExportArgs args;
    BatchContext context;
};

// Gives each test a studio with an opened one-page label and a project folder, plus the recorder
// and the waiting loop for the batch.
class StudioExport : public test::StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        // The 300 x 200 page is pure red on its left half and pure blue on its right. The red is
        // the colour that the layer in gold_group() names.
        test::PdfBuilder b(300, 200);
        b.fill_rect({0, 0, 150, 200}, {1, 0, 0});
        b.fill_rect({150, 0, 150, 200}, {0, 0, 1});
        QDir().mkpath(tmp.filePath("art"));
        b.save(tmp.filePath("art/label.pdf"));
        studio->_extractor = std::make_shared<AIExtractor>(tmp.filePath("art/label.pdf"));
        // The colour extractor works on the document the first extractor opened, so that one has
        // to be created before it.
        studio->_color_extractor = std::make_shared<ColorExtractor>(studio->_extractor->doc);
        studio->_project_dir = tmp.filePath("Project");
    }

    // A scene export that records its call and writes a recipe; `fail_at` makes that product fail.
    void fake_export(int fail_at = -1, std::function<void(int)> on_call = {}) {
        // The lambda writes into the fixture's own members, so the batch has to end before the
        // test does.
        studio->scene_exporter = [this, fail_at, on_call](const BatchContext& context, Json& layers,
                                                          const SceneExportArgs& args) {
            int index = 0;
            {
                // The export runs on another thread than the test. The index is the number of
                // calls recorded so far, counted from 0, so clearing `recorded` starts it again.
                const std::lock_guard lock(mutex);
                index = static_cast<int>(recorded.size());
                recorded.push_back({args.asset_name, layers, args, context});
            }
            // Runs after the lock is released, so a callback that blocks does not hold the mutex.
            if (on_call) on_call(index);
            args.status_callback("step", 75);
            // Thrown after the call was recorded and before the recipe is written: a failing
            // product is counted in `recorded` but leaves no recipe.
            if (index == fail_at) throw std::runtime_error("mask write failed");
            test::write_file(QDir(args.scene_dir_override).filePath("Label_Recipe.json"), "{}");
            return args.scene_dir_override;
        };
    }

    // The button becoming enabled again marks the end of the batch. Events must be processed while
    // waiting, or the studio could not react to the worker. If a batch is already running and the
    // button is disabled, click() does nothing and this only waits.
    void export_and_wait() {
        studio->btn_export_univ->click();
        QElapsedTimer t;
        t.start();
        while (!studio->btn_export_univ->isEnabled() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(studio->btn_export_univ->isEnabled()) << "the export did not end";
    }

    // Empty when there is no batch folder and also when there are several, so a stray second batch
    // makes the calling test fail.
    QString only_batch() const {
        const QStringList batches =
            QDir(tmp.filePath("Project/USD")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return batches.size() == 1 ? tmp.filePath("Project/USD/" + batches.first()) : QString();
    }

    std::mutex mutex;
    std::vector<Recorded> recorded;
};

// Serves both as input and as the expected value when a test checks that a layer record received
// its group.
Json gold_group() {
    return Json{
        {"name", "Gold"},
        {"type", "Group"},
        {"layers",
         Json::array(
             {Json{{"id", "Fill (1.00,0.00,0.00)"}, {"name", "Fill (1.00,0.00,0.00)"}, {"type", "Color"}}})}};
}

}  // namespace

TEST_F(StudioExport, ADoneBatchShowsAFullBarOpensItsFolderAndListsEveryProduct) {
    // The four products cover the naming cases: "Bottle A" and "Bottle_A" lead to the same folder
    // name, so the second gets the suffix _2; a missing and an empty name become Asset_ plus the
    // index from 0, here Asset_2 and Asset_3.
    Json unnamed = product("x", {"__base__"});
    unnamed.erase("name");
    // An empty name would make the batch folder itself the product's folder.
    use(Json::array({product("Bottle A", {"__base__", "Gold"}), product("Bottle_A", {"__base__"}), unnamed,
                     product("", {})}));
    studio->on_asset_selected(0);
    fake_export();
    export_and_wait();

    const QString batch = only_batch();
    ASSERT_FALSE(batch.isEmpty());
    EXPECT_EQ(studio->status_lbl->text(), "Export done -> " + batch);
    // isVisibleTo tells whether the bar would show if the studio did, so the window need not be on
    // screen.
    EXPECT_TRUE(studio->progress_bar->isVisibleTo(studio.get()));
    EXPECT_EQ(studio->progress_bar->value(), 100);
    EXPECT_EQ(studio->progress_bar->format(), "100%");
    EXPECT_EQ(opened, QStringList{batch});
    const Json manifest = read_json_file(batch + "/Brelvik_Batch.json");
    EXPECT_EQ(manifest["asset_count"], 4);
    // Compared as text, which also fixes the order of the keys. The paths are relative to the
    // batch folder.
    EXPECT_EQ(
        write_json(manifest["assets"][1]),
        R"({"name": "Bottle_A", "recipe_path": "./Bottle_A_2/Label_Recipe.json", "obj_path": "./Bottle_A_2/source.obj"})");
    EXPECT_EQ(manifest["assets"][2]["name"], "Asset_2");
    EXPECT_EQ(manifest["assets"][3]["recipe_path"], "./Asset_3/Label_Recipe.json");
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].asset_name, "Bottle A");
    EXPECT_EQ(recorded[1].args.scene_dir_override, batch + "/Bottle_A_2");
    EXPECT_EQ(recorded[2].asset_name, "Asset_2");
}

TEST_F(StudioExport, EachJobCarriesItsProductsRecordsOrderMeshAndTheStudiosChoices) {
    // B's order names "Emboss" and "__base__", for which it has no records, so the export has to
    // supply both.
    Json b = product("B", {"Gold"}, std::vector<std::string>{"Emboss", "Gold", "__base__"});
    b["shader_materials"]["Gold"]["diffuse"] = Json::array({200, 150, 20});
    b["shader_groups"] = Json::array({gold_group(), Json{{"name", "Emboss"}, {"layers", Json::array()}}});
    b["projection_params"] = Json{{"type", "Cylindrical"}, {"axis", "+Y"}};
    b["selected_groups"] = Json::array({"Body"});
    Json a = product("A", {"__base__", "Foil", "Gold", "Off"});
    a["shader_materials"]["Off"]["enabled"] = false;
    use(Json::array({a, b}));
    studio->chk_sync_layers->setChecked(false);
    studio->on_asset_selected(0);
    studio->_on_move_up("Foil");  // A: Foil above Gold
    studio->res_combo->setCurrentText("2048");
    studio->_multi_rois = {QRectF(0.1, 0.1, 0.2, 0.2)};
    // One triangle with 3 points, while a product's own MeshData has 4. The point count below
    // therefore tells which mesh was exported.
    studio->viewer->mesh_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    studio->viewer->mesh_counts = {3};
    studio->viewer->mesh_indices = {0, 1, 2};
    fake_export();
    export_and_wait();
    ASSERT_EQ(recorded.size(), 2u);

    const Recorded& mine = recorded[0];
    // Two of A's four entries remain: the base travels separately from the layers, and "Off" is
    // disabled.
    ASSERT_EQ(mine.layers.size(), 2u);
    EXPECT_EQ(mine.layers[0]["name"], "Gold");  // bottom first; "Off" is disabled
    EXPECT_EQ(mine.layers[1]["name"], "Foil");
    EXPECT_EQ(mine.args.mesh_data.points.size(), 3u);  // the material view's mesh
    EXPECT_EQ(mine.args.res_val, 2048);
    EXPECT_EQ(mine.args.dcc_target, "Universal");
    EXPECT_EQ(mine.args.multi_rois.size(), 1u);
    EXPECT_EQ(mine.args.uv_source_mode, "Original");
    // The stored order runs from top to bottom, the reverse of the exported layers, and keeps
    // "Off" although it was not exported.
    EXPECT_EQ(asset(0)["shader_layers_order"],
              Json(std::vector<std::string>{"Off", "Foil", "Gold", "__base__"}));

    const Recorded& other = recorded[1];
    ASSERT_EQ(other.layers.size(), 2u);
    // B's order is Emboss, Gold, base from the top, so Gold comes first in the list.
    EXPECT_EQ(other.layers[0]["name"], "Gold");
    EXPECT_EQ(other.layers[0]["diffuse_rgb"], Json::array({200, 150, 20}));
    EXPECT_EQ(other.layers[0]["group"], gold_group());  // the record takes its group
    EXPECT_EQ(other.layers[1]["name"], "Emboss");       // a group without a record gets one
    EXPECT_EQ(other.layers[1]["diffuse_rgb"], Json::array({121, 121, 121}));
    // If the base were absent, value_or would supply a null value and the comparison would fail
    // without throwing.
    EXPECT_EQ(other.args.base_material.value_or(Json())["use_label_artwork"], true);  // the base it lacked
    EXPECT_EQ(other.args.mesh_data.points.size(), 4u);                                // its own MeshData
    EXPECT_EQ(other.args.projection_type, "Cylindrical");
    EXPECT_EQ(other.args.obj_source_path, "/models/B.obj");
    EXPECT_EQ(other.args.selected_groups, std::vector<std::string>{"Body"});
    // The order is passed on from top to bottom, even though the layers themselves run from the
    // bottom up.
    EXPECT_EQ(other.args.shader_layers_order, (std::vector<std::string>{"Emboss", "Gold", "__base__"}));

    // Without a view's mesh the current product exports its own MeshData.
    studio->viewer->mesh_points.clear();
    // Emptied so that the size and the indexes below count the second batch alone.
    recorded.clear();
    export_and_wait();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].args.mesh_data.points.size(), 4u);
}

TEST_F(StudioExport, ARoiKeyHoldingNoValueExportsTheWholePage) {
    Json no_value = product("NoValue", {});
    // Three cases are told apart: a key holding null means the whole page, a missing key takes the
    // studio's current area, and an array is the product's own area as x, y, width, height.
    no_value["roi"] = nullptr;
    Json own = product("Own", {});
    own["roi"] = Json::array({0.5, 0.0, 0.5, 1.0});
    use(Json::array({no_value, product("Missing", {}), own}));
    studio->on_asset_selected(0);
    studio->_roi = QRectF(0.1, 0.1, 0.5, 0.5);
    fake_export();
    export_and_wait();
    ASSERT_EQ(recorded.size(), 3u);
    // The studio's area is not applied here, even though this product is the selected one.
    EXPECT_FALSE(recorded[0].args.roi_rect_data.has_value());
    EXPECT_EQ(recorded[1].args.roi_rect_data, QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(recorded[2].args.roi_rect_data, QRectF(0.5, 0.0, 0.5, 1.0));
}

TEST_F(StudioExport, AFailureInTheSecondOfThreeEndsTheBatchAndSaysSo) {
    use(Json::array({product("A", {"__base__"}), product("B", {"__base__"}), product("C", {"__base__"})}));
    studio->on_asset_selected(0);
    // Indexes count from 0, so 1 is the second product.
    fake_export(1);
    export_and_wait();
    // A and the failing B were called; C was never started.
    EXPECT_EQ(recorded.size(), 2u);
    EXPECT_EQ(studio->status_lbl->text(), "Export error: mask write failed");
    EXPECT_FALSE(studio->progress_bar->isVisibleTo(studio.get()));
    EXPECT_EQ(studio->progress_bar->value(), 0);
    const QString batch = only_batch();
    // What was finished before the failure stays on disk, but no manifest is written and no folder
    // is opened.
    EXPECT_TRUE(QFileInfo::exists(batch + "/A/Label_Recipe.json"));
    EXPECT_FALSE(QFileInfo::exists(batch + "/Brelvik_Batch.json"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(StudioExport, ANewSessionMidBatchLeavesTheBatchItsAnalysersAndRecords) {
    use(Json::array({product("A", {"__base__", "Gold"}), product("B", {"__base__", "Foil"})}));
    studio->on_asset_selected(0);
    // Kept only to compare addresses, as the studio gives up its own pointer while the batch is
    // running.
    const AIExtractor* document = studio->_extractor.get();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set on the export's thread and read on the test's, hence atomic.
    std::atomic<bool> inside{false};
    fake_export(-1, [&](int index) {
        // Only the first product is held up. The second is exported after the studio was changed,
        // which shows that its data was collected beforehand.
        if (index != 0) return;
        inside = true;
        released.wait();
    });
    // Clicked directly, because export_and_wait() would wait for a batch that cannot end before
    // the release below.
    studio->btn_export_univ->click();
    QElapsedTimer t;
    t.start();
    while (!inside && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(inside);
    // What New Session does to the studio while the batch runs.
    studio->_extractor.reset();
    studio->_color_extractor.reset();
    asset(1)["shader_materials"] = Json::object();
    asset(1)["name"] = "Renamed";
    // Walks a copy of the keys, since removing a layer may change the list itself.
    for (const std::string& key : std::vector<std::string>(studio->_layers_order)) studio->_remove_layer(key);
    release.set_value();
    // The batch is still running and the button is disabled, so this starts no second export and
    // only waits for the first.
    export_and_wait();

    ASSERT_EQ(recorded.size(), 2u);
    for (const Recorded& r : recorded) {
        EXPECT_EQ(r.context.extractor.get(), document);
        EXPECT_NE(r.context.color_extractor, nullptr);
    }
    // The name and the layer from before the change, not "Renamed" with empty records.
    EXPECT_EQ(recorded[1].asset_name, "B");
    ASSERT_EQ(recorded[1].layers.size(), 1u);
    EXPECT_EQ(recorded[1].layers[0]["name"], "Foil");
    EXPECT_TRUE(QFileInfo::exists(only_batch() + "/Brelvik_Batch.json"));
}

TEST_F(StudioExport, RefusalsSayWhatIsMissingAndLeaveTheButtonUsable) {
    fake_export();
    // Each refusal is reached by satisfying the one before it: first no document, then a document
    // without layers, then layers without a product. They are given during the click, so nothing
    // has to be waited for.
    studio->_extractor.reset();
    studio->btn_export_univ->click();
    EXPECT_EQ(studio->status_lbl->text(), QString::fromUtf8("⚠️ Chargez un fichier d'abord."));
    SetUp();  // a fresh studio with its document
    // The recorder belongs to the studio that SetUp() has just replaced, so it is installed again.
    fake_export();
    studio->btn_export_univ->click();
    EXPECT_EQ(studio->status_lbl->text(),
              QString::fromUtf8("⚠️ Créez des groupes dans le Mask Designer d'abord."));
    // One record is enough to pass the check for layers, and the empty product list then leads to
    // the last refusal.
    studio->_layer_data["__base__"] = test::layer_record();
    use(Json::array());
    studio->btn_export_univ->click();
    EXPECT_EQ(studio->status_lbl->text(), "No active project.");
    EXPECT_TRUE(studio->btn_export_univ->isEnabled());
    EXPECT_FALSE(studio->progress_bar->isVisibleTo(studio.get()));
    EXPECT_TRUE(recorded.empty());
}

TEST_F(StudioExport, ProgressWithoutAPercentageKeepsTheBar) {
    // The handler is called directly; no batch is running.
    studio->_on_export_progress("Exporting: B (2/3)...", 57);
    EXPECT_EQ(studio->progress_bar->value(), 57);
    EXPECT_EQ(studio->progress_bar->format(), "57%");
    // A negative percentage means a message only: the bar keeps its 57 and loses its text, while
    // the status line still changes.
    studio->_on_export_progress("  → base.png (61 KB)", -1);
    EXPECT_EQ(studio->progress_bar->value(), 57);
    EXPECT_EQ(studio->progress_bar->format(), "");
    EXPECT_EQ(studio->status_lbl->text(), QString::fromUtf8("  → base.png (61 KB)"));
}

// The real scene export through the studio: every product gets its scene folder, and without its
// model file at hand the scene takes the product's mesh record.
TEST_F(StudioExport, RealExportWritesEveryProductsSceneFromItsMeshRecord) {
    Json a = product("Bottle A", {"__base__", "Gold"});
    // The first product carries the group inside its layer record. The second lists it only under
    // shader_groups and has no "Gold" record, yet both must end up with mask_Gold.png.
    a["shader_materials"]["Gold"]["group"] = gold_group();
    Json b = product("Bottle_A", {"__base__"});
    b["shader_groups"] = Json::array({gold_group()});
    use(Json::array({a, b}));
    studio->on_asset_selected(0);
    export_and_wait();
    const QString batch = only_batch();
    ASSERT_EQ(studio->status_lbl->text(), "Export done -> " + batch);
    for (const char* folder : {"Bottle_A", "Bottle_A_2"}) {
        const QString scene = batch + "/" + folder;
        EXPECT_TRUE(QFileInfo::exists(scene + "/textures/base.png")) << folder;
        EXPECT_TRUE(QFileInfo::exists(scene + "/textures/mask_Gold.png")) << folder;
        // The four points are the corners of the unit square from the product's mesh record,
        // written with six decimals.
        const std::string usd = test::read_file(scene + "/scene.usda");
        EXPECT_NE(
            usd.find("point3f[] points = [(0.000000, 0.000000, 0.000000), (1.000000, 0.000000, 0.000000), "
                     "(1.000000, 1.000000, 0.000000), (0.000000, 1.000000, 0.000000)]"),
            std::string::npos)
            << folder;
        // Leads from the folder back to the product: Bottle_A belongs to "Bottle A", and
        // Bottle_A_2 to "Bottle_A".
        EXPECT_EQ(read_json_file(scene + "/Label_Recipe.json")["name"],
                  std::string(folder) == "Bottle_A" ? "Bottle A" : "Bottle_A");
    }
    EXPECT_EQ(read_json_file(batch + "/Brelvik_Batch.json")["asset_count"], 2);
}
