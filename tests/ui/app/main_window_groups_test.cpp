/*
 * Drives the shader group panel through an open main window: groups are created, filled, renamed
 * and deleted by button clicks, key presses, context menus and direct calls. The results are then
 * read back from the tree rows, the JSON record attached to a row, the copy stored in the product
 * and the status line. Record and product are read apart because a removal reaches the product
 * later than the tree. Dialogs are answered from a preset string, and status texts gather in a
 * shared history that the shown queries empty, so a query has to follow the action it judges.
 */
#include "../dialog_recorder.h"
#include "../window_fixture.h"
#include "core/analysis/color_extractor.h"
#include "core/base/json_io.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"
#include "support/picking_artwork.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/element_tree.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brelvik;
namespace t = brelvik::test;
using A = t::PickingArtwork;

namespace {

// Gives a test one product, its artwork open in the window and an empty group tree. The tests then
// act through the page's own widgets, and the helpers below read the outcome without changing it.
class GroupPanel : public t::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the lines below would run on a fixture that is half built.
        if (HasFatalFailure()) return;
        w = open_window();
        md = w->widgets().mask_designer_page;
        groups = md->group_list;
        canvas = md->preview_label;
        w->widgets().main_tabs->setCurrentWidget(md);
        // The product has to be there before the document opens, since the last assertion expects
        // the asset combo to stand on index 0 after the load.
        w->products().append(Json{{"id", "BOTTLE"}, {"name", "Bottle"}});
        artwork = tmp.filePath("art.pdf");
        t::write_picking_artwork(artwork);
        open_document(*w, artwork);
        ASSERT_TRUE(w->color_extractor());
        ASSERT_EQ(md->active_asset_combo->currentIndex(), 0);
        // The connection has no context object and lasts as long as the window, so the window must
        // be destroyed before history. The order of the members takes care of that.
        QObject::connect(w.get(), &BrelvikApp::status_shown, [this](const QString& s) { history << s; });
        // Input dialogs are accepted only while an answer is set. A dialog of another kind, or one
        // that comes up with no answer set, is rejected as if the user had cancelled it.
        dialogs.on_dialog = [this](QDialog& d) {
            auto* input = qobject_cast<QInputDialog*>(&d);
            if (!input || !answer) return int(QDialog::Rejected);
            // Recorded before the answer is typed in, so initial keeps the text the dialog
            // offered, such as the old name in a rename.
            asked.push_back({input->windowTitle(), input->labelText(), input->textValue()});
            input->setTextValue(*answer);
            return int(QDialog::Accepted);
        };
    }
    QString status() const { return w->widgets().status_bar->text(); }
    // Whether `text` was shown on the status line since the last such question: an add ends by
    // rebuilding the group's preview, whose own statuses follow the add's.
    bool shown(const QString& text) {
        const bool seen = history.contains(text);
        history.clear();
        return seen;
    }
    // True if a status in the history begins with one of the texts, wherever it stands. Like
    // shown, it empties the history, so two questions about the same action need one call with
    // both texts.
    bool shown_starting(const QStringList& starts) {
        bool seen = false;
        for (const QString& h : history)
            for (const QString& s : starts) seen = seen || h.startsWith(s);
        history.clear();
        return seen;
    }
    QStringList history;
    // "+ New" answered with `name`.
    QTreeWidgetItem* new_group(const QString& name) {
        // The answer is set for this one click and then withdrawn, so a later dialog is cancelled
        // unless a test sets an answer itself. The row returned is simply the last one: if the
        // dialog made no group, that is an older row, or null in an empty tree.
        answer = name;
        md->btn_add_group->click();
        answer.reset();
        return groups->topLevelItem(groups->topLevelItemCount() - 1);
    }
    // Looks for the key in the row's user data, because the visible text also carries an item
    // count. It does not clear an earlier selection, and an unknown key selects nothing.
    void select_ink(const char* key) {
        QListWidget* list = md->color_list;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == key) list->item(i)->setSelected(true);
    }
    // Puts the shapes straight into the canvas list, which emits no signal. For n = 2 they span 0
    // to 0.05 and 0.1 to 0.15 in x, so they do not overlap. A second call starts at 0 again.
    void add_rects(int n) {
        for (int i = 0; i < n; ++i)
            canvas->shapes.push_back(std::make_unique<RectShape>(0.1 * i, 0.1, 0.1 * i + 0.05, 0.2));
    }
    // Every group that has been current carries its painted mask as a Raster layer; these tests
    // look at the other layers.
    static Json without_paint(Json layers) {
        // A record without layers arrives here as null and goes back as null, so a comparison can
        // still tell it from an empty array.
        if (!layers.is_array()) return layers;
        Json kept = Json::array();
        // The parameter is a copy that belongs to this function, so its entries can be moved out.
        for (Json& l : layers)
            if (l.value("type", "") != "Raster") kept.push_back(std::move(l));
        return kept;
    }
    // Reads the record attached to the group row, not its child rows. Those are read by
    // child_texts or childCount, so a test can hold one against the other.
    static Json layers_of(const QTreeWidgetItem* group) {
        return without_paint(tree_item_record(group).value("layers", Json()));
    }
    // Strips the paint from a copy, so the product itself stays as it is. A product that has no
    // groups entry gives null, which is not equal to an empty array.
    Json product_groups() const {
        Json groups = w->products().at(0).value("shader_groups", Json());
        for (Json& g : groups)
            if (g.contains("layers")) g["layers"] = without_paint(g["layers"]);
        return groups;
    }
    // Counts at any depth below root, so a test can compare the numbers before and after an action
    // without knowing which folder the masks go to.
    static int raster_file_count(const QString& root) {
        int n = 0;
        for (QDirIterator files(root, {"raster_*"}, QDir::Files, QDirIterator::Subdirectories);
             files.hasNext(); files.next())
            ++n;
        return n;
    }
    static QStringList child_texts(const QTreeWidgetItem* group) {
        QStringList texts;
        for (int i = 0; i < group->childCount(); ++i) texts << group->child(i)->text(0);
        return texts;
    }
    bool generate_enabled() const { return w->widgets().btn_generate->isEnabled(); }
    // A context menu on a row, answered with the action of that text (none: dismissed).
    void context_menu(QTreeWidgetItem* row, const QString& choose, QStringList* offered = nullptr) {
        // The handler holds the arguments by reference, so it is taken off again before this
        // function returns. That is early enough because sendEvent delivers the event, and with it
        // the menu, before it comes back. The texts are appended to offered, which is not cleared
        // between calls.
        dialogs.on_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* pick = nullptr;
            for (QAction* a : menu.actions()) {
                if (offered) *offered << a->text();
                if (a->text() == choose) pick = a;
            }
            return pick;
        };
        // The event needs a point inside the viewport, and visualItemRect gives viewport
        // coordinates, so the row is scrolled into view before its centre is taken.
        groups->scrollToItem(row);
        const QPoint pos = groups->visualItemRect(row).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, groups->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(groups->viewport(), &e);
        dialogs.on_menu = nullptr;
    }

    struct Asked {
        QString title, label, initial;
    };
    t::DialogRecorder dialogs;
    // Unset and empty are different cases: unset cancels the dialog, while an empty string accepts
    // it with no text in it.
    std::optional<QString> answer;
    std::vector<Asked> asked;
    // Declared after history, dialogs, answer and asked, so it is destroyed before them and its
    // handlers do not outlive the members they use.
    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
    QTreeWidget* groups = nullptr;
    InteractiveLabel* canvas = nullptr;
    QString artwork;
};

}  // namespace

