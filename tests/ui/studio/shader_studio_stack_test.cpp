/*
 * Drives the studio's layer stack through its slots and row widgets and compares three views of
 * one state: the rows shown, the studio's working copy in `_layer_data` and `_layers_order`, and
 * the product records read through `asset()`. A test installs a product list with `use()`, then
 * calls `on_asset_selected()` to load one product into the stack, and only then edits it. Edits
 * land in the working copy and reach the products when the selection changes, on a persist or
 * flush, or at once for all products while the sync box is ticked. Two indexes,
 * `_current_asset_idx` and `_layer_data_source_idx`, decide whether a write has an owner, so
 * several tests replace or shorten the list under a loaded stack.
 */
#include "studio_fixture.h"

#include "support/ui/ui_input.h"
#include "ui/studio/color_button.h"
#include "ui/studio/standard_material_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace brelvik;
using test::product;
using Keys = std::vector<std::string>;

namespace {

class StudioStack : public test::StudioFixture {
protected:
    // Selects a layer's row as a click would and edits its colour in the panel.
    void edit_colour(const std::string& key, std::vector<int> rgb) {
        // The selection slot takes the label a row shows, so the base key is turned back into
        // "Base color" first; other layers use their key as label.
        studio->_on_selected(QString::fromStdString(key == "__base__" ? "Base color" : key));
        // As the colour dialog's answer does: the swatch takes the colour, then the panel reports it.
        const QColor colour(rgb.at(0), rgb.at(1), rgb.at(2));
        // No dialog opens here, so the signal is emitted by hand; `rgb.at()` throws if a caller
        // passes fewer than three components.
        studio->mat_panel->btn_color->set_color(colour);
        emit studio->mat_panel->btn_color->colorChanged(colour);
    }
};

}  // namespace

// The rows, `_layers_order` and the selection must agree after each load, whatever mix of records
// and saved order the product has.
TEST_F(StudioStack, RowsFollowTheSavedOrderElseLaterRecordsSitHigher) {
    struct Case {
        const char* what;
        Keys records;
        std::optional<Keys> saved;
        Keys shown;
    };
    // In the ghost case the order gives Foil once Ghost is dropped. Varnish and Gold are left
    // over, and the later record, Varnish, goes first. The base closes the list although this
    // product has no record for it.
    const Case cases[] = {
        {"no saved order", {"__base__", "Foil", "Gold"}, std::nullopt, {"Gold", "Foil", "__base__"}},
        {"saved order",
         {"__base__", "Foil", "Gold"},
         Keys{"Foil", "Gold", "__base__"},
         {"Foil", "Gold", "__base__"}},
        // A name without a record is skipped; records the order lacks follow, above the base.
        {"saved order with a ghost",
         {"Gold", "Foil", "Varnish"},
         Keys{"Ghost", "Foil", "__base__"},
         {"Foil", "Varnish", "Gold", "__base__"}},
        {"no records at all", {}, std::nullopt, {"__base__"}},
    };
    // Each round installs a fresh list, so no order or selection carries over from the case
    // before.
    for (const Case& c : cases) {
        use(Json::array({product("A", c.records, c.saved)}));
        studio->on_asset_selected(0);
        EXPECT_EQ(shown_rows(), c.shown) << c.what;
        EXPECT_EQ(studio->_layers_order, c.shown) << c.what;
        EXPECT_EQ(studio->_selected, "__base__") << c.what;
    }
    // The last case leaves the base as the only row. It can be neither switched off nor moved: its
    // check box is disabled and its move buttons are null, so callers must test them before use.
    LayerItemWidget* base = row("__base__");
    EXPECT_EQ(base->name, "Base color");
    EXPECT_FALSE(base->check_box()->isEnabled());
    EXPECT_EQ(base->up_button(), nullptr);
    EXPECT_EQ(base->down_button(), nullptr);
}

