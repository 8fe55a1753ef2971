/*
 * Checks the mask designer page by building it alone for layout and styling, and inside a full
 * application window for tabs, swatches, wheel and keys. The window tests share a fixture that
 * opens a window and borrows its page; a further fixture adds two loaded canvases and puts them
 * into a known undo and selection state before each case. Keyboard tests need an active window and
 * real focus, so they show it first, then send keys to the focused widget and read the effect from
 * shortcut counts or canvas state. The Ctrl+Z and Ctrl+D tables also depend on where the cursor
 * is, and skip when the platform cannot place it.
 */
#include "../window_fixture.h"
#include "support/pdf_builder.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/raster_toolbar.h"
#include "ui/canvas/shape_toolbar.h"
#include "ui/gl/product_thumbnail.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

// Opens one window per test and keeps a shortcut to its mask designer page. The window owns the
// page, so the pointer is good only while the window lives.
class MaskDesigner : public t::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // stop by itself before it opens a window on a half-built fixture.
        if (HasFatalFailure()) return;
        w = open_window();
        md = w->widgets().mask_designer_page;
    }
    // Makes the page the current tab. Checks with isVisible() need this, since a widget on a tab
    // that is not current is never visible, whatever its own state is.
    void show_designer() { w->widgets().main_tabs->setCurrentWidget(md); }

    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
};

}  // namespace

// Builds the page alone, with no application window round it, so the pane sizes come from the page
// and its splitter and not from a surrounding layout.
TEST(MaskDesignerPageLayout, FourPanesThatNeverCollapse) {
    MaskDesignerPage page;
    // The 1750 is the sum of the four widths asked below, 390 + 800 + 280 + 280. With 20 for
    // margins and 3 * 16 for the handles the page is 1818 wide.
    page.resize(20 + 1750 + 3 * 16, 700);
    page.show();
    QSplitter* s = page.splitter;
    // Fatal, because the lines below index the panes and their sizes from 0 to 3 and would read
    // past the end with fewer panes.
    ASSERT_EQ(s->count(), 4);
    EXPECT_EQ(s->widget(0), page.left_wrapper);
    EXPECT_EQ(s->widget(1), page.center_wrapper);
    EXPECT_EQ(s->widget(2), page.right_wrapper);
    EXPECT_EQ(s->widget(3), page.construction_wrapper);
    // Room for the sizes asked, beside the margins and three handles of 8 pixels and their margins:
    // each pane gets about its size, as far as its contents let it.
    const QList<int> asked{390, 800, 280, 280};
    // The tolerance of 25 pixels lets the splitter shift a little width between panes to respect
    // their size hints; the first pane may be anywhere from 365 to 415.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s->sizes()[i], asked[i], 25) << i;
    EXPECT_EQ(s->handleWidth(), 8);
    EXPECT_FALSE(s->childrenCollapsible());
    // Dragging every handle to either end leaves every pane on screen.
    for (int handle = 1; handle < 4; ++handle) {
        for (int pos : {0, 4000}) {
            QMetaObject::invokeMethod(s, "moveSplitter", Q_ARG(int, pos), Q_ARG(int, handle));
            for (int size : s->sizes()) EXPECT_GT(size, 0) << "handle " << handle << " to " << pos;
        }
    }
    EXPECT_GE(page.center_wrapper->width(), 300);
    EXPECT_GE(page.group_list->width(), 200);

    EXPECT_TRUE(page.layer_tree->isHidden());
    EXPECT_EQ(page.layer_tree->parentWidget(), &page) << "created, placed in no pane";
    EXPECT_TRUE(page.layer_tree->isHeaderHidden());
    EXPECT_EQ(page.shape_toolbar->parentWidget(), page.center_wrapper);
    EXPECT_EQ(page.raster_toolbar->parentWidget(), page.construction_wrapper);
    EXPECT_EQ(page.group_preview_label->parentWidget(), page.group_preview_frame);
    EXPECT_EQ(page._3d_preview_container->height(), 148);
    // Offscreen there is no OpenGL: the thumbnail's label stands in, in the thumbnail's place.
    ASSERT_TRUE(page._3d_preview_ogl);
    QWidget* thumbnail = page._3d_preview_ogl->widget();
    EXPECT_EQ(thumbnail->parentWidget(), page._3d_preview_container);
    EXPECT_EQ(thumbnail->size(), QSize(180, 120));
    // When the thumbnail is some other kind of widget the cast gives null and the text check is
    // left out, so the test also runs where a real OpenGL view is made.
    if (auto* label = qobject_cast<QLabel*>(thumbnail)) {
        EXPECT_EQ(label->text(), "No preview");
    }
    EXPECT_EQ(page.color_list->selectionMode(), QAbstractItemView::ExtendedSelection);
}

