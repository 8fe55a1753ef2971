/*
 * Opens a small artwork with known rectangles, a text, an image and cut paths, then clicks and
 * drags on the canvas and compares what the element tree, the ink list, the highlight boxes and
 * the status line say. The current source tab decides whether a pick selects elements or inks, so
 * tests switch it before they click. Positions are given as fractions of the page and turned into
 * widget points from the rectangle the image is drawn in, which needs a loaded and fitted picture.
 * The last test calls the same slots with no document loaded and expects no change.
 */
#include "../window_fixture.h"
#include "core/analysis/color_extractor.h"
#include "core/base/digest.h"
#include "core/base/user_paths.h"
#include "support/picking_artwork.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/element_tree.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <set>

using namespace brelvik;
namespace t = brelvik::test;
using A = t::PickingArtwork;

namespace {

// Opens a window with the artwork loaded and keeps pointers to the widgets that a pick changes.
// They belong to the window; the helpers read selections as sets, so row order plays no part in
// comparisons.
class Picking : public t::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        md = w->widgets().mask_designer_page;
        tree = md->element_tree;
        list = md->color_list;
        canvas = md->preview_label;
        w->widgets().main_tabs->setCurrentWidget(md);
        open(t::picking_artwork_pdf());
    }
    // Writes the bytes to a numbered file and loads it: art1.pdf in SetUp, art2.pdf for a second
    // load in a test. The new name keeps a later load from overwriting a file that is still in
    // use.
    void open(const QByteArray& pdf) {
        const QString path = tmp.filePath("art" + QString::number(++opened) + ".pdf");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf);
        // Closed before loading, so that buffered bytes are on disk when the document is read.
        f.close();
        open_document(*w, path);
        ASSERT_TRUE(w->color_extractor());
        ASSERT_TRUE(canvas->has_image());
        // Fits the picture to the canvas so that the fractions used by click() and band() land
        // inside the widget.
        canvas->fit_zoom();
    }
    QString status() const { return w->widgets().status_bar->text(); }
    // Maps page fractions to widget points. If the image is drawn from x = 50 with a width of 400,
    // nx = 0.25 gives 150. The rectangle is read on each call, as zoom and a new picture change
    // it.
    QPointF at(double nx, double ny) const {
        const QRectF r = canvas->_get_final_rect();
        return {r.x() + nx * r.width(), r.y() + ny * r.height()};
    }
    void click(double nx, double ny, Qt::KeyboardModifiers m = Qt::NoModifier) {
        t::mouse_click(canvas, at(nx, ny), Qt::LeftButton, m);
    }
    void click(const Rect& r, Qt::KeyboardModifiers m = Qt::NoModifier) { click(A::nx(r), A::ny(r), m); }
    // Pressed at the lower right corner: the rulers lie over the image's upper left edges.
    void band(double nx1, double ny1, double nx2, double ny2, Qt::KeyboardModifiers m = Qt::NoModifier) {
        t::mouse_drag(canvas, at(nx2, ny2), at(nx1, ny1), 6, Qt::LeftButton, m);
    }
    void ink_mode() { md->source_tabs->setCurrentWidget(list); }

    // The element whose drawing rectangle (or image bounds) is r.
    std::string id_at(const Rect& r) const {
        for (const ElementRecord& e : w->color_extractor()->elements) {
            const Rect b = e.type == "image" ? e.bbox : e.draw_cmd.rect;
            if (e.type != "text" && std::abs(b.x0 - r.x0) < 0.5 && std::abs(b.y0 - r.y0) < 0.5 &&
                std::abs(b.x1 - r.x1) < 0.5 && std::abs(b.y1 - r.y1) < 0.5)
                return e.id;
        }
        return {};
    }
    std::string text_id() const {
        for (const ElementRecord& e : w->color_extractor()->elements)
            if (e.type == "text") return e.id;
        return {};
    }
    // Requires the image element to exist, since the result of the lookup is used without a check.
    std::string image_key() const {
        return w->color_extractor()->get_element_by_id(id_at(A::IMAGE))->color_key;
    }
    // Group rows have no element id and are left out, so the set holds elements only, even when a
    // group row is selected.
    std::set<std::string> tree_selection() const {
        std::set<std::string> ids;
        for (QTreeWidgetItem* item : tree->selectedItems())
            if (!ElementTreeWidget::item_element_id(item).isEmpty())
                ids.insert(ElementTreeWidget::item_element_id(item).toStdString());
        return ids;
    }
    // Reads the key stored with the row and not its text, which also carries an item count.
    std::set<std::string> ink_selection() const {
        std::set<std::string> keys;
        for (QListWidgetItem* item : list->selectedItems())
            keys.insert(item->data(Qt::UserRole).toString().toStdString());
        return keys;
    }
    QListWidgetItem* ink(const std::string& key) const {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString().toStdString() == key) return list->item(i);
        return nullptr;
    }
    // Divides by the page size to get the 0 to 1 boxes that the canvas uses for its highlights.
    static NormBox norm(const Rect& r) {
        return {r.x0 / A::WIDTH, r.y0 / A::HEIGHT, r.x1 / A::WIDTH, r.y1 / A::HEIGHT};
    }
    static void expect_box(const NormBox& got, const NormBox& want) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    }

    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
    ElementTreeWidget* tree = nullptr;
    QListWidget* list = nullptr;
    InteractiveLabel* canvas = nullptr;
    int opened = 0;
};

}  // namespace