// One ink, two rectangles and an ellipse give four layers: the ink first, then the shapes in the
// order of the canvas list. That is why indexes 1 and 2 are rectangles and 3 is the ellipse.
TEST_F(GroupPanel, NewGroupTakesTheSelectionAndTheShapes) {
    select_ink(A::RED_KEY);
    add_rects(2);
    canvas->shapes.push_back(std::make_unique<EllipseShape>(0.5, 0.5, 0.1, 0.1));
    // Only the first shape is selected, yet three are expected in the group: the selection on the
    // canvas does not limit which shapes are taken.
    canvas->shapes.front()->selected = true;
    QSignalSpy shapes_changed(canvas, &InteractiveLabel::shapes_changed);
    QTreeWidgetItem* g = new_group("Métal");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Nouveau Groupe");
    EXPECT_EQ(asked[0].label, QString::fromUtf8("Nom du Matériau (ex: Plastique, Métal):"));
    EXPECT_EQ(g->text(0), QString::fromUtf8("Métal"));
    EXPECT_TRUE(g->isExpanded());
    EXPECT_EQ(groups->currentItem(), g);

    const Json layers = layers_of(g);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0], (Json{{"id", A::RED_KEY}, {"name", A::RED_KEY}, {"type", "Color"}}));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(layers[i]["type"], "Shape");
        EXPECT_EQ(layers[i]["id"].get<std::string>().size(), 6u + 8u);
        EXPECT_EQ(layers[i]["shape_data"]["type"], i < 3 ? "rect" : "ellipse");
    }
    EXPECT_EQ(layers[1]["name"], "Custom Shape (rect)");
    EXPECT_EQ(layers[3]["name"], "Custom Shape (ellipse)");
    EXPECT_EQ(child_texts(g),
              (QStringList{QString::fromUtf8("• ") + A::RED_KEY, QString::fromUtf8("• Custom Shape (rect)"),
                           QString::fromUtf8("• Custom Shape (rect)"),
                           QString::fromUtf8("• Custom Shape (ellipse)")}));
    EXPECT_EQ(g->child(0)->foreground(0).color(), QColor("#AAA"));
    {
        // Drawn so too: the entry rows grey, the group row lighter.
        groups->clearSelection();
        // The selection is off during the grab because a highlight would change the pixels that
        // are measured. It is put back after the measurement.
        const QImage shot = t::grab_widget(groups->viewport()).convertToFormat(QImage::Format_RGB32);
        // Text edges blend into the background, so only the brightest pixel of a row comes near
        // the text colour. The bottom and right of a QRect are inclusive, hence the <= in both
        // loops.
        const auto brightest = [&](const QRect& r) {
            int most = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) most = std::max(most, qGray(shot.pixel(x, y)));
            return most;
        };
        // 0xAA is 170, so an entry row may peak between 158 and 182, while the group row must rise
        // above 0xDD, which is 221. The two ranges cannot meet.
        EXPECT_NEAR(brightest(groups->visualItemRect(g->child(1))), 0xAA, 12);
        EXPECT_GT(brightest(groups->visualItemRect(g)), 0xDD);
        g->setSelected(true);
    }
    EXPECT_EQ(tree_item_record(g->child(1)), layers[1]);
    EXPECT_TRUE(shown(QString::fromUtf8("Successfully added 4 items to Métal")));

    EXPECT_TRUE(canvas->shapes.empty());
    EXPECT_GE(shapes_changed.count(), 1);
    EXPECT_TRUE(md->color_list->selectedItems().isEmpty()) << "no selection left";
    EXPECT_TRUE(md->element_tree->selectedItems().isEmpty());
    EXPECT_TRUE(canvas->highlights.empty());
    // Only the left side has its paint removed, so equality also requires that the group's record
    // holds no Raster layer at this point.
    EXPECT_EQ(product_groups(), (Json::array({tree_item_record(g)})));
    EXPECT_TRUE(generate_enabled());

    // Names are free text: the same one twice is two groups; an empty answer makes none.
    new_group(QString::fromUtf8("Métal"));
    EXPECT_EQ(groups->topLevelItemCount(), 2);
    EXPECT_FALSE(shown_starting({"Successfully added", "No items added"})) << "nothing to add";
    new_group("");
    dialogs.on_dialog = nullptr;
    md->btn_add_group->click();
    EXPECT_EQ(groups->topLevelItemCount(), 2);
    EXPECT_EQ(product_groups().size(), 2u);
}