TEST_F(StudioStack, MovesSwapNeighboursStoreTheOrderAndStopAtTheEnds) {
    use(Json::array({product("A", {"__base__", "Foil", "Gold", "Varnish"})}));
    studio->on_asset_selected(0);
    ASSERT_EQ(shown_rows(), (Keys{"Varnish", "Gold", "Foil", "__base__"}));

    // Foil has the base below it, and the base has to stay last, so moving Foil down is refused
    // just like moving the top row up.
    row("Varnish")->up_button()->click();  // already on top
    row("Foil")->down_button()->click();   // already the lowest mask layer
    EXPECT_EQ(shown_rows(), (Keys{"Varnish", "Gold", "Foil", "__base__"}));
    // A refused move stores nothing, so a product without a saved order still has none.
    EXPECT_FALSE(asset(0).contains("shader_layers_order"));

    // Foil trades places with Gold, and the complete order, base included, is stored at once
    // without a persist call.
    row("Foil")->up_button()->click();
    EXPECT_EQ(shown_rows(), (Keys{"Varnish", "Foil", "Gold", "__base__"}));
    EXPECT_EQ(asset(0)["shader_layers_order"], Json(Keys{"Varnish", "Foil", "Gold", "__base__"}));
    // Varnish, Foil, Gold becomes Foil, Varnish, Gold. The base is tried through the slot because
    // its row has no button to click.
    studio->_on_move_down("Varnish");
    studio->_on_move_up("Base color");  // the base never moves
    EXPECT_EQ(studio->_layers_order, (Keys{"Foil", "Varnish", "Gold", "__base__"}));
}

TEST_F(StudioStack, ADisabledLayerStaysDisabledAcrossProductSwitches) {
    Json a = product("A", {"__base__", "Foil", "Gold"});
    // Gold is disabled in the record before loading and Foil by its check box afterwards, so both
    // ways into the disabled state are covered.
    a["shader_materials"]["Gold"]["enabled"] = false;
    use(Json::array({a, product("B", {"__base__"})}));
    studio->on_asset_selected(0);
    EXPECT_FALSE(row("Gold")->is_enabled());
    row("Foil")->check_box()->setChecked(false);
    EXPECT_EQ(studio->_layer_data["Foil"]["enabled"], false);

    studio->on_asset_selected(1);
    EXPECT_EQ(asset(0)["shader_materials"]["Foil"]["enabled"], false);
    // Loading A again rebuilds the rows from its records; a flag kept only in the old widgets
    // would be lost here.
    studio->on_asset_selected(0);
    EXPECT_FALSE(row("Foil")->is_enabled());
    EXPECT_FALSE(row("Gold")->is_enabled());
    EXPECT_TRUE(row("__base__")->is_enabled());
}

TEST_F(StudioStack, WithSyncAnEditReachesEveryProductAsATripleAndTheOrderFollows) {
    Json b = product("B", {"__base__", "Foil"});
    // Emboss exists in B only as a group, without a material record, and Gold is missing from B.
    // The merged order takes Gold and Foil from A, skips B's own Foil as a duplicate, then adds
    // Emboss.
    b["shader_groups"] = Json::array({Json{{"name", "Emboss"}, {"layers", Json::array()}}});
    use(Json::array({product("A", {"__base__", "Foil", "Gold"}), b}));
    studio->on_asset_selected(0);
    ASSERT_TRUE(studio->chk_sync_layers->isChecked());

    // B has no Gold record, so the edit must create a whole one, with defaults for the members the
    // edit did not touch.
    edit_colour("Gold", {200, 150, 20});
    EXPECT_EQ(studio->_layer_data["Gold"]["diffuse"], Json::array({200, 150, 20}));
    EXPECT_EQ(row("Gold")->_color, QColor(200, 150, 20));
    // This reference points into the product list, so it is taken after the edit that creates the
    // record and not used after the next edit.
    const Json& gold = asset(1)["shader_materials"]["Gold"];
    EXPECT_EQ(gold["diffuse"], Json::array({200, 150, 20}));
    EXPECT_EQ(gold["enabled"], true);
    EXPECT_EQ(gold["opacity"], 1.0);
    EXPECT_TRUE(gold["mask_path"].is_null());
    EXPECT_TRUE(gold["group"].is_null());
    // A's order first, then B's other names (its materials, then its groups), then the base.
    EXPECT_EQ(asset(1)["shader_layers_order"], Json(Keys{"Gold", "Foil", "Emboss", "__base__"}));

    edit_colour("__base__", {10, 20, 30});
    EXPECT_EQ(asset(1)["shader_materials"]["__base__"]["diffuse"], Json::array({10, 20, 30}));
}

