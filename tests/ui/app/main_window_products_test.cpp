/*
 * Drives the main window through the variant buttons and the product combos of its tabs, then
 * compares the product records, the combo texts and the state the mask designer and studio show.
 * The tests start from three loaded products, and dialogs are answered from preset values such as
 * text_answer and yes, while the prompts they receive are logged for checking. Switches and
 * deletions finish only once settled() returns true, so checks that depend on them come after it.
 * The deletion cases run twice with different studio positions, and the last test swaps a recorder
 * in for the thumbnail view.
 */
#include "products_fixture.h"

#include "core/mask/shader_group.h"
#include "ui/gl/product_thumbnail.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/staging/staging_tab.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

class Products : public t::ProductsFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A failed ASSERT returns only from the function it stands in, so without this test the
        // set-up would go on with a window that was never completed.
        if (HasFatalFailure()) return;
        SetUpProducts();
        ASSERT_TRUE(w->color_extractor()) << "the sample label opened";
        ASSERT_EQ(md->active_asset_combo->count(), 3);
        ASSERT_TRUE(settled());
    }
    // Reads the groups from the top-level rows in display order. This is what the tree shows,
    // which can be ahead of the product's own record until an operation stores it.
    Json tree_records() const {
        Json out = Json::array();
        for (int g = 0; g < md->group_list->topLevelItemCount(); ++g)
            out.push_back(tree_item_record(md->group_list->topLevelItem(g)));
        return out;
    }
    // The staging tab's combo may be null and is then left out, so callers can loop without
    // checking pointers.
    std::vector<QComboBox*> combos() const {
        std::vector<QComboBox*> out{md->active_asset_combo, studio->active_asset_combo};
        if (QComboBox* staging = w->widgets().staging_tab->active_asset_combo) out.push_back(staging);
        return out;
    }
    // Every record and every combo item, to see that an operation changed nothing.
    std::string snapshot() const {
        // Item texts go into the string but the current index does not, so a mere change of
        // selection would not show up here.
        std::string s = w->products().products().dump();
        for (QComboBox* c : combos()) s += "|" + combo_items(c).join(",").toStdString();
        return s;
    }
    // Goes through the combo's signal, as a user's choice would. Choosing the index that is
    // already current emits nothing in Qt, so callers pass a different one to get a switch.
    void select(int index) {
        md->active_asset_combo->setCurrentIndex(index);
        ASSERT_TRUE(settled());
    }
};

// The record is taken by value, so erasing keys leaves the window's own product untouched.
Json without(Json record, std::initializer_list<const char*> keys) {
    for (const char* k : keys) record.erase(k);
    return record;
}

}  // namespace