TEST_F(GroupPanel, AddingAndItsStatuses) {
    QTreeWidgetItem* gold = new_group("Gold");
    QTreeWidgetItem* silver = new_group("Silver");
    // The adds below mostly go through the Return key on the canvas, so the window is shown and
    // made active before the first press.
    ASSERT_TRUE(t::show_active(w.get()));
    const auto press_return = [&] { t::key_click(canvas, Qt::Key_Return); };

    // No row selected: nothing happens, the shapes stay.
    groups->clearSelection();
    // Silver is still the current row, because clearSelection leaves that alone. The refusal below
    // therefore shows that an add goes by the selected row.
    add_rects(2);
    press_return();
    EXPECT_EQ(status(), QString::fromUtf8("⚠️ Select a Shader Group on the right first!"));
    EXPECT_EQ(canvas->shapes.size(), 2u);
    canvas->shapes.clear();

    // Nothing selected and no shapes.
    silver->setSelected(true);
    press_return();
    EXPECT_EQ(status(), "No layers selected.");
    EXPECT_EQ(silver->childCount(), 0);

    // An ink to Gold; then Gold's entry row selected stands for Gold.
    groups->setCurrentItem(gold);
    select_ink(A::BLUE_KEY);
    press_return();
    EXPECT_TRUE(shown("Successfully added 1 items to Gold"));
    groups->setCurrentItem(gold->child(0));
    md->color_list->clearSelection();
    QTreeWidgetItem* red = md->element_tree->find_group_item(A::RED_KEY);
    // One element is selected and another is checked. Both ways of choosing count, which gives the
    // 2 items in the status and, with the ink, 3 layers in Gold.
    red->child(0)->setSelected(true);
    red->child(2)->setCheckState(0, Qt::Checked);
    press_return();
    EXPECT_TRUE(shown("Successfully added 2 items to Gold"));
    ASSERT_EQ(layers_of(gold).size(), 3u);
    const ElementRecord* first = w->color_extractor()->get_element_by_id(
        ElementTreeWidget::item_element_id(red->child(0)).toStdString());
    // Comparing whole objects also proves that nothing beyond id, name and type is stored for an
    // element.
    EXPECT_EQ(layers_of(gold)[1], (Json{{"id", first->id},
                                        {"name", "Path " + first->id + " - Fill (1.00,0.00,0.00..."},
                                        {"type", "Element"}}));
    EXPECT_EQ(silver->childCount(), 0);

    // The same elements again: refused, counted as not added. Only an ink that Gold holds: the same.
    press_return();
    EXPECT_EQ(status(), "No items added (duplicates or selection empty).");
    // Selection and check mark are separate, so both have to be cleared before the ink is the only
    // thing offered.
    md->element_tree->clearSelection();
    red->child(2)->setCheckState(0, Qt::Unchecked);
    select_ink(A::BLUE_KEY);
    press_return();
    EXPECT_EQ(status(), "No items added (duplicates or selection empty).");
    EXPECT_EQ(layers_of(gold).size(), 3u);
    // The same ink goes into a second group.
    groups->setCurrentItem(silver);
    md->btn_add_selection->click();
    EXPECT_EQ(layers_of(silver).size(), 1u);
    EXPECT_EQ(product_groups()[1]["layers"], layers_of(silver));

    // Double clicks on an ink add as well.
    md->color_list->clearSelection();
    // The double click is sent to a position in the list, so the box is switched on, the list's
    // tab is brought to the front and the row is scrolled into view first.
    md->_advanced_group->setChecked(true);
    md->source_tabs->setCurrentWidget(md->color_list);
    // value(0) gives null when nothing matches, which the assertion then catches.
    QListWidgetItem* text_ink = md->color_list->findItems(A::TEXT_KEY, Qt::MatchStartsWith).value(0);
    ASSERT_TRUE(text_ink);
    md->color_list->scrollToItem(text_ink);
    t::mouse_double_click(md->color_list->viewport(), md->color_list->visualItemRect(text_ink).center());
    EXPECT_EQ(layers_of(silver).size(), 2u);
    EXPECT_EQ(layers_of(silver)[1]["id"], A::TEXT_KEY);

    // The single-entry form speaks for itself.
    EXPECT_FALSE(
        w->add_layer_to_group(Json{{"id", A::TEXT_KEY}, {"name", A::TEXT_KEY}, {"type", "Color"}}, silver));
    EXPECT_EQ(status(), QString(A::TEXT_KEY) + " is already in group.");
    // The target is an entry row and stands for its group. The next call names Silver itself and
    // is refused because the id 7 is already there, as a number against the text "7".
    EXPECT_TRUE(
        w->add_layer_to_group(Json{{"id", 7}, {"name", "Seven"}, {"type", "Layer"}}, silver->child(0)));
    EXPECT_TRUE(shown("Added: Seven"));
    EXPECT_FALSE(w->add_layer_to_group(Json{{"id", "7"}, {"name", "Seven"}, {"type", "Layer"}}, silver, true))
        << "ids compare as text";
    EXPECT_EQ(product_groups()[1]["layers"], layers_of(silver));
}

