// The PREVIEW PROJECTION page inside a fake window: its controls, what every edit writes into the
// products and the view, the type and UV-source switches, the box-unwrap reloads and the preview
// textures it asks for. The view has no GL surface here; its projection maths needs none.
#include "ui/staging/staging_tab.h"

#include "core/base/py_format.h"
#include "core/geometry/mesh_projection.h"
#include "core/geometry/projection_uv.h"
#include "support/mesh_fixtures.h"
#include "ui/staging/staging_host.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

using namespace brelvik;

namespace {

// The window as the page sees it.
class FakeHost : public QWidget, public StagingHost {
public:
    // The page is created as a child of this widget, and that parent link is what gives it its
    // window: ControlsOfTheLayout checks that _main_window_ref() returns this host here and null
    // for a page built without a parent.
    FakeHost() {
        auto* layout = new QVBoxLayout(this);
        tab = new StagingWidget(this);
        layout->addWidget(tab);
    }
    bool _bulk_load_in_progress() const override { return bulk; }
    // Stores the request, the cursor and the latest status before it answers. The page restores
    // the cursor and empties the status line again before control returns to the test, so the
    // state during a render can only be seen from in here.
    std::optional<QString> generate_staging_texture(const Json& asset,
                                                    const std::optional<QString>& group) override {
        requests.push_back({asset, group});
        cursor_during =
            QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        status_during = statuses.isEmpty() ? QString() : statuses.last();
        // Thrown after the recording above, so a failing render still leaves its request behind.
        // The page has to catch it, since the test calls a plain combo setter and expects it to
        // return.
        if (fail) throw std::runtime_error("render failed");
        return texture;
    }
    void _show_status(const QString& text) override { statuses << text; }
    std::optional<QRectF> staging_page_roi() const override { return roi; }
    std::vector<QRectF> staging_box_unwrap_rects() const override { return rects; }
    std::optional<QSizeF> staging_page_size() const override { return page; }

    StagingWidget* tab = nullptr;
    bool bulk = false;
    bool fail = false;
    std::optional<QString> texture;
    std::optional<QRectF> roi;
    std::vector<QRectF> rects;
    std::optional<QSizeF> page = QSizeF(600, 800);
    QStringList statuses;
    // Grows with each render asked for and is never emptied by the tests, so back() is the latest
    // request and an empty list means that none was made.
    std::vector<std::pair<Json, std::optional<QString>>> requests;
    Qt::CursorShape cursor_during = Qt::ArrowCursor;
    QString status_during;
};

class StagingTab : public ::testing::Test {
protected:
    // Products One and Two share the model file F while Three has G, so one edit can show both
    // what is copied to products of the same model and what is left alone. Only Three starts with
    // a projection record, marked by a scale_u of 7.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        F = test::write_text_file(dir, "f.obj", test::box_obj_text(2, 4, 1));
        G = test::write_text_file(dir, "g.obj", test::box_obj_text(1, 1, 1));
        Json g_record = reset_projection_params();
        g_record["scale_u"] = 7.0;
        // The page gets this same shared list, so its edits are read back here without a getter.
        // The groups of One cover three shapes: an object with a name, a plain string, and an
        // object with an empty name that must not become an entry.
        products = std::make_shared<Json>(Json::array({
            {{"name", "One"},
             {"obj_path", F.toStdString()},
             {"shader_groups",
              Json::array({{{"name", "Gold"}, {"layers", Json::array()}}, "Silver", {{"name", ""}}})}},
            {{"name", "Two"}, {"obj_path", F.toStdString()}},
            {{"name", "Three"}, {"obj_path", G.toStdString()}, {"projection_params", g_record}},
        }));
        tab = host.tab;
        emitted = 0;
        QObject::connect(tab, &StagingWidget::projection_changed, [this] { ++emitted; });
    }
    // Handing over the list selects the first product and loads it at once, unless the host
    // reports a bulk load. Host fields such as bulk, rects and texture therefore have to be set
    // before this call.
    void select_products() { tab->set_project_assets(products); }
    // Gives a reference into the shared list, so assigning through it changes what the page will
    // read when that product is selected next.
    Json& product(size_t i) { return (*products)[i]; }
    // Returns a copy, or a null Json when the product has no record yet. A result kept in a
    // variable is a snapshot that later edits do not touch.
    Json params(size_t i) { return product(i).value("projection_params", Json()); }