TEST_F(StudioStack, WithoutSyncOtherProductsStayAsTheyWere) {
    use(Json::array({product("A", {"__base__", "Foil", "Gold"}), product("B", {"__base__", "Foil"})}));
    // Sync starts ticked, so it has to be switched off before the first edit.
    studio->chk_sync_layers->setChecked(false);
    // A copy, not a reference, so later writes to B cannot change what it is compared with.
    const Json b_before = asset(1);
    studio->on_asset_selected(0);
    edit_colour("Gold", {200, 150, 20});
    // A showed Gold, Foil, base; after the move it is Foil, Gold, base. The visit to B and back
    // then forces a write of A, a load of B, a write of B and a reload of A.
    studio->_on_move_up("Foil");
    studio->on_asset_selected(1);
    studio->on_asset_selected(0);
    // B itself was written back on leaving it: the same records in their stored form.
    EXPECT_EQ(asset(1)["shader_materials"]["Foil"]["diffuse"],
              b_before["shader_materials"]["Foil"]["diffuse"]);
    EXPECT_FALSE(asset(1)["shader_materials"].contains("Gold"));
    // B had no saved order; leaving it stores the one it was shown with, untouched by A's move.
    EXPECT_EQ(asset(1)["shader_layers_order"], Json(Keys{"Foil", "__base__"}));
    EXPECT_EQ(asset(0)["shader_materials"]["Gold"]["diffuse"], Json::array({200, 150, 20}));
    EXPECT_EQ(shown_rows(), (Keys{"Foil", "Gold", "__base__"}));
    EXPECT_EQ(studio->_layer_data["Gold"]["diffuse"], Json::array({200, 150, 20}));
}

TEST_F(StudioStack, RecordsOfAnotherListOrOfARemovedProductAreNeverWrittenBack) {
    use(Json::array({product("A", {"__base__", "Gold"}), product("B", {"__base__", "Foil"})}));
    studio->on_asset_selected(0);
    edit_colour("Gold", {1, 2, 3});

    // A new list: product 0 is current but the stack still holds the old A's records.
    use(Json::array({product("New", {"__base__", "Silver"}), product("Other", {"__base__"})}));
    // The new list makes product 0 current without loading it. The source index of -1 records that
    // the stack belongs to no product in this list.
    EXPECT_EQ(studio->_current_asset_idx, 0);
    EXPECT_EQ(studio->_layer_data_source_idx, -1);
    const Json before = *assets;
    // Each call up to the comparison is a separate route from the stack to the products, and each
    // must notice that the stack has no owner.
    studio->persist_current_asset_materials();
    studio->flush_materials_to_project_assets();
    studio->_on_move_up("Gold");
    edit_colour("Gold", {9, 9, 9});
    studio->_sync_layers_order_across_assets();
    EXPECT_EQ(*assets, before);

    // The current product removed: the product that moved up keeps its own records.
    studio->chk_sync_layers->setChecked(false);
    studio->on_asset_selected(0);
    edit_colour("Silver", {4, 5, 6});
    // The list is shortened first and the studio told afterwards, with the index the product had
    // before.
    assets->erase(0);
    studio->_on_products_removed(0);
    EXPECT_EQ(studio->_current_asset_idx, -1);
    EXPECT_EQ(studio->_layer_data_source_idx, -1);
    const Json after_removal = *assets;
    // With both indexes at -1 this has no target, although "Other" now sits at index 0, where the
    // removed product was.
    studio->persist_current_asset_materials();
    studio->on_asset_selected(0);
    EXPECT_EQ(asset(0)["shader_materials"], after_removal[0]["shader_materials"]);
    EXPECT_FALSE(asset(0)["shader_materials"].contains("Silver"));
}

TEST_F(StudioStack, RemovingAnEarlierProductShiftsTheIndexesSoWritesStillReachTheirOwner) {
    use(Json::array(
        {product("A", {"__base__"}), product("B", {"__base__", "Foil"}), product("C", {"__base__"})}));
    studio->on_asset_selected(1);
    // Set by hand to C's index, so the removal has three indexes to shift: 1 to 0 for the two that
    // name B, and 2 to 1 for this one.
    studio->_last_shader_mask_asset_idx = 2;
    edit_colour("Foil", {7, 8, 9});
    assets->erase(0);
    studio->_on_products_removed(0);
    EXPECT_EQ(studio->_current_asset_idx, 0);
    EXPECT_EQ(studio->_layer_data_source_idx, 0);
    EXPECT_EQ(studio->_last_shader_mask_asset_idx, 1);
    // Had the source index stayed at 1, this write would land in C.
    studio->persist_current_asset_materials();
    EXPECT_EQ(asset(0)["name"], "B");
    EXPECT_EQ(asset(0)["shader_materials"]["Foil"]["diffuse"], Json::array({7, 8, 9}));
}