// Compares the page's fixed texts with tables. Buttons are reached through the page's fields,
// while the plain labels have no field here and are found by their text.
TEST(MaskDesignerPageLayout, TextsTooltipsAndLooks) {
    MaskDesignerPage page;
    struct Case {
        QPushButton* button;
        const char* name;
        const char* text;
        bool checkable;
        const char* tooltip;
        const char* look;  // part of its style sheet
    };
    // Each row gives a button, its object name and what it shows. Style rules elsewhere can select
    // by object name, so a changed name can change the look; "SecondaryBtn" is one that differs
    // from its field's name.
    const Case cases[] = {
        {page.btn_fullscreen, "btn_fullscreen", "⛶ Fullscreen", true, "",
         "background-color: #00A3FF; color: white; border: 1px solid #00A3FF"},
        {page.btn_roi_mode, "btn_roi_mode", "Define ROI", true,
         "Click here, then click and drag over the view to draw a green rectangle defining the crop area to "
         "export. Only the area inside will be generated.",
         ":checked { background-color: #00A3FF; color: white; font-weight: bold; border: 1px solid #00A3FF"},
        {page.btn_multi_roi, "btn_multi_roi", "📦 Box Unwrap Mode", true,
         "Activate Box Unwrap mode to draw multiple magnetic ROIs for packaging faces.",
         ":checked { background-color: #FF8C00; color: white; font-weight: bold; border: 1px solid #FF8C00"},
        {page.btn_save_roi, "btn_save_roi", "Save ROI", false, "Save the current active ROI cropping area.",
         "background-color: #1A3A28; color: #AEE2C2; border: 1px solid #2B5E41"},
        {page.btn_load_roi, "btn_load_roi", "Load ROI", false, "Load a saved ROI cropping area.",
         ":hover { background-color: #5C4327; color: white; border: 1px solid #996F3F"},
        {page.btn_reset_roi, "btn_reset_roi", "Reset ROI", false,
         "Clear the current active ROI cropping area to export the full page bounds.",
         "background-color: #381B1B; color: #E8A8A8; border: 1px solid #602D2D"},
        {page.btn_dup_variant, "btn_dup_variant", "+ Duplicate Default", false, "",
         "background-color: #333; color: white"},
        {page.btn_ren_variant, "btn_ren_variant", "Rename", false, "",
         "background-color: #333; color: white"},
        {page.btn_del_variant, "btn_del_variant", "- Delete", false, "",
         "background-color: #500; color: white"},
        {page.btn_add_selection, "btn_add_selection", "➕ Add Selected to Group →", false, "",
         "background-color: #1A5276; color: #AED6F1; border: 1px solid #2E86C1; font-weight: bold"},
        {page.btn_add_group, "SecondaryBtn", "+ New", false, "", ""},
        {page.btn_rename_group, "btn_rename_group", "Rename", false, "", ""},
        {page.btn_del_group, "btn_del_group", "Delete", false, "",
         "background-color: #8B2020; color: #FFB0B0; border: 1px solid #CC3333"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->objectName(), c.name);
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(c.button->isCheckable(), c.checkable) << c.name;
        EXPECT_FALSE(c.button->isChecked()) << c.name;
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.tooltip)) << c.name;
        // The look is matched as a substring, so a row lists just the part that matters. An empty
        // look is contained in any string and asks nothing of the style sheet.
        EXPECT_TRUE(c.button->styleSheet().contains(QString::fromUtf8(c.look))) << c.name;
    }
    // The empty look in the table cannot tell an unstyled button from a styled one, so the absence
    // of a style sheet of its own is checked here.
    EXPECT_TRUE(page.btn_add_group->styleSheet().isEmpty()) << "the window's secondary look";
    for (QPushButton* b : {page.btn_roi_mode, page.btn_multi_roi, page.btn_save_roi, page.btn_load_roi,
                           page.btn_reset_roi, page.btn_fullscreen})
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor) << b->objectName().toStdString();

    const char* tips[] = {"Black Background", "Dark Gray Background", "Light Background (Checks)"};
    const char* colours[] = {"#000", "#333", "#CCC"};
    // Index i means the same colour in both rows of swatches and in the two arrays above, so
    // reordering one of them breaks the match.
    for (size_t i = 0; i < 3; ++i) {
        // The two rows differ in size only: 22 pixels in the workspace and 18 in the construction
        // pane.
        for (auto [b, side] :
             {std::pair{page.workspace_swatches[i], 22}, std::pair{page.construction_swatches[i], 18}}) {
            EXPECT_EQ(b->toolTip(), tips[i]);
            EXPECT_EQ(b->size(), QSize(side, side));
            EXPECT_TRUE(b->styleSheet().contains(QString("background-color: %1;").arg(colours[i])));
            // A radius of half the side turns the square button into a disc: 22 gives 11px and 18
            // gives 9px.
            EXPECT_TRUE(b->styleSheet().contains(QString("border-radius: %1px").arg(side / 2)));
        }
    }
    // Unlike the button table, the look here is the label's entire style sheet, compared for
    // equality, so an empty look does mean that the label has none.
    struct Label {
        const char* text;
        const char* look;
    };
    const Label labels[] = {
        {"INTERACTIVE WORKSPACE", ""},
        {"Click elements to assign to group", "color: #00A3FF; font-size: 11px;"},
        {"🎯 TARGET 3D PRODUCT / VARIANT:", "font-size: 11px; font-weight: bold; color: #00A3FF;"},
        {"📐 ROI should look like this", "color: #00CC44; font-size: 9px; font-weight: bold;"},
        {"SHADER GROUPS (TEXTURE SETS)",
         "font-size: 11px; font-weight: bold; color: #666; margin-top: 10px;"},
        {"💡 Manage materials in the\nSHADER STUDIO tab", "color: #555; font-size: 10px; margin-top: 6px;"},
        {"MASK CONSTRUCTION", "font-size: 11px; font-weight: bold; color: #00A3FF;"},
    };
    // Texts are collected in the order findChildren returns the labels, so a position in this list
    // is also the position of its label.
    QStringList texts;
    for (const QLabel* l : page.findChildren<QLabel*>()) texts << l->text();
    for (const Label& l : labels) {
        const auto found = std::find_if(texts.begin(), texts.end(),
                                        [&](const QString& s) { return s == QString::fromUtf8(l.text); });
        // Must be fatal: with no match the iterator is the end, and the index taken from it below
        // would lie past the last label.
        ASSERT_NE(found, texts.end()) << l.text;
        // The second search returns the same order because no label is added or removed in
        // between. When two labels share a text, the first one is the one checked.
        const QLabel* label = page.findChildren<QLabel*>()[int(found - texts.begin())];
        EXPECT_EQ(label->styleSheet(), QString::fromUtf8(l.look)) << l.text;
    }
    EXPECT_EQ(page.group_preview_label->text(), "Combined Mask");
    EXPECT_EQ(page.source_tabs->tabText(0), "ELEMENTS");
    EXPECT_EQ(page.source_tabs->tabText(1), "INKS / COLORS");
    EXPECT_EQ(page.source_tabs->widget(0), page.element_tree);
    EXPECT_EQ(page.source_tabs->widget(1), page.color_list);
    EXPECT_TRUE(page.group_list->isHeaderHidden());
    EXPECT_TRUE(
        page.group_preview_frame->styleSheet().contains("border: 2px solid #333; border-radius: 8px"));
    EXPECT_TRUE(page.active_asset_combo->styleSheet().contains("background-color: #1E3A5F"));
}