    QTemporaryDir dir;
    QString F, G;
    std::shared_ptr<Json> products;
    // Declared after dir and products. Members are destroyed in reverse order, so the page goes
    // before the product list and the temporary model files it was given.
    FakeHost host;
    StagingWidget* tab = nullptr;
    int emitted = 0;
};

}  // namespace

TEST_F(StagingTab, ControlsOfTheLayout) {
    // Looks controls up by object name, which the style sheet also relies on, as with
    // QPushButton#btn_fit below. A renamed control gives null and fails under its own name.
    const auto find = [&](const char* name) { return tab->findChild<QWidget*>(name); };
    for (const char* name : {"active_asset_combo",
                             "preview_layer_combo",
                             "radio_uv_original",
                             "radio_uv_custom",
                             "proj_group",
                             "combo_proj_type",
                             "chk_planar_front_only",
                             "front_face_row",
                             "spin_front_face",
                             "_adv_proj_group",
                             "combo_axis",
                             "trans_group",
                             "spin_scale_u",
                             "btn_lock_ratio",
                             "spin_scale_v",
                             "spin_rotation",
                             "spin_off_x",
                             "spin_off_y",
                             "btn_reset",
                             "btn_fit",
                             "ControlPanel"})
        EXPECT_TRUE(find(name)) << name;

    // No list has been set yet, so this is the placeholder entry of an empty page.
    EXPECT_EQ(tab->active_asset_combo->itemText(0), "No Products Found");
    EXPECT_EQ(tab->preview_layer_combo->itemText(0), QString::fromUtf8("⧆ All layers (combined)"));
    EXPECT_TRUE(tab->radio_uv_custom->isChecked());
    EXPECT_TRUE(tab->uv_source_buttons->exclusive());
    QStringList types, axes;
    for (int i = 0; i < tab->combo_proj_type->count(); ++i) types << tab->combo_proj_type->itemText(i);
    for (int i = 0; i < tab->combo_axis->count(); ++i) axes << tab->combo_axis->itemText(i);
    EXPECT_EQ(types, QStringList({"Planar", "Cylindrical", "Unwrap_uv"}));
    EXPECT_EQ(axes, QStringList({"+X", "-X", "+Y", "-Y", "+Z", "-Z"}));
    EXPECT_EQ(tab->combo_axis->currentText(), "+Z");
    EXPECT_EQ(tab->chk_planar_front_only->text(), "Face avant uniquement");
    EXPECT_TRUE(tab->chk_planar_front_only->toolTip().startsWith(
        QString::fromUtf8("Projection planaire : n'applique")));
    EXPECT_TRUE(tab->chk_planar_front_only->isChecked());
    // An assertion rather than an expectation, because the entries are read by index below. Entry
    // 2 carries the number 2 as its data, the same offset the status line reports when the front
    // face is turned.
    ASSERT_EQ(tab->spin_front_face->count(), 4);
    EXPECT_EQ(tab->spin_front_face->itemText(3), QString::fromUtf8("Right  →B→L→F"));
    EXPECT_EQ(tab->spin_front_face->itemData(2).toInt(), 2);
    EXPECT_EQ(tab->spin_front_face->toolTip().count('\n'), 1);
    // isHidden() reads the widget's own hide flag. The host is never shown in these tests, so
    // isVisible() would be false for every control and prove nothing.
    EXPECT_TRUE(tab->front_face_row->isHidden());

    struct Spin {
        QDoubleSpinBox* box;
        double low, high, step, value;
        const char* prefix;
    };
    // Two decimals are part of the contract: a box rounds what it displays, so its value can
    // differ from the product's record, as the fitted cylindrical scale shows in a later test.
    for (const Spin& s :
         {Spin{tab->spin_scale_u, 0.01, 100, 0.05, 1.0, "U: "},
          Spin{tab->spin_scale_v, 0.01, 100, 0.05, 1.0, "V: "}, Spin{tab->spin_rotation, -360, 360, 5, 0, ""},
          Spin{tab->spin_off_x, -10, 10, 0.05, 0, ""}, Spin{tab->spin_off_y, -10, 10, 0.05, 0, ""}}) {
        SCOPED_TRACE(s.box->objectName().toStdString());
        EXPECT_DOUBLE_EQ(s.box->minimum(), s.low);
        EXPECT_DOUBLE_EQ(s.box->maximum(), s.high);
        EXPECT_DOUBLE_EQ(s.box->singleStep(), s.step);
        EXPECT_EQ(s.box->decimals(), 2);
        EXPECT_DOUBLE_EQ(s.box->value(), s.value);
        EXPECT_EQ(s.box->prefix(), s.prefix);
    }
    EXPECT_TRUE(tab->btn_lock_ratio->isCheckable() && tab->btn_lock_ratio->isChecked());
    EXPECT_EQ(tab->btn_lock_ratio->size(), QSize(26, 26));
    EXPECT_EQ(tab->btn_lock_ratio->toolTip(), "Lock Aspect Ratio Scale");
    // The colour of the axis letter is inline rich text, so the label is found by its complete
    // markup, and one match in the group is enough.
    const QList<QLabel*> labels = tab->trans_group->findChildren<QLabel*>();
    const bool rich = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "Offset <span style='color:#FF5555;font-weight:bold;'>X</span>:";
    });
    EXPECT_TRUE(rich);

    // ADVANCED: closed, its title the toggle; open shows the axis and the transform.
    EXPECT_TRUE(tab->_adv_proj_group->isCheckable());
    EXPECT_FALSE(tab->_adv_proj_group->isChecked());
    EXPECT_EQ(tab->_adv_proj_group->title(), QString::fromUtf8("▸ ADVANCED"));
    EXPECT_TRUE(tab->combo_axis->isHidden() && tab->trans_group->isHidden());
    tab->_adv_proj_group->setChecked(true);
    EXPECT_EQ(tab->_adv_proj_group->title(), QString::fromUtf8("▾ ADVANCED  (Axis / Transform UV)"));
    EXPECT_FALSE(tab->combo_axis->isHidden() || tab->trans_group->isHidden());
    tab->_adv_proj_group->setChecked(false);
    EXPECT_EQ(tab->_adv_proj_group->title(), QString::fromUtf8("▸ ADVANCED"));

    EXPECT_EQ(tab->scroll_area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GE(tab->scroll_area->minimumWidth(), 300);
    EXPECT_TRUE(tab->styleSheet().contains("QPushButton#btn_fit { background-color: #245A24"));
    EXPECT_EQ(tab->_main_window_ref(), &host);
    StagingWidget alone;
    EXPECT_EQ(alone._main_window_ref(), nullptr);
}

