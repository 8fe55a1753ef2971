/*
 * Checks that the product list, the group checklist, the 3D preview and the records in `model`
 * stay in step. Adding a product asks for a file and then a name, writes a record, selects its row
 * and fills the checklist; toggling a group writes back to that record and changes the preview.
 * Changes made directly in the model must reach the page as well. The preview and its warnings may
 * come later than the click, so settle() runs before they are read.
 */
#include "project_fixture.h"

#include "core/base/json_io.h"
#include "ui/gl/viewer_3d.h"

#include <QListWidget>
#include <QSignalSpy>

using namespace brelvik;

namespace {

class ProjectProducts : public test::ProjectPageFixture {
protected:
    // A click on the row, as the user selects a product.
    void select_row(int row) {
        // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and
        // not to the list. The row must exist.
        QListWidget* list = page->asset_list_widget;
        test::mouse_click(list->viewport(), list->visualItemRect(list->item(row)).center());
    }
    // Space on the checklist's row toggles its check box.
    void toggle_group(int row) {
        // The key acts on the current row, so that is set first. Each call flips the box: a second
        // call on the same row checks it again.
        page->_obj_group_list->setCurrentRow(row);
        test::key_click(page->_obj_group_list, Qt::Key_Space);
    }
    // One string per row, such as "[x] Body", so a single comparison covers names, order and check
    // states.
    QStringList checklist() const {
        QStringList rows;
        for (int i = 0; i < page->_obj_group_list->count(); ++i) {
            const QListWidgetItem* item = page->_obj_group_list->item(i);
            rows << (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text();
        }
        return rows;
    }
    // `product` counts records in the model, which need not match the rows of the list: a record
    // inserted in front shifts one and not the other. The result is a copy, so later toggles do
    // not change it.
    Json groups(int product, const char* key = "selected_groups") const { return model.at(product)[key]; }
    // mesh_counts has one entry per face, so its size tells how many faces the current selection
    // leaves.
    size_t preview_faces() const { return page->_obj_preview->mesh_counts.size(); }
};

}  // namespace

TEST_F(ProjectProducts, ObjWithBodyAndCapGivesTwoCheckedGroups) {
    const QString obj = write("bottle.obj", test::BODY_CAP_OBJ);
    // Attached before the product is added, so the final count of 2 also shows that adding emits
    // nothing and each toggle emits once.
    QSignalSpy changed(page.get(), &ProjectPage::obj_groups_changed);
    add_product(obj, "  Bottle 500ml  ");

    ASSERT_EQ(dialogs.files_asked.size(), 1u);
    EXPECT_EQ(dialogs.files_asked[0].title, "Choose 3D File");
    EXPECT_EQ(dialogs.files_asked[0].filter, "3D Files (*.obj *.usd *.usda *.usdc *.fbx *.glb *.gltf)");
    ASSERT_EQ(dialogs.texts_asked.size(), 1u);
    EXPECT_EQ(dialogs.texts_asked[0].title, "New 3D Product");
    EXPECT_EQ(dialogs.texts_asked[0].label, "Give a name to this product:");
    EXPECT_EQ(dialogs.texts_asked[0].initial, "BOTTLE") << "the stem in capitals";

    ASSERT_EQ(model.size(), 1);
    // Comparing the dumped text fixes the order of the keys as well as their values: "id" leads,
    // where sorted keys would put "all_groups" first. The name loses its outer blanks, and the id
    // is made from it in capitals with "_" for the inner blank.
    EXPECT_EQ(model.at(0).dump(), R"({"id":"BOTTLE_500ML","name":"Bottle 500ml","obj_path":")" +
                                      obj.toStdString() +
                                      R"(","all_groups":["Body","Cap"],"selected_groups":["Body","Cap"]})");
    ASSERT_EQ(page->asset_list_widget->count(), 1);
    const QListWidgetItem* row = page->asset_list_widget->item(0);
    EXPECT_EQ(row->text(), QString::fromUtf8("📦 Bottle 500ml"));
    EXPECT_EQ(row->toolTip(), obj);
    EXPECT_EQ(row->data(ProjectPage::PRODUCT_ID_ROLE).toString(), "BOTTLE_500ML");
    EXPECT_EQ(page->asset_list_widget->currentRow(), 0);
    EXPECT_FALSE(page->_obj_panel->isHidden());
    EXPECT_EQ(checklist(), QStringList({"[x] Body", "[x] Cap"}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(preview_faces(), 3u) << "the faces of Body and Cap, not the one before the first group";

    // The file has four faces: two in Body, one in Cap and one before the first group. Without Cap
    // two are left. With nothing checked the filter is dropped, so the count rises to four and
    // does not fall to zero.
    toggle_group(1);
    EXPECT_EQ(groups(0), Json::array({"Body"}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(preview_faces(), 2u);
    toggle_group(0);
    EXPECT_EQ(groups(0), Json::array()) << "both unchecked";
    // Unchecking touches the selection only; the full list stays, so the groups can be checked
    // again.
    EXPECT_EQ(groups(0, "all_groups"), Json::array({"Body", "Cap"}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(preview_faces(), 4u) << "an empty selection keeps every face";
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(" | ").toStdString();
}

TEST_F(ProjectProducts, UnreadableModelsStillBecomeProducts) {
    struct Case {
        const char* file;
        std::string text;
        Json groups;
        bool warning;
        // Part of the text the warning must contain; read only when `warning` is set.
        const char* reason = "";
    };
    const Case cases[] = {
        {"plain.obj", test::NO_GROUP_OBJ, {"Default"}, false},
        {"model.usdc", std::string("PXR-USDC\0\0\0\0binary", 20), {"Default"}, true, "model.usdc"},
        {"cut.obj", test::CUT_OBJ, {"Default"}, true, "line 6"},
        {"cut_groups.obj",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\ng Body\nf 1 2 3\ng Cap\nf 1 2 -",
         {"Body", "Cap"},
         true,
         "line 7"},
        {"model.fbx", "Kaydara FBX Binary  \0", {"Default"}, true, "FBX"},
        {"model.gltf", "{\"asset\": {\"version\": \"2.0\"}}", {"Default"}, true, "glTF"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Only the messages are reset between cases. The products pile up, so `index` is both the
        // new record's position and the count before it was added.
        statuses.clear();
        add_product(write(c.file, c.text), c.file);
        ASSERT_EQ(model.size(), index + 1);
        EXPECT_EQ(groups(index, "all_groups"), c.groups);
        EXPECT_EQ(groups(index), c.groups);
        QStringList expected;
        for (const Json& g : c.groups) expected << "[x] " + QString::fromStdString(g.get<std::string>());
        EXPECT_EQ(checklist(), expected);
        ASSERT_TRUE(settle());
        if (c.warning) {
            ASSERT_EQ(statuses.size(), 1) << statuses.join(" | ").toStdString();
            EXPECT_TRUE(statuses[0].startsWith(QString::fromUtf8("⚠️ "))) << statuses[0].toStdString();
            EXPECT_TRUE(statuses[0].contains(c.reason)) << statuses[0].toStdString();
        } else {
            EXPECT_TRUE(statuses.isEmpty()) << statuses.join(" | ").toStdString();
        }
        ++index;
    }
}

TEST_F(ProjectProducts, CancelledOrBlankAnswersAddNothing) {
    const QString obj = write("jar.obj", test::NO_GROUP_OBJ);
    add_product("", "Jar");
    EXPECT_TRUE(dialogs.texts_asked.empty()) << "no name is asked without a file";
    add_product(obj, "   ");
    // No answer at all means a cancelled name dialog, unlike the blank answer before it. The file
    // answer is still in place, so the name is asked a second time and texts_asked reaches 2.
    dialogs.text_answer.reset();
    click(page->btn_add_asset);
    EXPECT_EQ(dialogs.texts_asked.size(), 2u);
    EXPECT_EQ(model.size(), 0);
    EXPECT_EQ(page->asset_list_widget->count(), 0);
    EXPECT_TRUE(page->_obj_panel->isHidden());
}

TEST_F(ProjectProducts, RowsOfASharedIdTouchOnlyTheirOwnProduct) {
    add_product(write("a.obj", test::BODY_CAP_OBJ), "Bottle A");
    // Both names turn into the id BOTTLE_A, so from here on an id lookup would find the first
    // record even when the second row is meant.
    add_product(write("b.obj", test::BODY_CAP_OBJ), "bottle-a");
    ASSERT_EQ(model.size(), 2);
    ASSERT_EQ(model.at(0)["id"], model.at(1)["id"]) << "both BOTTLE_A";
    EXPECT_EQ(page->asset_list_widget->currentRow(), 1);

    QSignalSpy changed(page.get(), &ProjectPage::obj_groups_changed);
    toggle_group(0);
    EXPECT_EQ(groups(1), Json::array({"Cap"}));
    EXPECT_EQ(groups(0), Json::array({"Body", "Cap"})) << "the first product with that id is not touched";
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the position of the record, which tells the two products apart where the
    // id cannot.
    EXPECT_EQ(changed[0][0].toInt(), 1);

    // Switching rows sets the check boxes from the record. Those changes must not be taken for the
    // user's, or they would be written back and signalled.
    select_row(0);
    EXPECT_EQ(checklist(), QStringList({"[x] Body", "[x] Cap"}));
    select_row(1);
    EXPECT_EQ(checklist(), QStringList({"[ ] Body", "[x] Cap"}));
    EXPECT_EQ(changed.count(), 1) << "refilling the checklist changes no selection";

    click(page->btn_remove_asset);
    ASSERT_EQ(model.size(), 1);
    EXPECT_EQ(model.at(0)["name"], "Bottle A") << "the second row removed the second product";
    ASSERT_EQ(page->asset_list_widget->count(), 1);
    EXPECT_EQ(page->asset_list_widget->item(0)->text(), QString::fromUtf8("📦 Bottle A"));
    EXPECT_FALSE(page->_obj_panel->isHidden());
    EXPECT_EQ(checklist(), QStringList({"[x] Body", "[x] Cap"})) << "the remaining row is shown";

    // A product put in front of it elsewhere (a variant) does not move the row off its record.
    model.insert(0, {{"id", "BOTTLE_A"}, {"name", "Variant"}});
    // The list's first row now belongs to record 1. Unchecking Cap must therefore change that
    // record and leave the variant at 0 without a selection.
    select_row(0);
    toggle_group(1);
    EXPECT_EQ(groups(1), Json::array({"Body"}));
    EXPECT_FALSE(model.at(0).contains("selected_groups"));
}

TEST_F(ProjectProducts, RemovingTheLastProductHidesThePanel) {
    add_product(write("jar.obj", test::NO_GROUP_OBJ), "Jar");
    // Keeps the shared document, so the check below can tell a removal inside it from a new
    // document put in its place; other holders would not see the latter.
    const std::shared_ptr<Json> held = model.shared();
    page->document_load_running = [] { return true; };
    click(page->btn_remove_asset);
    EXPECT_EQ(model.size(), 1) << "not while a document opens";
    // value(0) gives an empty string when no status came, so a missing message fails the check and
    // does not break the access.
    EXPECT_EQ(statuses.value(0), QString::fromUtf8("⚠️ A document is still opening — please wait."));

    page->document_load_running = [] { return false; };
    click(page->btn_remove_asset);
    EXPECT_EQ(model.size(), 0);
    EXPECT_EQ(model.shared(), held) << "removed in place";
    EXPECT_EQ(page->asset_list_widget->count(), 0);
    EXPECT_TRUE(page->_obj_panel->isHidden());
    click(page->btn_remove_asset);  // no current row: nothing
    EXPECT_EQ(model.size(), 0);
}

TEST_F(ProjectProducts, RowsGoWithRecordsRemovedElsewhere) {
    add_product(write("a.obj", test::NO_GROUP_OBJ), "Jar");
    add_product(write("b.obj", test::NO_GROUP_OBJ), "Tube");
    add_product(write("c.obj", test::NO_GROUP_OBJ), "Box");
    // Bypasses the page's own button, so the row can only go because the page follows the model.
    // It is checked at once, without waiting for events.
    model.remove(1);  // as another page deletes a product
    ASSERT_EQ(page->asset_list_widget->count(), 2);
    EXPECT_EQ(page->asset_list_widget->item(1)->text(), QString::fromUtf8("📦 Box"));
    EXPECT_FALSE(page->_obj_panel->isHidden());

    model.clear();  // a new session
    EXPECT_EQ(page->asset_list_widget->count(), 0);
    EXPECT_TRUE(page->_obj_panel->isHidden());
}