TEST_F(Picking, LoadFillsTheTreeInInkOrder) {
    const auto colors = w->color_extractor()->get_colors();
    // Fatal, so that the loop below does not ask for rows that are not there.
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(tree->topLevelItem(static_cast<int>(i))->text(0).toStdString(), colors[i].first);
    QTreeWidgetItem* cut = tree->find_group_item("BK_CUT");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text(1), "2 cut paths (reference)");
    // Cut paths appear as one line with a count and have no rows of their own to pick.
    EXPECT_EQ(cut->childCount(), 0);
    EXPECT_EQ(tree->find_group_item(A::RED_KEY)->text(1), "3 items");
    EXPECT_EQ(md->source_tabs->currentWidget(), tree) << "a load picks elements";
    EXPECT_TRUE(md->source_tabs->isHidden()) << "with ADVANCED closed";
}

// The steps form one sequence: each starts from the selection the one before it left, so they
// cannot be reordered or run alone. Ctrl toggles one element, Shift takes a whole colour, and a
// miss clears the selection only without a modifier.
TEST_F(Picking, ElementClicks) {
    const std::string red0 = id_at(A::RED[0]), red1 = id_at(A::RED[1]), red2 = id_at(A::RED[2]);
    const std::string blue_small = id_at(A::BLUE_SMALL), blue_large = id_at(A::BLUE_LARGE);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::set<std::string> selected;
        QString status;
    };
    const std::vector<Step> steps = {
        {"click", [&] { click(A::RED[1]); }, {red1}, "Selected 1 elements"},
        {"Ctrl adds", [&] { click(A::RED[0], Qt::ControlModifier); }, {red0, red1}, "Selected 2 elements"},
        {"Ctrl toggles off", [&] { click(A::RED[1], Qt::ControlModifier); }, {red0}, "Selected 1 elements"},
        {"Shift takes the whole colour",
         [&] { click(A::BLUE_SMALL, Qt::ShiftModifier); },
         {blue_small, blue_large},
         "Selected 2 elements"},
        {"Ctrl+Shift adds a colour",
         [&] { click(A::RED[2], Qt::ControlModifier | Qt::ShiftModifier); },
         {blue_small, blue_large, red0, red1, red2},
         "Selected 5 elements"},
        {"miss with Ctrl",
         [&] { click(A::EMPTY_NX, A::EMPTY_NY, Qt::ControlModifier); },
         {blue_small, blue_large, red0, red1, red2},
         "Selected 5 elements"},
        {"miss with Shift",
         [&] { click(A::EMPTY_NX, A::EMPTY_NY, Qt::ShiftModifier); },
         {blue_small, blue_large, red0, red1, red2},
         "Selected 5 elements"},
        {"miss", [&] { click(A::EMPTY_NX, A::EMPTY_NY); }, {}, "No element found at cursor."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(tree_selection(), s.selected);
        EXPECT_EQ(status(), s.status);
        // One box is drawn for each selected element, so the counts must agree after misses too.
        EXPECT_EQ(canvas->highlights.size(), s.selected.size());
    }
    click(A::RED[1]);
    ASSERT_EQ(canvas->highlights.size(), 1u);
    expect_box(canvas->highlights[0], norm(A::RED[1]));
    EXPECT_TRUE(tree->find_group_item(A::RED_KEY)->isExpanded()) << "scrolled to the picked row";
}

TEST_F(Picking, ANewLoadLeavesNoBoxesOfTheOldRows) {
    click(A::RED[1]);
    ASSERT_EQ(canvas->highlights.size(), 1u);
    open(t::picking_artwork_pdf());
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_TRUE(canvas->highlights.empty());
}