TEST_F(StudioStack, AGroupNamedBaseColorIsAddressedAsTheBaseByItsRow) {
    use(Json::array({product("A", {"__base__", "Base color", "Gold"})}));
    studio->on_asset_selected(0);
    LayerItemWidget* group_row = row("Base color");
    EXPECT_FALSE(group_row->is_base);
    EXPECT_EQ(group_row->name, "Base color");
    // The row is not the base, yet the lookup goes by its name, and `_key()` turns "Base color"
    // into the base key. The record changed is therefore the base's, while the layer's own stays
    // enabled.
    group_row->check_box()->setChecked(false);
    EXPECT_EQ(studio->_layer_data["__base__"]["enabled"], false);
    EXPECT_EQ(studio->_layer_data["Base color"]["enabled"], true);
    EXPECT_EQ(ShaderStudioWidget::_key("Base Color (fond)"), "__base__");
    EXPECT_EQ(ShaderStudioWidget::_key("Gold"), "Gold");
}

TEST_F(StudioStack, ClickingARowHighlightsItAndShowsItsMaterial) {
    use(Json::array({product("A", {"__base__", "Gold"})}));
    studio->on_asset_selected(0);
    // Sized and shown first, so the layout has given the rows real positions before mouse events
    // are sent.
    studio->resize(1400, 850);
    studio->show();
    // The clicks land on child widgets, the name label here and the badge below, and must still
    // select the whole row.
    test::mouse_click(row("Gold")->name_label(), QPointF(5, 5));
    EXPECT_EQ(studio->_selected, "Gold");
    EXPECT_EQ(studio->mat_panel->_current_name, "Gold");
    EXPECT_TRUE(studio->_layer_containers.at("Gold")->styleSheet().contains("#00A3FF"));
    EXPECT_FALSE(studio->_layer_containers.at("__base__")->styleSheet().contains("#00A3FF"));
    test::mouse_click(row("__base__")->badge(), QPointF(3, 3));
    EXPECT_EQ(studio->mat_panel->_current_name, "__base__");
    EXPECT_TRUE(studio->_layer_containers.at("__base__")->styleSheet().contains("#00A3FF"));
    EXPECT_FALSE(studio->_first_show);
}

TEST_F(StudioStack, ProductListFillsTheProductChoiceAndAnEmptyOneKeepsTheStack) {
    use(Json::array({product("A", {"__base__", "Gold"}), product("B", {})}));
    EXPECT_EQ(studio->active_asset_combo->count(), 2);
    EXPECT_EQ(studio->active_asset_combo->itemText(1), QString::fromUtf8("📦 B"));
    studio->active_asset_combo->setCurrentIndex(1);  // the studio's own connection
    EXPECT_EQ(studio->_current_asset_idx, 1);
    studio->active_asset_combo->setCurrentIndex(0);
    EXPECT_EQ(shown_rows(), (Keys{"Gold", "__base__"}));
    use(Json::array());
    EXPECT_EQ(studio->active_asset_combo->count(), 1);
    // An empty list leaves one placeholder entry, so a count of 1 does not mean there is one
    // product.
    EXPECT_EQ(studio->active_asset_combo->itemText(0), "No Products Found");
    EXPECT_EQ(shown_rows(), (Keys{"Gold", "__base__"}));
    // No index survives into a list that products are later added to in place.
    EXPECT_EQ(studio->_current_asset_idx, -1);
    EXPECT_EQ(studio->_layer_data_source_idx, -1);
    for (const auto& [text, value] :
         std::vector<std::pair<QString, int>>{{"4096", 4096}, {"8192", 8192}, {"1024", 1024}}) {
        studio->res_combo->setCurrentText(text);
        EXPECT_EQ(studio->_res_val, value);
    }
}

TEST_F(StudioStack, FlushLeavesEveryProductInItsStoredForm) {
    Json b = product("B", {"__base__"});
    // The stored form is three whole numbers from 0 to 255: 10.7 is cut to 10, 300 is limited to
    // 255 and the fourth component is dropped.
    b["shader_materials"]["Foil"] = Json{{"diffuse", Json::array({10.7, 20, 300, 255})}};
    // A record that is not an object has no stored form and is removed.
    b["shader_materials"]["junk"] = 5;
    use(Json::array({product("A", {"__base__", "Gold"}), b}));
    studio->on_asset_selected(0);
    edit_colour("Gold", {1, 2, 3});
    // B is never selected in this test, so the flush has to bring products other than the loaded
    // one into stored form too.
    studio->flush_materials_to_project_assets();
    EXPECT_EQ(asset(0)["shader_materials"]["Gold"]["diffuse"], Json::array({1, 2, 3}));
    EXPECT_EQ(asset(1)["shader_materials"]["Foil"]["diffuse"], Json::array({10, 20, 255}));
    EXPECT_FALSE(asset(1)["shader_materials"].contains("junk"));
}