// A removal changes the rows and the group's record at once but leaves the product as it was. The
// rename is what carries the new record across.
TEST_F(GroupPanel, RemovingAnEntryReachesTheProductWithTheNextCopy) {
    QTreeWidgetItem* g = new_group("Frame");
    add_rects(2);
    md->btn_add_selection->click();
    ASSERT_EQ(g->childCount(), 2);
    const Json before = layers_of(g);
    // With equal names only the id can tell which of the two rectangles was removed and which one
    // stayed.
    ASSERT_EQ(before[0]["name"], before[1]["name"]);

    QStringList offered;
    context_menu(g, "Retirer du groupe", &offered);
    EXPECT_TRUE(offered.isEmpty()) << "no menu on a group row";
    EXPECT_EQ(dialogs.menus_shown, 0);

    groups->setCurrentItem(g->child(0));
    context_menu(g->child(0), "", &offered);
    EXPECT_EQ(offered, QStringList{"Retirer du groupe"});
    EXPECT_EQ(g->childCount(), 2) << "dismissed";

    // The row about to be removed is the current one. Current then moves to g without a signal,
    // since the group in view is the same before and after.
    QSignalSpy current_changes(groups, &QTreeWidget::currentItemChanged);
    context_menu(g->child(0), "Retirer du groupe");
    EXPECT_EQ(status(), "Removed: Custom Shape (rect)");
    ASSERT_EQ(g->childCount(), 1);
    EXPECT_EQ(tree_item_record(g->child(0))["id"], before[1]["id"]) << "the other one stays";
    EXPECT_EQ(layers_of(g), Json::array({before[1]}));
    EXPECT_EQ(current_changes.count(), 0) << "the current row stays in its group";
    EXPECT_EQ(groups->currentItem(), g);
    EXPECT_EQ(product_groups()[0]["layers"], before) << "not yet in the product";
    EXPECT_TRUE(generate_enabled());

    answer = "Cadre";
    md->btn_rename_group->click();
    // The first question was the one that created Frame, so the rename is at index 1.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Renommer le groupe");
    EXPECT_EQ(asked[1].label, "Nouveau nom du groupe :");
    EXPECT_EQ(asked[1].initial, "Frame");
    EXPECT_EQ(status(), "Group renamed to Cadre");
    EXPECT_EQ(g->text(0), "Cadre");
    EXPECT_EQ(product_groups()[0], (Json{{"name", "Cadre"}, {"layers", Json::array({before[1]})}}))
        << "the next copy carries the removal";

    context_menu(g->child(0), "Retirer du groupe");
    EXPECT_EQ(g->childCount(), 0);
    EXPECT_FALSE(generate_enabled()) << "the preview's rebuild refreshes the button";
}