// Checks three things in turn: the source receives what the tree showed, the new record copies all
// but four keys, and the window then shows the new, empty variant.
TEST_F(Products, DuplicateMakesAnIndependentVariantWithANewIdAndSelectsIt) {
    // A group the tree shows that the product has not received yet: the source keeps it.
    auto* extra = new QTreeWidgetItem(QStringList("Varnish"));
    set_tree_item_record(extra, group("Varnish", "Fill (0.80,1.00,0.85)"));
    md->group_list->addTopLevelItem(extra);
    // Must be read before the click, because selecting the new variant empties the tree.
    const Json shown_groups = tree_records();
    const auto roi = w->state().global_roi;
    ASSERT_TRUE(roi);
    const std::string source_id = w->products().at(0)["id"];
    ASSERT_TRUE(md->group_preview_label->has_image());

    text_answer = "Bottle Copy";
    md->btn_dup_variant->click();
    ASSERT_TRUE(settled());

    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].title, "Duplicate Variant");
    EXPECT_EQ(texts[0].label, "New Variant Name:");
    EXPECT_EQ(texts[0].initial, "Bottle Copy");
    ASSERT_EQ(w->products().size(), 4);
    // These references are taken only after the click, since adding a record can move the existing
    // ones in memory. The source id above is a copy for the same reason.
    const Json& source = w->products().at(0);
    const Json& variant = w->products().at(3);
    const std::string id = variant["id"];
    // A UUID without braces has 32 hex digits and 4 hyphens, 36 characters in all. The parse that
    // follows rejects other text that merely has that length.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(id)).isNull());
    EXPECT_NE(id, source_id);
    EXPECT_EQ(variant["name"], "Bottle Copy");
    // Groups and materials start empty in a variant instead of being copied, so the comparison
    // below leaves them out together with the id and the name.
    EXPECT_EQ(variant["shader_groups"], Json::array());
    EXPECT_EQ(variant["shader_materials"], Json::object());
    EXPECT_EQ(without(variant, {"id", "name", "shader_groups", "shader_materials"}),
              without(source, {"id", "name", "shader_groups", "shader_materials"}))
        << "model, mesh groups, ROI, rectangles and mode, projection, mesh cache and stack order as they "
           "were";
    // The Varnish row existed only in the tree. Finding it in the source shows that the groups
    // were stored before the tree was emptied.
    EXPECT_EQ(source["shader_groups"], shown_groups);

    for (QComboBox* c : combos()) {
        EXPECT_EQ(c->count(), 4);
        EXPECT_EQ(c->itemText(3), QString::fromUtf8("🎯 Bottle Copy"));
        EXPECT_EQ(c->currentIndex(), 3);
    }
    EXPECT_EQ(w->state()._last_active_asset_idx, 3);
    EXPECT_EQ(w->state().global_roi, roi) << "the variant shows the source's ROI";
    EXPECT_EQ(md->group_list->topLevelItemCount(), 0);
    EXPECT_FALSE(md->group_preview_label->has_image())
        << "no group: the source's mask is not shown as the variant's";
    EXPECT_FALSE(md->group_preview_label->paint_layer);

    // Independent: a change to the variant leaves the source alone.
    w->products().at(3)["mesh_data"]["points"][0][0] = 42;
    EXPECT_EQ(w->products().at(0)["mesh_data"]["points"][0][0], 0);
}

TEST_F(Products, CancelledOrEmptyNamesChangeNothing) {
    const std::string before = snapshot();
    struct Case {
        QPushButton* button;
        // nullopt stands for a cancelled dialog and an empty string for one accepted without a
        // name. Both have to leave the records and combos as they were.
        std::optional<QString> answer;
    };
    const Case cases[] = {{md->btn_dup_variant, std::nullopt},
                          {md->btn_dup_variant, QString()},
                          {md->btn_ren_variant, std::nullopt},
                          {md->btn_ren_variant, QString()}};
    for (const Case& c : cases) {
        text_answer = c.answer;
        c.button->click();
        ASSERT_TRUE(settled());
        EXPECT_EQ(snapshot(), before) << c.button->text().toStdString() << " answered "
                                      << (c.answer ? "with an empty name" : "by cancelling");
    }
    // Four prompts for four clicks: each button did open its dialog, so the unchanged snapshots
    // are not due to clicks that went nowhere.
    EXPECT_EQ(texts.size(), 4u);
}

TEST_F(Products, RenameRetitlesEveryComboAndKeepsTheId) {
    select(1);
    // Held as a copy, so the later comparison is with the id from before the rename.
    const Json id = w->products().at(1)["id"];
    text_answer = "New";
    md->btn_ren_variant->click();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].title, "Rename Variant");
    EXPECT_EQ(texts[0].label, "Variant Name:");
    // Rename offers the current name to edit, while duplicate offers the name with Copy added.
    EXPECT_EQ(texts[0].initial, "Jar");
    EXPECT_EQ(w->products().at(1)["name"], "New");
    EXPECT_EQ(w->products().at(1)["id"], id);
    for (QComboBox* c : combos()) {
        EXPECT_EQ(c->itemText(1), QString::fromUtf8("🎯 New"));
        EXPECT_EQ(c->itemText(0), QString::fromUtf8("📦 Bottle")) << "items filled at load time";
    }
}

