/*
 * Opens a small generated PDF through a colour extractor and checks how the tree lists it: one
 * top-level row for a colour, one child row for an element painted with it. The fixture fills the
 * tree before a test body starts, and the tests then compare rows with the extractor's own data.
 * Child row n stands for position n in a colour's item list, and that entry is an index into the
 * extractor's elements. Later tests change check marks, selection and the rows themselves, and
 * read the outcome back as element ids or as pixels.
 */
#include "ui/mask_designer/element_tree.h"
#include "core/analysis/color_extractor.h"
#include "core/pdf/pdf_document.h"
#include "support/picking_artwork.h"
#include "support/ui/ui_input.h"

#include <QSignalSpy>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>

using namespace brelvik;
namespace t = brelvik::test;
using A = t::PickingArtwork;

namespace {

class ElementTree : public ::testing::Test {
protected:
    void SetUp() override {
        colours =
            std::make_unique<ColorExtractor>(PdfDocument::open_bytes(t::picking_artwork_pdf(), "art.pdf"));
        tree.populate_from_extractor(colours.get());
    }
    QTreeWidgetItem* group(const char* key) const { return tree.find_group_item(key); }
    // The key holds an object number that the PDF decides, so it is found by its fixed beginning
    // instead of being spelled out. The first match in colour order wins.
    std::string image_key() const {
        for (const auto& [key, entry] : colours->get_colors())
            if (key.rfind("Image (xref=", 0) == 0) return key;
        return {};
    }

    // Declared before the tree and so destroyed after it, because the tree is filled through a raw
    // pointer to this object.
    std::unique_ptr<ColorExtractor> colours;
    ElementTreeWidget tree;
};

}  // namespace