TEST_F(StagingTab, EditsReachTheProductsOnTheSameModel) {
    select_products();
    EXPECT_EQ(tab->active_asset_combo->count(), 3);
    EXPECT_EQ(tab->active_asset_combo->itemText(2), QString::fromUtf8("📦 Three"));
    // The first product had no record: Reset gave it the defaults through the view.
    EXPECT_EQ(params(0), reset_projection_params());
    // Its named groups, plain text counting as a name, each carrying its name.
    ASSERT_EQ(tab->preview_layer_combo->count(), 3);
    EXPECT_EQ(tab->preview_layer_combo->itemText(1), QString::fromUtf8("🟥 Gold"));
    // The visible text has an icon in front, so the bare name travels as item data. Three entries
    // are the combined one plus Gold and Silver; the nameless group adds none.
    EXPECT_EQ(tab->preview_layer_combo->itemData(2).toString(), "Silver");
    // The preview of the combined label was asked for, for the first product.
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests.back().first["name"], "One");
    // An empty group in the request stands for the combined label, a value for one named group.
    EXPECT_FALSE(host.requests.back().second);

    // A snapshot taken before the edit, to compare with the record of the product that uses the
    // other model.
    const Json third = params(2);
    // The change signal runs synchronously inside setValue, so the products and the view are
    // already up to date on the next line.
    tab->spin_rotation->setValue(30);
    EXPECT_EQ(params(0)["rotation"], 30.0);
    // Two had no record of its own. It now equals the record of One as a whole, not just in its
    // rotation, because both name the same obj_path.
    EXPECT_EQ(params(1), params(0));
    EXPECT_EQ(product(1)["uv_source_mode"], "Custom");
    EXPECT_EQ(params(2), third) << "another model keeps its own";
    EXPECT_EQ(tab->viewer->last_projection_params, params(0));

    // Original reaches the selected product only; Custom reaches both again.
    tab->radio_uv_original->setChecked(true);
    EXPECT_EQ(product(0)["uv_source_mode"], "Original");
    EXPECT_EQ(product(1)["uv_source_mode"], "Custom");
    // The view has to follow the radio as well, since it decides between the file's own UVs and
    // projected ones. The projection and transform groups are disabled meanwhile.
    EXPECT_EQ(tab->viewer->uv_source_mode, "Original");
    EXPECT_FALSE(tab->proj_group->isEnabled());
    EXPECT_FALSE(tab->trans_group->isEnabled());
    tab->radio_uv_custom->setChecked(true);
    EXPECT_EQ(product(0)["uv_source_mode"], "Custom");
    EXPECT_EQ(product(1)["uv_source_mode"], "Custom");
    EXPECT_TRUE(tab->proj_group->isEnabled());

    // A record from the view (Reset) reaches the selected product only.
    tab->btn_reset->click();
    EXPECT_EQ(params(0)["rotation"], 0.0);
    EXPECT_EQ(params(1)["rotation"], 30.0);
    // The record from the view also goes back into the boxes, otherwise the next edit would start
    // from the old rotation of 30.
    EXPECT_DOUBLE_EQ(tab->spin_rotation->value(), 0.0);
}