// Counts down from three products: the first click is answered No, the next two delete Jar and
// then Bottle, and the fourth meets the last product and gives a warning instead of a question.
TEST_F(Products, DeleteAsksAndAlwaysKeepsOneProduct) {
    select(1);
    const std::string before = snapshot();
    yes = false;
    md->btn_del_variant->click();
    ASSERT_TRUE(settled());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Delete Variant");
    EXPECT_EQ(questions[0].label, "Are you sure you want to delete 'Jar'?");
    EXPECT_EQ(snapshot(), before) << "answered No";

    yes = true;
    md->btn_del_variant->click();
    ASSERT_TRUE(settled());
    ASSERT_EQ(w->products().size(), 2);
    EXPECT_EQ(w->products().at(0)["name"], "Bottle");
    EXPECT_EQ(w->products().at(1)["name"], "Tube");
    EXPECT_EQ(project_rows(), QStringList({QString::fromUtf8("📦 Bottle"), QString::fromUtf8("📦 Tube")}))
        << "the PROJECT row of the deleted record goes, found by its identity token";
    for (QComboBox* c : combos()) {
        EXPECT_EQ(combo_items(c), QStringList({QString::fromUtf8("📦 Bottle"), QString::fromUtf8("📦 Tube")}));
        // Deleting index 1 selects product 0, not the Tube that has moved into the freed place.
        EXPECT_EQ(c->currentIndex(), 0);
    }
    // The remembered index has to move along with the selection, since 1 would now mean the Tube.
    EXPECT_EQ(w->state()._last_active_asset_idx, 0) << "product 0's context was loaded";
    // This is Bottle's rectangle. Jar's starts at 0.2, so a window that changed only the index
    // would fail here.
    EXPECT_EQ(w->state().global_roi, (NormRect{0.1, 0.2, 0.3, 0.4}));

    md->btn_del_variant->click();  // two products: one left, and selected
    ASSERT_TRUE(settled());
    ASSERT_EQ(w->products().size(), 1);
    EXPECT_EQ(w->products().at(0)["name"], "Tube");
    EXPECT_EQ(md->active_asset_combo->currentIndex(), 0);
    EXPECT_TRUE(messages.empty());

    md->btn_del_variant->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].title, "Cannot Delete");
    EXPECT_EQ(messages[0].text, "You must have at least one variant active.");
    EXPECT_EQ(w->products().size(), 1);
    EXPECT_EQ(questions.size(), 3u) << "no question with one product";
}

TEST_F(Products, SwitchingAwayAndBackRestoresTheMaskDesignerState) {
    // Product 0 as the user leaves it: another ROI, rectangles and mode, a group, and undo steps.
    w->on_group_roi_changed(QRectF(0.25, 0.125, 0.5, 0.375));
    canvas->multi_roi_rects = {QRectF(0.05, 0.1, 0.3, 0.3), QRectF(0.4, 0.1, 0.3, 0.3),
                               QRectF(0.75, 0.1, 0.2, 0.3)};
    md->btn_multi_roi->click();
    ASSERT_TRUE(canvas->multi_roi_mode);
    auto* extra = new QTreeWidgetItem(QStringList("Varnish"));
    set_tree_item_record(extra, group("Varnish", "Fill (0.80,1.00,0.85)"));
    md->group_list->addTopLevelItem(extra);
    const Json groups = tree_records();
    const std::vector<QRectF> rects = canvas->multi_roi_rects;
    // Both undo stacks get an entry first, so finding them empty after the switch proves that they
    // were cleared.
    canvas->push_undo();
    md->group_preview_label->_paint_undo_stack.emplace_back(QSize(4, 4));

    select(1);
    EXPECT_EQ(w->state().global_roi, (NormRect{0.2, 0.2, 0.3, 0.4}));
    EXPECT_TRUE(canvas->multi_roi_mode) << "Jar's mode";
    // The two buttons and the canvas flags describe one mode and have to agree: multi on, single
    // off.
    EXPECT_TRUE(md->btn_multi_roi->isChecked());
    EXPECT_FALSE(md->btn_roi_mode->isChecked());
    EXPECT_FALSE(canvas->mode_roi);
    EXPECT_EQ(md->group_list->topLevelItemCount(), 2);
    EXPECT_EQ(md->group_list->topLevelItem(0)->child(0)->text(0),
              QString::fromUtf8("• Fill (0.90,0.65,0.05)"));
    EXPECT_TRUE(canvas->_undo_stack.empty()) << "no undo brings product 0's state into product 1";
    EXPECT_TRUE(md->group_preview_label->_paint_undo_stack.empty());
    EXPECT_EQ(w->widgets().status_bar->text(), "Switched to Jar");

    // The third product is in the other mode. Passing through it means that the multi mode seen
    // back on product 0 comes from that product's record and is not left over from Jar.
    select(2);
    EXPECT_FALSE(canvas->multi_roi_mode);
    EXPECT_FALSE(md->btn_multi_roi->isChecked());

    select(0);
    EXPECT_EQ(w->state().global_roi, (NormRect{0.25, 0.125, 0.5, 0.375}));
    EXPECT_EQ(canvas->roi_rect, QRectF(0.25, 0.125, 0.5, 0.375));
    EXPECT_EQ(canvas->multi_roi_rects, rects);
    EXPECT_TRUE(canvas->multi_roi_mode);
    EXPECT_TRUE(md->btn_multi_roi->isChecked());
    EXPECT_EQ(tree_records(), normalize_shader_groups(groups)) << "the editing copy's roi_rect is not kept";
    EXPECT_EQ(md->group_list->currentItem(), md->group_list->topLevelItem(0)) << "the first group selected";
    // The record itself holds the three rectangles, so they were stored when product 0 was left.
    EXPECT_EQ(w->products().at(0)["multi_roi_rects"].size(), 3u);
}