// Follows the ADVANCED box through closed, loaded, opened and closed again. The arrow in its title
// has to change with the check state, and a load may reset the inner tab but must not open the
// box.
TEST_F(MaskDesigner, AdvancedBoxClosedUntilCheckedAndElementsAfterALoad) {
    EXPECT_FALSE(md->_advanced_group->isChecked());
    EXPECT_TRUE(md->_advanced_group->isCheckable());
    EXPECT_EQ(md->_advanced_group->title(), QString::fromUtf8("▸ ADVANCED"));
    // Uses isHidden(), which reports the widget's own state. The page is not shown as the current
    // tab yet, so isVisible() could be false for that reason alone.
    EXPECT_TRUE(md->source_tabs->isHidden());

    t::PdfBuilder b(144, 72);
    b.fill_rect({10, 10, 40, 40}, {0, 0, 1});
    const QString path = tmp.filePath("label.pdf");
    b.save(path);
    // Moves to the second tab first, so that finding index 0 after the load proves that the load
    // switched back and not that the tab was there all along.
    md->source_tabs->setCurrentIndex(1);
    open_document(*w, path);
    EXPECT_EQ(md->source_tabs->currentIndex(), 0) << "ELEMENTS after a load";
    EXPECT_TRUE(md->source_tabs->isHidden());

    show_designer();
    // From here on the page is the current tab, so isVisible() can become true and shows that the
    // check box reveals the tabs.
    md->_advanced_group->setChecked(true);
    EXPECT_TRUE(md->source_tabs->isVisible());
    EXPECT_EQ(md->source_tabs->currentWidget(), md->element_tree);
    EXPECT_EQ(md->_advanced_group->title(), QString::fromUtf8("▾ ADVANCED  (ELEMENTS / INKS)"));
    md->_advanced_group->setChecked(false);
    EXPECT_TRUE(md->source_tabs->isHidden());
    EXPECT_EQ(md->_advanced_group->title(), QString::fromUtf8("▸ ADVANCED"));
}