TEST_F(GroupPanel, DeletingTheCurrentGroup) {
    QTreeWidgetItem* a = new_group("A");
    QTreeWidgetItem* b = new_group("B");
    QTreeWidgetItem* c = new_group("C");
    select_ink(A::RED_KEY);
    groups->setCurrentItem(b);
    md->btn_add_selection->click();
    groups->setCurrentItem(b->child(0));  // an entry row stands for its group
    InteractiveLabel* construction = md->group_preview_label;
    // The 4 x 4 image is a marker. If the layer is gone or has another size afterwards, the switch
    // to the next group has replaced it. With the signal count at 0, that switch must run without
    // currentItemChanged.
    construction->paint_layer = QImage(4, 4, QImage::Format_ARGB32);
    QSignalSpy current_changes(groups, &QTreeWidget::currentItemChanged);
    const int painted_before = raster_file_count(tmp.path());

    md->btn_del_group->click();
    EXPECT_TRUE(shown("Deleted group: B"));
    EXPECT_EQ(dialogs.dialogs_run, 3) << "the three names only: no confirmation";
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(groups->topLevelItemCount(), 2);
    // The rows were A, B, C. With B gone, C moves up to index 1 and becomes current. Deleting C
    // leaves nothing below it, so A is next.
    EXPECT_EQ(groups->currentItem(), c);
    EXPECT_TRUE(c->isSelected());
    EXPECT_EQ(current_changes.count(), 0) << "the row under destruction reaches no one";
    EXPECT_TRUE(!construction->paint_layer || construction->paint_layer->size() != QSize(4, 4))
        << "the change to C ran";
    EXPECT_EQ(product_groups().size(), 2u);
    EXPECT_EQ(product_groups()[0]["name"], "A");
    EXPECT_EQ(product_groups()[1]["name"], "C");
    // B held the only entry, the red ink, so the two groups that remain leave nothing to generate.
    EXPECT_FALSE(generate_enabled());
    EXPECT_EQ(raster_file_count(tmp.path()), painted_before)
        << "no painted mask stored for the deleted group";

    md->btn_del_group->click();
    EXPECT_EQ(groups->currentItem(), a) << "the last row gives way to the one above";
    md->btn_del_group->click();
    EXPECT_EQ(groups->topLevelItemCount(), 0);
    EXPECT_EQ(groups->currentItem(), nullptr);
    EXPECT_EQ(product_groups(), Json::array());
    md->btn_del_group->click();
    EXPECT_EQ(status(), "Select a group to delete first.");
    md->btn_rename_group->click();
    EXPECT_EQ(status(), "Select a group to rename first.");
}