TEST_F(StagingTab, LockedScalesEmitOnceForThePair) {
    select_products();
    // With the lock off, U can move to 2.0 while V stays at 1.0, which leaves a ratio U / V of 2.0
    // for the locked part of the test.
    tab->btn_lock_ratio->setChecked(false);
    tab->spin_scale_u->setValue(2.0);
    tab->btn_lock_ratio->setChecked(true);
    EXPECT_DOUBLE_EQ(tab->_scale_ratio, 2.0);
    emitted = 0;
    // V follows as 3.0 / 2.0 = 1.5. Both boxes change, yet listeners must hear one signal, and the
    // product must already hold the new V.
    tab->spin_scale_u->setValue(3.0);
    EXPECT_DOUBLE_EQ(tab->spin_scale_v->value(), 1.5);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(params(0)["scale_v"], 1.5);
    // The other direction multiplies: U becomes 2.0 * 2.0 = 4.0, again with a single signal for
    // the pair.
    tab->spin_scale_v->setValue(2.0);
    EXPECT_DOUBLE_EQ(tab->spin_scale_u->value(), 4.0);
    EXPECT_EQ(emitted, 2);
    // Unlocked, each box keeps the ratio up to date.
    tab->btn_lock_ratio->setChecked(false);
    tab->spin_scale_v->setValue(1.0);
    // The ratio is now 4.0 / 1.0, taken from the boxes as they stand, and U does not move.
    EXPECT_DOUBLE_EQ(tab->_scale_ratio, 4.0);
    EXPECT_DOUBLE_EQ(tab->spin_scale_u->value(), 4.0);
}