TEST_F(Products, MaskDesignerSwitchDuringAFastSwitchIsSkipped) {
    bool asked = false;
    // The hook runs when the studio is given its groups, in the middle of a fast switch. There it
    // requests a mask designer switch, and the asked flag keeps that to a single request.
    recorder->on_call = [&](const QString& call) {
        if (call == "set_groups" && !asked) {
            asked = true;
            EXPECT_TRUE(w->state()._syncing_assets);
            w->_on_mask_designer_asset_changed(1);
        }
    };
    testing::internal::CaptureStdout();
    studio->active_asset_combo->setCurrentIndex(1);
    // The result is kept and the capture ended before anything is asserted, so a failed assertion
    // cannot leave stdout redirected.
    const bool done = settled();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    EXPECT_TRUE(asked);
    EXPECT_NE(out.find("[ASSET SWITCH] Skipping sync (already syncing), index=1\n"), std::string::npos)
        << out;
    // The guard has to be released at the end, or later switches would be skipped too.
    EXPECT_FALSE(w->state()._syncing_assets);
    EXPECT_EQ(md->active_asset_combo->currentIndex(), 1) << "aligned silently by the fast switch";
    EXPECT_EQ(studio->_current_asset_idx, 1);
    EXPECT_EQ(w->state()._last_active_asset_idx, 1);
    EXPECT_EQ(w->widgets().status_bar->text(), "Switched to Jar");
    // One entry only: the nested request caused no second selection in the studio.
    EXPECT_EQ(recorder->selected, std::vector<int>({1}));
}

struct DeletionCase {
    const char* what;
    int studio_on;    // the product the studio shows, with an edit not stored yet
    Json tube_after;  // the Tube's "Gold Foil" colour once Jar is deleted
};

// GoogleTest finds this by argument lookup, so it stays in the namespace of DeletionCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.what; }

// Products already brings in testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ProductDeletion : public Products, public testing::WithParamInterface<DeletionCase> {};