// The button is judged by child rows, not by the layers in a record, so the test makes the two
// disagree and looks at which one counts.
TEST_F(GroupPanel, GenerateFollowsTheEntryRows) {
    EXPECT_FALSE(generate_enabled()) << "after a load without entries";
    QTreeWidgetItem* g = new_group("Gloss");
    EXPECT_FALSE(generate_enabled()) << "a group without entries";
    select_ink(A::BLUE_KEY);
    md->btn_add_selection->click();
    EXPECT_TRUE(generate_enabled());
    // A record entry without a row (a painted mask stored meanwhile) does not count until the
    // tree is rebuilt.
    md->color_list->clearSelection();
    QTreeWidgetItem* bare = new_group("Paint");
    set_tree_item_record(bare, Json{{"name", "Paint"}, {"layers", Json::array({{{"type", "Raster"}}})}});
    // Deleting the item takes it out of the tree without going through the window's own delete, so
    // the button has to be refreshed by hand.
    delete g;
    w->_update_generate_button();
    EXPECT_FALSE(generate_enabled());
    select_ink(A::BLUE_KEY);
    g = new_group("Gloss");
    EXPECT_TRUE(generate_enabled()) << "the selected ink went into the new group";
    EXPECT_TRUE(md->color_list->selectedItems().isEmpty());
    md->btn_add_selection->click();
    EXPECT_EQ(status(), "No layers selected.");
    delete g;
    w->_update_generate_button();
    EXPECT_FALSE(generate_enabled());
    groups->setCurrentItem(bare);
    md->element_tree->find_group_item(A::BLUE_KEY)->setSelected(true);
    md->btn_add_selection->click();
    EXPECT_EQ(bare->childCount(), 2) << "a selected colour group gives all its elements";
    EXPECT_TRUE(generate_enabled());
    // The load may rebuild the rows, so bare is not used after this. The entries come from what
    // the last add stored in the product.
    open_document(*w, artwork);
    EXPECT_TRUE(generate_enabled()) << "after a load with entries";
}