TEST_F(StagingTab, TypeChangesSetTheAxisTheBoxAndAFittedScale) {
    select_products();
    // Starts from an axis that is neither default, so that both the +Y set by Cylindrical and the
    // +Z set by the return to Planar are visible changes.
    tab->combo_axis->setCurrentText("-Z");
    tab->combo_proj_type->setCurrentText("Cylindrical");
    EXPECT_EQ(tab->combo_axis->currentText(), "+Y");
    EXPECT_FALSE(tab->chk_planar_front_only->isChecked());
    EXPECT_TRUE(tab->chk_planar_front_only->isHidden());
    // Fitted round the box's bounding circumference: 2 pi / 4 on a model 4 high and 2 across.
    EXPECT_DOUBLE_EQ(params(0)["scale_u"].get<double>(), py_round(2 * std::numbers::pi / 4, 3));
    // The record keeps three decimals, 1.571, while the box can show only 1.57. The rounded
    // display must not be written back over the record.
    EXPECT_DOUBLE_EQ(tab->spin_scale_u->value(), 1.57);
    EXPECT_EQ(params(0)["type"], "Cylindrical");
    EXPECT_EQ(params(0)["axis"], "+Y");
    EXPECT_EQ(tab->viewer->last_projection_params, params(0));

    tab->combo_proj_type->setCurrentText("Planar");
    EXPECT_EQ(tab->combo_axis->currentText(), "+Z");
    EXPECT_FALSE(tab->chk_planar_front_only->isChecked()) << "a return to Planar does not tick it again";
    EXPECT_FALSE(tab->chk_planar_front_only->isHidden());
    // The cleared tick is stored too, so the product and the control agree after the return.
    EXPECT_EQ(params(0)["planar_front_only"], false);

    tab->combo_proj_type->setCurrentText("Cylindrical");
    // Moving the axis off +Y by hand before the return makes the difference: Planar replaced +Y
    // with +Z above, but a -Z already chosen is kept.
    tab->combo_axis->setCurrentText("-Z");
    tab->combo_proj_type->setCurrentText("Planar");
    EXPECT_EQ(tab->combo_axis->currentText(), "-Z");
}