// Deleting Jar moves the Tube from index 2 to 1 while the studio holds an unstored edit. With the
// studio on Jar the edit goes with the deleted record and the Tube keeps 10, 10, 200. With the
// studio on the Tube the edit 1, 2, 3 has to arrive at the Tube's new index.
TEST_P(ProductDeletion, KeepsEveryProductsMaterialsInItsOwnRecord) {
    const DeletionCase& c = GetParam();
    select(1);  // Jar is the active product
    // The studio can stand on another product than the mask designer, whose selection decides what
    // is deleted.
    studio->on_asset_selected(c.studio_on, false);
    edit_gold({1, 2, 3});
    yes = true;
    md->btn_del_variant->click();
    ASSERT_TRUE(settled());
    // Both switches follow the deletion on purpose: an index left from before it would store the
    // colours in the wrong record, and the checks on both products would show that.
    md->active_asset_combo->setCurrentIndex(1);  // on to the Tube
    ASSERT_TRUE(settled());
    studio->active_asset_combo->setCurrentIndex(0);  // and a fast switch back to the Bottle
    ASSERT_TRUE(settled());

    ASSERT_EQ(w->products().size(), 2);
    EXPECT_EQ(w->products().at(1)["name"], "Tube");
    EXPECT_EQ(gold_of(0), Json::array({200, 10, 10}));
    EXPECT_EQ(gold_of(1), c.tube_after);
    EXPECT_EQ(studio->_current_asset_idx, 0);
}

// The case text also serves as the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Products, ProductDeletion,
    testing::Values(DeletionCase{"StudioOnTheDeletedProduct", 1, Json::array({10, 10, 200})},
                    DeletionCase{"StudioOnALaterProductWithAnEdit", 2, Json::array({1, 2, 3})}),
    [](const testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.what); });

namespace {

// The thumbnail as the window sees it, recording what it is asked.
class ThumbnailRecorder : public ProductThumbnailView {
public:
    QWidget* widget() override { return &widget_; }
    void load_obj(const QString& path, const std::optional<GroupList>& groups) override {
        // A missing group list is logged as 0, the same as an empty one.
        calls << "load_obj " + path + " " + QString::number(groups ? groups->size() : 0);
    }
    void load_from_mesh_data(const std::vector<double>& p, const std::vector<int>& i) override {
        points = p;
        indices = i;
        calls << "load_from_mesh_data";
    }
    void clear() override { calls << "clear"; }
    QStringList calls;
    std::vector<double> points;
    std::vector<int> indices;

private:
    QWidget widget_;
};

}  // namespace

TEST_F(Products, ThumbnailShowsTheCacheElseTheFileElseNothing) {
    ThumbnailRecorder view;
    // The window holds a plain pointer to its view, so the original is kept here and put back at
    // the end, before the local recorder goes out of scope.
    ProductThumbnailView* real = std::exchange(md->_3d_preview_ogl, &view);
    Json& bottle = w->products().at(0);

    // A valid cache stands in for its model even when the file is gone.
    const QString gone = tmp.filePath("gone.obj");
    bottle["obj_path"] = gone.toStdString();
    // The same file in another spelling: sub/.. cancels out and leaves gone.obj. The cache has to
    // be recognised by the cleaned path, not by comparing text.
    bottle["mesh_data"]["obj_path"] = tmp.filePath("./sub/../gone.obj").toStdString();
    w->refresh_3d_product_preview();
    ASSERT_EQ(view.calls, QStringList({"load_from_mesh_data"}));
    // Both lists are flat: 12 numbers for four points and 6 indices for two triangles.
    EXPECT_EQ(view.points, std::vector<double>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(view.indices, std::vector<int>({0, 1, 3, 0, 3, 2}));

    w->refresh_3d_product_preview();
    EXPECT_EQ(view.calls.size(), 1) << "the same model and groups again do nothing";

    // The cache now belongs to another model, which rules it out for this step and the next. Only
    // the presence of the product's own file then decides between clear and load_obj.
    bottle["mesh_data"]["obj_path"] = "/elsewhere/other.obj";
    bottle["obj_path"] = tmp.filePath("missing.obj").toStdString();
    w->refresh_3d_product_preview();
    EXPECT_EQ(view.calls.last(), "clear") << "neither a cache for this model nor its file";

    bottle["obj_path"] = model.toStdString();
    w->refresh_3d_product_preview();
    EXPECT_EQ(view.calls.last(), "load_obj " + model + " 6") << "the file, with the product's six groups";
    md->_3d_preview_ogl = real;
}