TEST_F(Picking, HighlightsOfCheckedRowsAndGroups) {
    QTreeWidgetItem* blue = tree->find_group_item(A::BLUE_KEY);
    // Checks the first red row without selecting it; the blue group selected next adds its two
    // elements, which makes 1 + 2 = 3.
    tree->find_group_item(A::RED_KEY)->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(status(), "Selected 1 elements") << "a check box counts";
    blue->setSelected(true);
    EXPECT_EQ(status(), "Selected 3 elements");
    ASSERT_EQ(canvas->highlights.size(), 3u);
    expect_box(canvas->highlights[0], norm(A::RED[0]));
    expect_box(canvas->highlights[2], norm(A::BLUE_LARGE));
    // Ink mode leaves the element boxes to the ink list.
    ink_mode();
    // The tree's selection changes here, yet the three boxes stay, which shows that the tree no
    // longer drives the canvas.
    tree->clearSelection();
    EXPECT_EQ(canvas->highlights.size(), 3u);
}

TEST_F(Picking, InkClicks) {
    ink_mode();
    click(A::RED[0]);
    EXPECT_EQ(ink_selection(), std::set<std::string>{A::RED_KEY});
    EXPECT_EQ(status(), QString("Picked Ink: ") + A::RED_KEY);
    // Picking one red rectangle in ink mode highlights the three elements printed in that ink.
    EXPECT_EQ(canvas->highlights.size(), 3u);
    expect_box(canvas->highlights[1], norm(A::RED[1]));

    // Differs from element mode, where Ctrl on a selected element takes it off.
    click(A::RED[0], Qt::ControlModifier);
    EXPECT_EQ(ink_selection(), std::set<std::string>{A::RED_KEY}) << "Ctrl on a selected ink keeps it";
    click(A::BLUE_LARGE, Qt::ControlModifier);
    EXPECT_EQ(ink_selection(), (std::set<std::string>{A::RED_KEY, A::BLUE_KEY}));
    // Three red boxes and two blue ones.
    EXPECT_EQ(canvas->highlights.size(), 5u);
    // Aims a little to the right of and above the text's origin, so the point falls on the letters
    // and not on their corner.
    click(A::TEXT_ORIGIN.x / A::WIDTH + 0.02, (A::TEXT_ORIGIN.y - 4) / A::HEIGHT);
    EXPECT_EQ(ink_selection(), std::set<std::string>{A::TEXT_KEY});

    click(A::EMPTY_NX, A::EMPTY_NY, Qt::ShiftModifier);
    EXPECT_EQ(status(), "No color found at cursor.");
    EXPECT_EQ(ink_selection(), std::set<std::string>{A::TEXT_KEY}) << "Shift keeps the selection";
    EXPECT_EQ(canvas->highlights.size(), 1u);
    click(A::EMPTY_NX, A::EMPTY_NY);
    EXPECT_EQ(status(), "No color found at cursor.");
    EXPECT_TRUE(ink_selection().empty());
    EXPECT_TRUE(canvas->highlights.empty());
    EXPECT_TRUE(tree->selectedItems().isEmpty()) << "ink mode leaves the tree alone";
}

TEST_F(Picking, BandsFilterBackgroundsFramesAndImages) {
    const std::set<std::string> page_wide = {id_at(A::RED[0]),     id_at(A::RED[1]),     id_at(A::RED[2]),
                                             id_at(A::BLUE_SMALL), id_at(A::BLUE_LARGE), text_id()};
    // Starts just inside the page edges. The six elements are three red, two blue and one text.
    band(0.001, 0.001, 0.999, 0.999);
    EXPECT_EQ(tree_selection(), page_wide) << "no background, no image";
    EXPECT_EQ(status(), "Selected 6 elements");
    EXPECT_TRUE(tree->find_group_item(A::RED_KEY)->isExpanded());
    EXPECT_FALSE(tree->find_group_item(A::BACKGROUND_KEY)->isExpanded());

    // Ctrl takes off what a band meets; Shift adds.
    band(0.02, 0.02, 0.5, 0.2, Qt::ControlModifier);
    EXPECT_EQ(tree_selection(),
              (std::set<std::string>{id_at(A::BLUE_SMALL), id_at(A::BLUE_LARGE), text_id()}));
    // Reaches the first red rectangle alone, so the three elements left become four.
    band(0.02, 0.02, 0.17, 0.2, Qt::ShiftModifier);
    EXPECT_EQ(tree_selection().count(id_at(A::RED[0])), 1u);
    EXPECT_EQ(tree_selection().size(), 4u);

    // A small band on the large blue rectangle's corner: it is over ten times larger than the
    // band, the background over half the page.
    band(0.49, 0.32, 0.53, 0.36);
    EXPECT_TRUE(tree_selection().empty());
    EXPECT_TRUE(canvas->highlights.empty());

    ink_mode();
    // Unlike the element band, an ink band also takes the cut paths and the image; the background
    // still stays out.
    band(0.001, 0.001, 0.999, 0.999);
    EXPECT_EQ(ink_selection(),
              (std::set<std::string>{A::RED_KEY, A::BLUE_KEY, A::TEXT_KEY, "BK_CUT", image_key()}));
    band(0.001, 0.001, 0.999, 0.999, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ink_selection().empty()) << "Ctrl with Shift removes";
    EXPECT_TRUE(canvas->highlights.empty());
}