TEST_F(StagingTab, RecordsFromTheViewShowInTheControlsOnly) {
    select_products();
    emitted = 0;
    // A partial record whose scale_u lies above the box's maximum of 100. The box clamps to 100
    // while the product keeps 150.
    Json big = Json::object();
    big["scale_u"] = 150.0;
    big["scale_v"] = 2.0;
    tab->update_ui_from_projection(big);
    EXPECT_DOUBLE_EQ(tab->spin_scale_u->value(), 100.0);
    EXPECT_EQ(params(0)["scale_u"], 150.0);
    EXPECT_EQ(params(0)["axis"], "+Z") << "keys not received stay";
    // The ratio comes from the record, 150 / 2 = 75, not from the clamped box, which would give
    // 50.
    EXPECT_DOUBLE_EQ(tab->_scale_ratio, 75.0);
    // Filling the controls from the view must stay silent. A signal here would treat the clamped
    // 100 as an edit and could overwrite the 150.
    EXPECT_EQ(emitted, 0);

    // A Spherical record projects spherically while the type combo keeps its entry.
    Json sphere = reset_projection_params();
    sphere["type"] = "Spherical";
    sphere["axis"] = "+Y";
    sphere["planar_front_only"] = false;
    // Written straight into the shared list before the product is selected, because the record is
    // read on selection.
    product(2)["projection_params"] = sphere;
    tab->active_asset_combo->setCurrentIndex(2);
    EXPECT_EQ(tab->combo_proj_type->currentText(), "Planar");
    // The type combo has no Spherical entry, so the record must reach the view untouched instead
    // of being rebuilt from the controls, which would turn it into Planar.
    EXPECT_EQ(tab->viewer->last_projection_params, sphere);
    ASSERT_TRUE(tab->viewer->mesh_bounds);
    std::vector<Vec3> points;
    for (const Vec3f& p : tab->viewer->mesh_points) points.push_back({p.x, p.y, p.z});
    // The expected UVs come from the same core function, fed with the view's own points and
    // bounds. What is tested is which record drives the projection, not the projection maths.
    const std::vector<Vec2> expected =
        project_point_uvs(points, *tab->viewer->mesh_bounds, ProjectionParams::from_json(sphere));
    // Has to stop the test on a mismatch, since the loop indexes both arrays by the same count.
    ASSERT_EQ(tab->viewer->mesh_uvs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(tab->viewer->mesh_uvs[i].u, expected[i].u, 1e-6) << i;
}

TEST_F(StagingTab, BoxUnwrapRectanglesSwitchToUnwrapUv) {
    // Four faces side by side in page fractions (x, y, width, height), each starting where the one
    // before ends: 0.0, 0.2, 0.3, 0.5. They are set before the products because loading asks the
    // host for them.
    host.rects = {{0.0, 0.4, 0.2, 0.1}, {0.2, 0.4, 0.1, 0.1}, {0.3, 0.4, 0.2, 0.1}, {0.5, 0.4, 0.1, 0.1}};
    // Chosen while there are no products, so the later switch back to Custom is clearly the work
    // of the rectangles.
    tab->radio_uv_original->setChecked(true);
    select_products();
    EXPECT_EQ(tab->combo_proj_type->currentText(), "Unwrap_uv");
    EXPECT_TRUE(tab->radio_uv_custom->isChecked());
    EXPECT_TRUE(tab->proj_group->isEnabled());
    EXPECT_FALSE(tab->front_face_row->isHidden());
    EXPECT_EQ(params(0)["type"], "Unwrap_uv");
    EXPECT_EQ(product(0)["uv_source_mode"], "Custom");
    // Checked before it is dereferenced on the next line.
    ASSERT_TRUE(tab->viewer->_unwrap_uvs);
    EXPECT_EQ(tab->viewer->mesh_uvs, *tab->viewer->_unwrap_uvs) << "the OBJ shows its box-unwrap UVs";

    // A model opened as USD is not remapped: it shows its own UVs.
    const QString usda = test::write_text_file(dir, "tri.usda", R"(#usda 1.0
def Mesh "Tri"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    texCoord2f[] primvars:st = [(0.1, 0.2), (0.3, 0.4), (0.5, 0.6)] ( interpolation = "faceVarying" )
}
)");
    // The path is swapped while another product is selected, so the selection below is what loads
    // the USD file.
    product(2)["obj_path"] = usda.toStdString();
    tab->active_asset_combo->setCurrentIndex(2);
    EXPECT_EQ(tab->combo_proj_type->currentText(), "Unwrap_uv");
    // The type still becomes Unwrap_uv, but no remapped set exists for this model, so the view
    // falls back to the three face-varying UVs in the file.
    EXPECT_FALSE(tab->viewer->_unwrap_uvs);
    EXPECT_EQ(tab->viewer->mesh_uvs, tab->viewer->original_uvs);
    ASSERT_EQ(tab->viewer->mesh_uvs.size(), 3u);

    // The view follows the Custom radio although its signal was held back: Planar now projects.
    tab->combo_proj_type->setCurrentText("Planar");
    EXPECT_EQ(tab->viewer->uv_source_mode, "Custom");
    EXPECT_NE(tab->viewer->mesh_uvs, tab->viewer->original_uvs);
}