// The button hides the three other panes and leaves the window's own state alone. Its text follows
// the toggle, and the second click has to bring the panes and the first text back.
TEST_F(MaskDesigner, FullscreenShowsTheWorkspaceAlone) {
    show_designer();
    md->btn_fullscreen->click();
    EXPECT_TRUE(md->btn_fullscreen->isChecked());
    EXPECT_EQ(md->btn_fullscreen->text(), QString::fromUtf8("🗗 Restaurer"));
    for (QWidget* pane : {md->left_wrapper, md->right_wrapper, md->construction_wrapper})
        EXPECT_TRUE(pane->isHidden());
    EXPECT_TRUE(md->center_wrapper->isVisible());
    // Filling the workspace is done inside the page, so the window must not have gone into the
    // full screen state of the window system.
    EXPECT_FALSE(w->isFullScreen());
    md->btn_fullscreen->click();
    EXPECT_EQ(md->btn_fullscreen->text(), QString::fromUtf8("⛶ Fullscreen"));
    for (QWidget* pane : {md->left_wrapper, md->right_wrapper, md->construction_wrapper})
        EXPECT_TRUE(pane->isVisible());
}

// Clicks the swatches of one row at a time and looks at both canvases, so a swatch wired to the
// wrong canvas shows up as a change on the other.
TEST_F(MaskDesigner, EachSwatchRowColoursItsOwnCanvas) {
    show_designer();
    const QColor start("#222");
    for (size_t i = 0; i < 3; ++i) {
        // Both canvases go back to #222 on each turn. It differs from the swatch colours #000,
        // #333 and #CCC, so a click that does nothing cannot pass by chance.
        md->preview_label->set_bg("#222");
        md->group_preview_label->set_bg("#222");
        const QColor want(MaskDesignerPage::SWATCHES[i].color);
        md->workspace_swatches[i]->click();
        EXPECT_EQ(md->preview_label->bg_color, want);
        EXPECT_EQ(md->group_preview_label->bg_color, start);
        md->construction_swatches[i]->click();
        EXPECT_EQ(md->group_preview_label->bg_color, want);
    }
    // In the loop the workspace already had the wanted colour when the construction swatch was
    // clicked, so a stray change would not show there. Resetting it first makes that direction
    // visible.
    md->preview_label->set_bg("#222");
    md->construction_swatches[2]->click();
    EXPECT_EQ(md->preview_label->bg_color, start);
}