TEST_F(GroupPanel, BulkLoadDefersTheCurrentGroupsPreview) {
    QTreeWidgetItem* g = new_group("Late");
    InteractiveLabel* construction = md->group_preview_label;
    construction->paint_layer = QImage(4, 4, QImage::Format_ARGB32);
    // An empty path still counts as a value in the optional, so the later check can tell whether
    // it was reset.
    construction->selection_path = QPainterPath();
    w->busy().set_bulk_load_in_progress(true);
    // Besides checking the empty case, this step is needed because g is already current: setting
    // it again at once would be no change and no handler would run.
    groups->setCurrentItem(nullptr);
    EXPECT_TRUE(construction->paint_layer) << "no current row: nothing";
    groups->setCurrentItem(g);
    EXPECT_TRUE(!construction->paint_layer || construction->paint_layer->size() != QSize(4, 4))
        << "the old group's paint is dropped";
    EXPECT_FALSE(construction->selection_path);
    // The expectations above do not return on failure, so the flag is put back in any case and the
    // window closes outside a bulk load.
    w->busy().set_bulk_load_in_progress(false);
}

TEST_F(GroupPanel, AGroupDeletedWhileAddingPumpsEvents) {
    QTreeWidgetItem* g = new_group("Gone");
    ASSERT_EQ(groups->currentItem(), g);
    select_ink(A::RED_KEY);
    add_rects(1);
    // Queued before the add: the add's one pump deletes the group and asks for a second add.
    QMetaObject::invokeMethod(
        w.get(), [this] { w->delete_shader_group(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        w.get(), [this] { w->add_selection_to_group(); }, Qt::QueuedConnection);
    // This call starts first. Its pump then runs the delete and, nested inside it, the second add,
    // and only after that does it carry on. The row behind g no longer exists by then, so the
    // checks read the tree, the canvas and the product instead.
    w->add_selection_to_group();
    EXPECT_EQ(groups->topLevelItemCount(), 0);
    EXPECT_EQ(canvas->shapes.size(), 1u) << "nothing moved into a group that went away";
    EXPECT_EQ(product_groups(), Json::array());
}

TEST_F(GroupPanel, LayersOnlyWithoutInksOrElements) {
    QTreeWidgetItem* g = new_group("Cut");
    QTreeWidget* layers = md->layer_tree;
    ASSERT_GT(layers->topLevelItemCount(), 0);
    QTreeWidgetItem* cut = layers->topLevelItem(0);
    const Json layer = tree_item_record(cut);
    cut->setSelected(true);
    select_ink(A::RED_KEY);
    md->btn_add_selection->click();
    ASSERT_EQ(layers_of(g).size(), 1u);
    EXPECT_EQ(layers_of(g)[0]["type"], "Color") << "a selected ink leaves the layers out";

    // The layer row is still selected from the first add, so with the inks cleared it is the only
    // thing left to take.
    md->color_list->clearSelection();
    md->btn_add_selection->click();
    EXPECT_TRUE(shown("Successfully added 1 items to Cut"));
    ASSERT_EQ(layers_of(g).size(), 2u);
    // The expected entry is built with the project's own helper, so the name is also checked
    // against a literal, which would show a mistake made in the helper.
    EXPECT_EQ(layers_of(g)[1], make_layer_entry(layer));
    EXPECT_EQ(layers_of(g)[1]["name"], "BK_CUT");
}