TEST_F(StagingTab, RectangleSquareFollowsThePageAsRendered) {
    struct Case {
        std::optional<QSizeF> page;
        int height;
    };
    // The height is for a canvas 2048 wide. 800 x 600 gives 2048 * 600 / 800 = 1536, and 600 x 800
    // gives 2730.67, cut to 2730. A missing page or one with no height falls back to the square
    // 2048 instead of dividing by nothing useful.
    for (const Case& c : {Case{QSizeF(800, 600), 1536}, Case{QSizeF(600, 800), 2730},
                          Case{std::nullopt, 2048}, Case{QSizeF(600, 0), 2048}})
        EXPECT_EQ(box_square_canvas_height(c.page), c.height);
    // Two faces 300 x 100 canvas pixels in all: a 300-pixel square centred on them.
    const std::vector<QRectF> in_square = rects_for_model_remap(
        {{0, 0, 200.0 / 2048, 0.5}, {200.0 / 2048, 0, 100.0 / 2048, 0.5}}, QSizeF(2048, 200));
    // The page makes a 2048 x 200 canvas, so the faces are 200 and 100 pixels wide and 100 high.
    // In a 300-pixel square that leaves 100 pixels above, hence y = 100 / 300, and the first width
    // is 200 / 300.
    ASSERT_EQ(in_square.size(), 2u);
    EXPECT_NEAR(in_square[0].x(), 0.0, 1e-9);
    EXPECT_NEAR(in_square[0].y(), 1.0 / 3, 1e-9);
    EXPECT_NEAR(in_square[0].width(), 2.0 / 3, 1e-9);
    EXPECT_NEAR(in_square[1].height(), 1.0 / 3, 1e-9);
}

TEST_F(StagingTab, BulkLoadRefreshesTheControlsOnly) {
    // Set first, because the page asks the host about it as soon as the list arrives.
    host.bulk = true;
    select_products();
    EXPECT_EQ(tab->preview_layer_combo->count(), 3);
    EXPECT_TRUE(tab->viewer->mesh_points.empty()) << "no model loaded";
    EXPECT_TRUE(host.requests.empty()) << "no texture rendered";
    // The default record is written even though no model was loaded, so the product is complete
    // once the bulk load ends.
    EXPECT_EQ(params(0), reset_projection_params());
    tab->active_asset_combo->setCurrentIndex(2);
    // Selecting a product still fills the controls from its record, here the 7.0 given to Three in
    // SetUp.
    EXPECT_DOUBLE_EQ(tab->spin_scale_u->value(), 7.0);
}