// The same Ctrl and wheel gesture has two meanings: a canvas with a brush callback hands the notch
// to the brush, and one without it zooms.
TEST_F(MaskDesigner, ControlWheelOnMaskConstructionStepsTheBrush) {
    show_designer();
    QPixmap pm(100, 100);
    pm.fill(Qt::gray);
    InteractiveLabel* construction = md->group_preview_label;
    construction->setPixmap(pm);
    md->preview_label->setPixmap(pm);
    // The presence of the callback is what separates the two canvases, so it is checked before the
    // wheel turns.
    ASSERT_TRUE(construction->brush_wheel_step_callback);
    EXPECT_FALSE(md->preview_label->brush_wheel_step_callback);
    const double before = construction->zoom_factor;
    t::wheel_notches(construction, construction->rect().center(), 1, Qt::ControlModifier);
    // Exact equality is wanted on this double, since the value must not have been touched at all.
    EXPECT_EQ(construction->zoom_factor, before) << "the brush, not the zoom";
    t::wheel_notches(md->preview_label, md->preview_label->rect().center(), 1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(md->preview_label->zoom_factor, 1.25);
}

// --- Which keys the window shortcuts take

TEST_F(MaskDesigner, KeysReachFieldsListsAndOtherPages) {
    // Fatal, because Qt gives focus and fires window shortcuts only in an active window; otherwise
    // the zero counts below would prove nothing.
    ASSERT_TRUE(t::show_active(w.get()));
    // A field, a list and a tree of the PROJECT page's kinds, in a box of their own on that page.
    auto* project = new QWidget(w->widgets().project_page->widget());
    // The box joins the page's layout so that it is really shown. Its parent is the page's widget,
    // which deletes it and what it holds along with the window.
    w->widgets().project_page->widget()->layout()->addWidget(project);
    auto* layout = new QVBoxLayout(project);
    auto* name = new QLineEdit(project);
    auto* list = new QListWidget(project);
    list->addItems({"one", "two", "three"});
    auto* tree = new QTreeWidget(project);
    auto* parent_row = new QTreeWidgetItem(tree, QStringList("Products"));
    auto* child_row = new QTreeWidgetItem(parent_row, QStringList("Bottle"));
    // The child row must be on screen to be a current item that Left can leave, so its parent is
    // expanded.
    parent_row->setExpanded(true);
    for (QWidget* widget :
         {static_cast<QWidget*>(name), static_cast<QWidget*>(list), static_cast<QWidget*>(tree)})
        layout->addWidget(widget);
    // And on MASK DESIGNER, where a field and a spin box will sit in the tool bars.
    QLayout* tools = md->shape_toolbar->layout();
    auto* group_name = new QLineEdit(md->shape_toolbar);
    auto* size = new QSpinBox(md->shape_toolbar);
    tools->addWidget(group_name);
    tools->addWidget(size);

    const auto& ui = w->widgets();
    // Each spy counts how often a shortcut fired. A key taken by a shortcut does not reach the
    // focused widget as a key press, so the counts and the widgets' own reactions are checked
    // together.
    QSignalSpy enter(ui.shortcut_enter, &QShortcut::activated);
    QSignalSpy up(ui._sc_up, &QShortcut::activated);
    QSignalSpy down(ui._sc_down, &QShortcut::activated);
    QSignalSpy left(ui._sc_left, &QShortcut::activated);
    QSignalSpy erase(ui.shortcut_mc_erase, &QShortcut::activated);
    QSignalSpy returned(name, &QLineEdit::returnPressed);
    QSignalSpy group_returned(group_name, &QLineEdit::returnPressed);

    w->widgets().main_tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    name->setFocus();
    t::key_click(name, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1) << "Return stays with a PROJECT text field";
    // E is also the eraser's key, so the letter must arrive in the field as text instead of being
    // taken by the window.
    t::type_text(name, "e");
    EXPECT_EQ(name->text(), "e");
    // Starts on the middle row so that Down has a row to move to.
    list->setCurrentRow(1);
    list->setFocus();
    t::key_click(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2) << "Down moves a PROJECT list's selection";
    // Nothing is checked right after this key; the sum of counts further down shows that the
    // eraser shortcut did not fire.
    t::key_click(list, Qt::Key_E);
    tree->setCurrentItem(child_row);
    tree->setFocus();
    // On a row without children, Left moves the current item to its parent, which gives the test a
    // visible change to look for.
    t::key_click(tree, Qt::Key_Left);
    EXPECT_EQ(tree->currentItem(), parent_row) << "Left moves a PROJECT tree's selection";
    // Counts cannot be negative, so a sum of zero means that none of the five shortcuts fired.
    EXPECT_EQ(enter.count() + up.count() + down.count() + left.count() + erase.count(), 0);

    show_designer();
    QCoreApplication::processEvents();
    group_name->setFocus();
    t::key_click(group_name, Qt::Key_Return);
    t::key_click(group_name, Qt::Key_Down);
    EXPECT_EQ(group_returned.count(), 1) << "Return in a field never adds the selection to a group";
    size->setFocus();
    t::key_click(size, Qt::Key_Up);
    // A new QSpinBox starts at 0 with a step of 1, so one Up gives 1.
    EXPECT_EQ(size->value(), 1) << "Up steps a spin box";
    EXPECT_EQ(enter.count() + up.count() + down.count(), 0);

    // The counts of these three shortcuts are still zero here, so a count of 1 below means that
    // the single press on the group list fired it. This also shows that the shortcuts work at all,
    // which the zeros above could not.
    md->group_list->setFocus();
    t::key_click(md->group_list, Qt::Key_Return);
    t::key_click(md->group_list, Qt::Key_Up);
    t::key_click(md->group_list, Qt::Key_E);
    EXPECT_EQ(enter.count(), 1) << "elsewhere Return adds the selection";
    EXPECT_EQ(up.count(), 1) << "and the arrows move the shapes";
    EXPECT_EQ(erase.count(), 1) << "and E picks the eraser";
}

// --- Ctrl+Z and Ctrl+D through the window

namespace {

// Adds an active window and a picture on both canvases, then offers arm() for their state and
// place() for cursor and focus. A case calls arm(), then place(), then sends the key to focused().
class CanvasShortcuts : public MaskDesigner {
protected:
    void SetUp() override {
        MaskDesigner::SetUp();
        // The base SetUp may have failed fatally and left the window null, so nothing below may
        // run then.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(t::show_active(w.get()));
        QPixmap pm(200, 100);
        pm.fill(Qt::gray);
        md->preview_label->setPixmap(pm);
        md->group_preview_label->setPixmap(pm);
    }
    // The workspace can undo one step (back to one shape) and has one shape selected after it;
    // MASK CONSTRUCTION holds a selection and, when asked, one paint undo copy.
    void arm(bool paint_copy, bool shape_selected = true) {
        InteractiveLabel* ws = md->preview_label;
        // Earlier cases leave shapes and undo steps behind; both are emptied so that each case
        // starts from the same state whatever the one before it did.
        ws->shapes.clear();
        ws->_undo_stack.clear();
        ws->shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.2, 0.2));
        // The order matters: the step is stored while there is one shape, and the second is added
        // after it, so a single undo takes the workspace from two shapes to one.
        ws->push_undo();
        ws->shapes.push_back(std::make_unique<RectShape>(0.3, 0.3, 0.4, 0.4));
        ws->shapes.back()->selected = shape_selected;
        InteractiveLabel* mc = md->group_preview_label;
        mc->_paint_undo_stack.clear();
        // Without this copy the stack stays empty, which is how a case asks for nothing to undo in
        // the paint.
        if (paint_copy) mc->_paint_undo_stack.push_back(PaintUndoStep(QSize(2, 2)));
        QPainterPath path;
        path.addRect(0, 0, 10, 10);
        // Set for each case, so an empty selection_path after the key means that this key dropped
        // it.
        mc->selection_path = path;
    }
    enum Where { Construction, Workspace, Neither };
    // The cursor over a canvas, or over the status line; the focus in a canvas, or on the tab bar.
    bool place(Where cursor, Where focus, int tab) {
        w->widgets().main_tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        QWidget* over = cursor == Construction ? static_cast<QWidget*>(md->group_preview_label)
                        : cursor == Workspace  ? static_cast<QWidget*>(md->preview_label)
                                               : static_cast<QWidget*>(w->widgets().status_bar);
        // The offscreen screen is smaller than the window: the window moves so that the spot
        // lies on it.
        const QPoint spot(300, 300);
        // Moves the window by the distance from the widget's centre to the spot. With the centre
        // at (900, 700) the window shifts by (-600, -400) and the centre lands on (300, 300).
        w->move(w->pos() + spot - over->mapToGlobal(over->rect().center()));
        QCoreApplication::processEvents();
        // The centre is mapped again after the move has been processed, since the window system
        // may have placed the window a little differently.
        QCursor::setPos(over->mapToGlobal(over->rect().center()));
        if (focus == Construction) md->group_preview_label->setFocus();
        if (focus == Workspace) md->preview_label->setFocus();
        if (focus == Neither) w->widgets().main_tabs->tabBar()->setFocus();
        // widgetAt gives the innermost widget under the cursor, so the walk goes up through its
        // parents and also accepts a child of the wanted widget.
        for (const QWidget* u = QApplication::widgetAt(QCursor::pos()); u; u = u->parentWidget())
            if (u == over) return true;
        return false;
    }
    // Falls back to the window when no widget has the focus, so the key is still sent to something
    // inside the application.
    QWidget* focused() const { return QApplication::focusWidget() ? QApplication::focusWidget() : w.get(); }
};

}  // namespace