TEST_F(ElementTree, GroupsInColourOrderWithCountsAndLabels) {
    EXPECT_EQ(tree.columnCount(), 3);
    EXPECT_EQ(tree.headerItem()->text(0), "Element");
    EXPECT_EQ(tree.headerItem()->text(1), "Type");
    EXPECT_EQ(tree.headerItem()->text(2), "ID");
    EXPECT_EQ(tree.columnWidth(0), 200);
    EXPECT_EQ(tree.indentation(), 20);
    EXPECT_EQ(tree.selectionMode(), QAbstractItemView::ExtendedSelection);

    const auto colors = colours->get_colors();
    // Stops the test on a mismatch, since the loop below uses the tree's row number to index
    // colors.
    ASSERT_EQ(tree.topLevelItemCount(), static_cast<int>(colors.size()));
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = tree.topLevelItem(i);
        const QString key = QString::fromStdString(colors[i].first);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(g->text(0), key);
        EXPECT_TRUE(ElementTreeWidget::is_color_group(g));
        EXPECT_FALSE(g->isExpanded());
        EXPECT_FALSE(g->flags() & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(g->data(0, Qt::CheckStateRole).isValid()) << "no check box";
        // The reference colour shows its count but has no child rows, and it can be neither
        // selected nor checked.
        if (key == "BK_CUT") {
            EXPECT_EQ(g->text(1), QString::number(colors[i].second->count) + " cut paths (reference)");
            EXPECT_EQ(g->foreground(0).color(), QColor("#FF0000"));
            EXPECT_FALSE(g->flags() & Qt::ItemIsSelectable);
            EXPECT_EQ(g->childCount(), 0);
            // The row needs a place on screen before its rectangle can be clicked, so the tree
            // gets a size and is shown first.
            tree.resize(500, 400);
            tree.show();
            t::mouse_click(tree.viewport(), tree.visualItemRect(g).center());
            EXPECT_FALSE(g->isSelected()) << "a click does not select the reference row";
            EXPECT_TRUE(tree.selectedItems().isEmpty());
        } else {
            EXPECT_EQ(g->text(1), QString::number(colors[i].second->count) + " items");
            EXPECT_EQ(g->foreground(0).color(), QColor("#00A3FF"));
            EXPECT_EQ(g->childCount(), colors[i].second->count);
        }
    }
    EXPECT_EQ(tree.topLevelItem(0)->text(0), A::RED_KEY) << "largest count first";

    // Child rows: label, type, id; checkable and unchecked.
    struct Row {
        std::string key;
        int index;
        QString label, type;
    };
    // The index counts from 0 and the label from 1, so index 2 reads "Path #3". Text rows show the
    // first 20 characters in quotes, which cuts the sample after "sampl"; text and image rows
    // carry no number.
    const std::vector<Row> rows = {
        {A::RED_KEY, 0, "Path #1 (40x30)", "Path"},
        {A::RED_KEY, 2, "Path #3 (40x30)", "Path"},
        {A::BLUE_KEY, 1, "Path #2 (180x110)", "Path"},
        {A::BACKGROUND_KEY, 0, "Path #1 (400x225)", "Path"},
        {A::TEXT_KEY, 0, QString::fromUtf8("Text: \"Quorvane label sampl\""), "Text"},
        {image_key(), 0, "Image (60x40)", "Image"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        QTreeWidgetItem* g = group(r.key.c_str());
        ASSERT_TRUE(g);
        QTreeWidgetItem* child = g->child(r.index);
        ASSERT_TRUE(child);
        // The same index picks the child row and the record behind it: items[index] gives the
        // position in elements. This holds only while rows are added in item order.
        const ColorEntry* entry = colours->colors.find(r.key);
        const ElementRecord& record = colours->elements[entry->items[r.index]];
        EXPECT_EQ(child->text(0), r.label);
        EXPECT_EQ(child->text(1), r.type);
        EXPECT_EQ(child->text(2), QString::fromStdString(record.id));
        EXPECT_EQ(ElementTreeWidget::item_color_key(child), QString::fromStdString(r.key));
        EXPECT_EQ(child->checkState(0), Qt::Unchecked);
        EXPECT_TRUE(child->flags() & Qt::ItemIsUserCheckable);
        EXPECT_TRUE(child->flags() & Qt::ItemIsSelectable);
        // Getting the very same row back shows that the id leads to one place in the tree.
        EXPECT_EQ(tree.find_element_item(QString::fromStdString(record.id)), child);
    }
}

// The label is made from a record and a number alone, so these cases need neither a PDF nor a
// filled tree.
TEST(ElementTreeLabels, OtherKindsAndOddSizes) {
    ElementRecord r;
    r.type = "shading";
    EXPECT_EQ(ElementTreeWidget::element_label(r, 4), "Element #4");
    r.type = "path";
    r.draw_cmd.rect = {0, 0, 10.9, -3.7};  // truncated toward zero, as int() does
    EXPECT_EQ(ElementTreeWidget::element_label(r, 1), "Path #1 (10x-3)");
    // Converting infinity to int is undefined in C++, so a size that is not finite has to be
    // caught before the cast. It prints as 0, while the finite height still prints as 2.
    r.draw_cmd.rect = {0, 0, std::numeric_limits<double>::infinity(), 2};
    EXPECT_EQ(ElementTreeWidget::element_label(r, 1), "Path #1 (0x2)");
    r.type = "text";
    // The limit counts whole characters: the emoji is one, so 19 of the 25 letters follow.
    // Counting UTF-8 bytes would leave 16 letters and counting QString's UTF-16 units 18, and a
    // cut inside the pair would break the character.
    r.span.text = "\xF0\x9F\x98\x80" + std::string(25, 'a');  // a character outside the BMP first
    EXPECT_EQ(ElementTreeWidget::element_label(r, 1),
              QString::fromUtf8("Text: \"\xF0\x9F\x98\x80") + QString(19, 'a') + "\"");
}

// An element counts as chosen when its row is checked, its row is selected or its group is
// selected. The result is the union of the three, without duplicates, from top to bottom of the
// tree.
TEST_F(ElementTree, SelectedIdsOnceInTreeOrder) {
    QTreeWidgetItem* red = group(A::RED_KEY);
    QTreeWidgetItem* blue = group(A::BLUE_KEY);
    ASSERT_TRUE(red && blue);
    EXPECT_TRUE(tree.get_selected_element_ids().empty());

    // A receiver of the tree's changes, as the window is, reads the new check state.
    std::vector<size_t> seen;
    // The lambda runs inside setCheckState, so the answer must already include the change being
    // announced: 1 after checking, 0 after unchecking.
    const auto seen_connection = QObject::connect(
        &tree, &QTreeWidget::itemChanged, [&] { seen.push_back(tree.get_selected_element_ids().size()); });
    red->child(0)->setCheckState(0, Qt::Checked);
    red->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(seen, (std::vector<size_t>{1, 0}));
    QObject::disconnect(seen_connection);
    {
        // No itemChanged goes out while this blocker lives, so a record of checked rows kept only
        // through that signal would miss this one.
        const QSignalBlocker quiet(&tree);
        red->child(0)->setCheckState(0, Qt::Checked);
    }
    EXPECT_EQ(tree.get_selected_element_ids().size(), 1u) << "also while the tree is quiet";
    red->child(0)->setCheckState(0, Qt::Unchecked);

    // A checked row, a selected row, a selected group that holds both of them, and a row of
    // another group that is checked and selected.
    red->child(1)->setCheckState(0, Qt::Checked);
    red->child(2)->setSelected(true);
    red->setSelected(true);
    blue->child(1)->setSelected(true);
    blue->child(1)->setCheckState(0, Qt::Checked);
    const auto id = [](QTreeWidgetItem* row) {
        return ElementTreeWidget::item_element_id(row).toStdString();
    };
    // Row 0 is neither checked nor selected and comes in through its group alone. Rows 1 and 2
    // qualify twice, as does the blue row, yet each id appears once.
    const std::vector<std::string> want = {id(red->child(0)), id(red->child(1)), id(red->child(2)),
                                           id(blue->child(1))};
    EXPECT_EQ(tree.get_selected_element_ids(), want);
    EXPECT_FALSE(red->child(0)->isSelected()) << "a selected group does not select its rows";

    red->setSelected(false);
    EXPECT_EQ(tree.get_selected_element_ids(),
              (std::vector<std::string>{id(red->child(1)), id(red->child(2)), id(blue->child(1))}));

    // Rows that leave the tree leave the selection, check marks included; rows that come back
    // bring theirs.
    tree.clearSelection();
    // takeTopLevelItem passes ownership to the caller. The rows keep their check marks while they
    // are outside the tree, but must not be reported.
    QTreeWidgetItem* taken = tree.takeTopLevelItem(tree.indexOfTopLevelItem(red));
    EXPECT_EQ(tree.get_selected_element_ids(), std::vector<std::string>{id(blue->child(1))});
    // A detached row has no tree to send a signal, so this mark can only be noticed when the group
    // is added again.
    taken->child(0)->setCheckState(0, Qt::Checked);
    // The group is appended at the end, which is why the blue id now comes first. Row 2 is missing
    // because it was only selected, and that was cleared.
    tree.addTopLevelItem(taken);
    EXPECT_EQ(tree.get_selected_element_ids(),
              (std::vector<std::string>{id(blue->child(1)), id(red->child(0)), id(red->child(1))}));
    delete tree.takeTopLevelItem(tree.indexOfTopLevelItem(red));
    blue->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(tree.get_selected_element_ids().empty());
}

// A listener should run once for a whole batch, even when the rows lie in two groups and are not
// given in tree order.
TEST_F(ElementTree, ManyRowsSelectInOneChange) {
    QTreeWidgetItem* red = group(A::RED_KEY);
    QTreeWidgetItem* blue = group(A::BLUE_KEY);
    QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
    std::vector<QTreeWidgetItem*> rows = {red->child(0), red->child(1), blue->child(1), red->child(2)};
    rows.push_back(group("BK_CUT"));  // not selectable: left alone
    tree.set_items_selected(rows, true);
    EXPECT_EQ(changes.count(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(rows[i]->isSelected()) << i;
    // Guards against selecting a continuous span: this row was not in the list and must stay out
    // even if its neighbours were.
    EXPECT_FALSE(blue->child(0)->isSelected());
    tree.set_items_selected({red->child(1)}, false);
    EXPECT_FALSE(red->child(1)->isSelected());
    EXPECT_TRUE(red->child(0)->isSelected());
    // Four rows were selected and one was taken back, which leaves three.
    EXPECT_EQ(tree.get_selected_element_ids().size(), 3u);
}

TEST_F(ElementTree, RebuildRestoresSignalsSortingAndRepainting) {
    QSignalSpy changed(&tree, &QTreeWidget::itemChanged);
    tree.setSortingEnabled(true);
    tree.populate_from_extractor(colours.get());
    EXPECT_TRUE(tree.isSortingEnabled());
    EXPECT_FALSE(tree.signalsBlocked());
    EXPECT_TRUE(tree.updatesEnabled());
    EXPECT_EQ(changed.count(), 0) << "the rows are built with the signals off";
    tree.setSortingEnabled(false);

    // Rows that others take out are never looked up again.
    const QString id = ElementTreeWidget::item_element_id(group(A::RED_KEY)->child(0));
    // Deleting the group also deletes its child rows, so a remembered pointer to either would
    // dangle. Both lookups must answer null; the id was copied out beforehand.
    delete tree.takeTopLevelItem(tree.indexOfTopLevelItem(group(A::RED_KEY)));
    EXPECT_EQ(tree.find_element_item(id), nullptr);
    EXPECT_EQ(tree.find_group_item(A::RED_KEY), nullptr);
    // This empties the tree without going through populate_from_extractor, and the lookups have to
    // notice that too.
    tree.clear();
    EXPECT_EQ(tree.find_group_item(A::BLUE_KEY), nullptr);

    // A null extractor is valid input and gives an empty tree.
    tree.populate_from_extractor(nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    changed.clear();
    tree.setUpdatesEnabled(false);  // a caller's frozen tree stays frozen
    tree.populate_from_extractor(colours.get());
    EXPECT_FALSE(tree.updatesEnabled());
    EXPECT_GT(tree.topLevelItemCount(), 0);
}

namespace {

// Pixels of the row's text close to a colour.
int pixels_near(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Closeness is the sum of the three channel differences. Against #00A3FF, which is (0,
            // 163, 255), a pixel of (10, 150, 240) scores 10 + 13 + 15 = 38 and counts at the
            // default tolerance of 40.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance)
                ++n;
        }
    return n;
}

}  // namespace

TEST_F(ElementTree, DrawsGroupsBlueTheReferenceRedAndRowsLight) {
    // The height leaves room for the background sample taken 200 pixels below an element row,
    // which has to lie inside the image.
    tree.resize(500, 400);
    tree.show();
    QTreeWidgetItem* red = group(A::RED_KEY);
    // Rows under a collapsed group have no rectangle, so the group is opened before the picture is
    // taken.
    red->setExpanded(true);
    const QImage shot = t::grab_widget(tree.viewport()).convertToFormat(QImage::Format_RGB32);
    const QRect group_row = tree.visualItemRect(red);
    const QRect cut_row = tree.visualItemRect(group("BK_CUT"));
    const QRect element_row = tree.visualItemRect(red->child(0));
    EXPECT_GT(pixels_near(shot, group_row, QColor("#00A3FF")), 20);
    EXPECT_EQ(pixels_near(shot, group_row, QColor("#FF0000")), 0);
    EXPECT_GT(pixels_near(shot, cut_row, QColor("#FF0000")), 20);
    EXPECT_GT(pixels_near(shot, element_row, QColor("#EEEEEE"), 20), 20);
    EXPECT_EQ(pixels_near(shot, element_row, QColor("#00A3FF")), 0);
    // The sample is 10 by 10 pixels, so 100 means that every one of them has the background
    // colour.
    EXPECT_EQ(pixels_near(shot, QRect(0, element_row.bottom() + 200, 10, 10), QColor("#1a1a1a"), 6), 100)
        << "the tree's background";
}