// The 5000 paths share one ink. The box that takes the count past 3000 is still added before the
// loop stops, which gives 3001.
TEST_F(Picking, InkHighlightsStopOneBoxAfterThreeThousand) {
    open(t::many_paths_pdf(5000));
    ink_mode();
    ASSERT_EQ(list->count(), 1);
    list->item(0)->setSelected(true);
    EXPECT_EQ(canvas->highlights.size(), 3001u);
}

TEST_F(Picking, AnInkMaskIsRenderedOnce) {
    ink_mode();
    w->widgets().main_tabs->setCurrentWidget(md);
    md->_advanced_group->setChecked(true);
    QListWidgetItem* red = ink(A::RED_KEY);
    ASSERT_TRUE(red);
    // Builds the same name the window uses for its stored preview: the MD5 of the ink key, which
    // holds characters unfit for a file name.
    const QString file = QDir(private_temp_dir("Brelvik_Preview"))
                             .filePath("color_" + md5_hex(QByteArray(A::RED_KEY)) + ".png");
    // A file left by an earlier run would be shown as it is, so it is removed to make sure that
    // this click renders one.
    QFile::remove(file);
    // The click needs the row's rectangle to lie inside the viewport.
    list->scrollToItem(red);
    t::mouse_click(list->viewport(), list->visualItemRect(red).center());
    EXPECT_EQ(status(), QString("Showing ") + A::RED_KEY);
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(canvas->pixmap().size(), QImage(file).size());
    // 400 points at 150 dpi are 400 * 150 / 72 = 833 pixels, with one pixel allowed for rounding.
    EXPECT_NEAR(QImage(file).width(), 400 * 150 / 72, 1) << "at 150 dpi";

    // The second click shows the file as it is: a stand-in written there is what appears.
    QImage stand_in(3, 2, QImage::Format_ARGB32);
    stand_in.fill(Qt::red);
    ASSERT_TRUE(stand_in.save(file));
    t::mouse_click(list->viewport(), list->visualItemRect(red).center());
    EXPECT_EQ(canvas->pixmap().size(), QSize(3, 2));
    EXPECT_EQ(status(), QString("Showing ") + A::RED_KEY);

    // Failures keep the picture and say so instead of staying on "Rendering".
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    broken.close();
    w->on_color_selected(red);
    EXPECT_EQ(status(), "Error rendering color: cannot read " + file);
    // An item on the stack that belongs to no list, with a key that no element in the artwork has,
    // so there is nothing to render for it.
    QListWidgetItem unknown("Fill (0.50,0.50,0.50) (1 items)");
    unknown.setData(Qt::UserRole, "Fill (0.50,0.50,0.50)");
    w->on_color_selected(&unknown);
    EXPECT_TRUE(status().startsWith("Error rendering color: ")) << status().toStdString();
    EXPECT_EQ(canvas->pixmap().size(), QSize(3, 2));
}

namespace {
class PickingWithoutDocument : public t::WindowFixture {};
}  // namespace

// Calls the slots directly, since there is no picture to click on. Each must return quietly with
// no document loaded, leaving the status text and the highlights as they were.
TEST_F(PickingWithoutDocument, EverySlotIsInert) {
    auto w = open_window();
    MaskDesignerPage* md = w->widgets().mask_designer_page;
    const QString before = w->widgets().status_bar->text();
    w->on_preview_clicked(0.5, 0.5, false, false);
    w->on_marquee_select(0, 0, 1, 1, false, true);
    w->sync_preview_highlights();
    w->sync_element_highlights();
    w->select_color_group_elements("Fill (1.00,0.00,0.00)");
    QListWidgetItem item("Fill (1.00,0.00,0.00) (1 items)");
    item.setData(Qt::UserRole, "Fill (1.00,0.00,0.00)");
    w->on_color_selected(&item);
    // Switches to the ink list so that the second click takes the ink path; the first one went
    // through element mode.
    md->source_tabs->setCurrentIndex(1);
    w->on_preview_clicked(0.5, 0.5, false, false);
    EXPECT_EQ(w->widgets().status_bar->text(), before);
    EXPECT_TRUE(md->preview_label->highlights.empty());
}