// The rows set out an order of precedence: the canvas under the cursor, then the canvas with the
// focus, then the tab. With neither canvas involved, MASK DESIGNER undoes paint first and the
// workspace when there is no paint step, and PREVIEW PROJECTION undoes the workspace.
TEST_F(CanvasShortcuts, CtrlZTargetByTab) {
    struct Case {
        const char* name;
        Where cursor, focus;
        int tab;
        bool paint_copy;
        bool workspace_undone, paint_undone;
    };
    const Case cases[] = {
        {"cursor over MASK CONSTRUCTION", Construction, Workspace, 1, true, false, true},
        {"cursor over MASK CONSTRUCTION, empty paint undo", Construction, Workspace, 1, false, false, false},
        {"cursor over the workspace", Workspace, Construction, 1, true, true, false},
        {"focus in the workspace", Neither, Workspace, 1, true, true, false},
        {"focus in MASK CONSTRUCTION", Neither, Construction, 1, false, false, false},
        {"no canvas, MASK DESIGNER, paint undo", Neither, Neither, 1, true, false, true},
        {"no canvas, MASK DESIGNER, empty paint undo", Neither, Neither, 1, false, true, false},
        {"no canvas, PREVIEW PROJECTION", Neither, Neither, 2, true, true, false},
    };
    for (const Case& c : cases) {
        arm(c.paint_copy);
        // The skip ends the whole test, so the cases after this one are not run either.
        if (!place(c.cursor, c.focus, c.tab)) GTEST_SKIP() << "the platform places no cursor";
        t::key_click(focused(), Qt::Key_Z, Qt::ControlModifier);
        // arm() leaves two shapes, so exactly one left means that the workspace took the undo.
        EXPECT_EQ(md->preview_label->shapes.size() == 1, c.workspace_undone) << c.name;
        // An empty stack alone says nothing when no copy was put there, so it counts as undone
        // only in the cases that started with one.
        EXPECT_EQ(md->group_preview_label->_paint_undo_stack.empty() && c.paint_copy, c.paint_undone)
            << c.name;
    }
}