TEST_F(StagingTab, PreviewTexturesUnderAWaitCursor) {
    QImage label(8, 4, QImage::Format_RGB32);
    label.fill(Qt::red);
    const QString png = dir.filePath("BK_Stage_Gold.png");
    ASSERT_TRUE(label.save(png));
    host.texture = png;
    select_products();
    // Drops the messages of the initial load, so the ones checked below belong to the change of
    // group.
    host.statuses.clear();
    tab->preview_layer_combo->setCurrentIndex(1);
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests.back().second, QString("Gold"));
    // Both values were captured inside the host's render call. The checks after them cover the
    // state once the call has returned: an empty status line and no override cursor left on the
    // stack.
    EXPECT_EQ(host.cursor_during, Qt::WaitCursor);
    EXPECT_EQ(host.status_during, "Rendering Staging Texture... (Calcul en cours)");
    EXPECT_EQ(host.statuses.last(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(tab->viewer->current_texture_path, png);

    // A failing render clears the texture and still restores the cursor and the status line.
    host.fail = true;
    tab->preview_layer_combo->setCurrentIndex(0);
    // The path was the PNG a moment ago, so an empty one proves that the old texture was dropped
    // and not left showing under the new selection.
    EXPECT_FALSE(tab->viewer->current_texture_path);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(host.statuses.last(), "");

    // Without a window nothing is asked.
    StagingWidget alone;
    alone.set_project_assets(products);
    EXPECT_FALSE(alone.viewer->current_texture_path);
}

TEST_F(StagingTab, ModelReloadsAndTheLoadDialog) {
    select_products();
    host.statuses.clear();
    tab->combo_proj_type->setCurrentText("Unwrap_uv");
    EXPECT_TRUE(host.statuses.contains("Running Smart UV Remapping... Please wait."));
    EXPECT_EQ(host.statuses.last(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(tab->front_face_row->isHidden());
    host.statuses.clear();
    tab->spin_front_face->setCurrentIndex(2);
    // The whole list is compared: one message with the offset from the entry's data, then the
    // empty text that clears the line.
    EXPECT_EQ(host.statuses, QStringList({"Rotating front face (offset 2)...", ""}));

    QString title, filter, answer;
    DialogHooks hooks;
    // Captures by reference, so each later assignment to answer changes the reply of the next
    // dialog. The captured strings are declared before the scoped hooks and outlive them.
    hooks.open_file = [&](QWidget*, const QString& t, const QString&, const QString& f) {
        title = t;
        filter = f;
        return answer;
    };
    ScopedDialogHooks scoped(hooks);
    const size_t points = tab->viewer->mesh_points.size();
    // No answer has been set yet, which the page takes as a cancelled dialog and leaves the mesh
    // as it is.
    tab->load_custom_model();
    EXPECT_EQ(title, "Load 3D Model");
    EXPECT_EQ(filter, "3D Files (*.usd *.usda *.usdc *.obj *.gltf *.glb)");
    EXPECT_EQ(tab->viewer->mesh_points.size(), points) << "cancelled: nothing loaded";

    // The prim's brace is never closed, so the file exists but cannot be parsed. The error must
    // end up as a status message, not as an exception out of load_custom_model().
    answer = test::write_text_file(dir, "broken.usda", "#usda 1.0\ndef Mesh \"M\" {\n");
    host.statuses.clear();
    tab->load_custom_model();
    ASSERT_FALSE(host.statuses.isEmpty());
    EXPECT_TRUE(host.statuses.first().startsWith("Could not open the 3D model: "))
        << host.statuses.join("|").toStdString();

    answer = G;
    tab->load_custom_model();
    EXPECT_EQ(tab->viewer->mesh_points.size(), 8u);
}

// Without OpenGL widgets (the offscreen platform) the page still has its view, with its whole mesh
// state, kept out of the window: the window shows and flushes, and the view never becomes ready.
TEST(StagingTabOffscreen, ViewStaysOutOfTheWindowAndNeverBecomesValid) {
    QTabWidget window;
    window.addTab(new QWidget, "PROJECT");
    auto* tab = new StagingWidget;
    window.addTab(tab, "PREVIEW PROJECTION");
    window.resize(640, 480);
    window.show();
    // The window is first exposed with the plain PROJECT page in front; the staging page is
    // brought up only afterwards.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setCurrentWidget(tab);
    // Runs the event loop for a while so that pending show and paint events of the new page are
    // handled before the view is examined.
    QTest::qWait(100);
    ASSERT_NE(tab->viewer, nullptr);
    EXPECT_EQ(tab->viewer->parentWidget(), nullptr);
    EXPECT_FALSE(tab->viewer->isValid());

    QTemporaryDir dir;
    // load_usd also takes an OBJ file. Points and zoom are filled in without a GL context, which
    // the other tests on this page depend on.
    tab->viewer->load_usd(test::write_text_file(dir, "box.obj", test::box_obj_text(1, 2, 3)));
    EXPECT_EQ(tab->viewer->mesh_points.size(), 8u);
    EXPECT_DOUBLE_EQ(tab->viewer->zoom, -4.5);
    // No such image was written to the folder. The path is remembered all the same, while no
    // texture object is created.
    tab->viewer->update_texture(dir.filePath("label.png"));
    EXPECT_FALSE(tab->viewer->texture_id);
    EXPECT_EQ(tab->viewer->current_texture_path, dir.filePath("label.png"));
}