// Follows the same precedence as Ctrl+Z for cursor and focus. With no canvas involved, MASK
// DESIGNER deselects shapes if one is selected and otherwise drops the painted selection; on the
// other two tabs in the table the painted selection stays.
TEST_F(CanvasShortcuts, CtrlDTargetByTab) {
    struct Case {
        const char* name;
        Where cursor, focus;
        int tab;
        bool shape_selected;
        bool shapes_deselected, selection_dropped;
    };
    const Case cases[] = {
        {"cursor over MASK CONSTRUCTION", Construction, Workspace, 1, true, false, true},
        {"cursor over the workspace", Workspace, Construction, 1, true, true, false},
        {"focus in MASK CONSTRUCTION", Neither, Construction, 1, true, false, true},
        {"no canvas, shapes selected", Neither, Neither, 1, true, true, false},
        {"no canvas, no shape selected", Neither, Neither, 1, false, false, true},
        {"no canvas, SHADER STUDIO", Neither, Neither, 3, true, false, false},
        {"no canvas, PREVIEW PROJECTION, no shape selected", Neither, Neither, 2, false, false, false},
    };
    for (const Case& c : cases) {
        arm(false, c.shape_selected);
        if (!place(c.cursor, c.focus, c.tab)) GTEST_SKIP() << "the platform places no cursor";
        t::key_click(focused(), Qt::Key_D, Qt::ControlModifier);
        // With no shape selected at the start there is nothing to deselect, so the start state is
        // part of the condition.
        EXPECT_EQ(c.shape_selected && !md->preview_label->any_shape_selected(), c.shapes_deselected)
            << c.name;
        EXPECT_EQ(!md->group_preview_label->selection_path.has_value(), c.selection_dropped) << c.name;
    }
}
