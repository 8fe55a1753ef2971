/*
 * Checks how the undo and deselect shortcuts choose between the two canvases, and how wide the
 * mask compositor works for an export setting. Most routing tests build the context by hand from
 * the fixture's widgets, so neither a real cursor nor keyboard focus is needed; one test shows the
 * window and reads both live. The tables run each case on freshly armed canvases and look at which
 * canvas changed. In the results "group" means the construction canvas and "main" the workspace.
 */
#include "ui/canvas/canvas_shortcuts.h"

#include "ui/canvas/interactive_label.h"

#include <gtest/gtest.h>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace brelvik;

namespace {

// The Mask designer's two canvases on the first of two tabs, beside a list and a text field.
class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        workspace = new InteractiveLabel(page);
        // A child of the canvas and not part of the row, to stand for a widget lying on top of it.
        inside_workspace = new QWidget(workspace);
        construction = new InteractiveLabel(page);
        group_list = new QListWidget(page);
        name_field = new QLineEdit(page);
        for (QWidget* w : {static_cast<QWidget*>(workspace), static_cast<QWidget*>(construction),
                           static_cast<QWidget*>(group_list), static_cast<QWidget*>(name_field)})
            row->addWidget(w);
        other_page = new QWidget;
        // The tab widget takes over both pages, and with them the canvases and fields, so
        // destroying tabs frees them all.
        tabs.addTab(page, "MASK DESIGNER");
        tabs.addTab(other_page, "PREVIEW PROJECTION");
        tabs.resize(900, 400);
        QPixmap pm(200, 100);
        pm.fill(Qt::gray);
        workspace->setPixmap(pm);
        construction->setPixmap(pm);
    }

    // The workspace can undo one step (back to one shape) and has one shape selected after it;
    // MASK CONSTRUCTION holds a selection and, when asked, one paint undo copy.
    void arm(bool paint_copy) {
        // Clears what the previous case left behind, since all cases of a table share the same
        // canvases.
        workspace->shapes.clear();
        workspace->_undo_stack.clear();
        workspace->shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.2, 0.2));
        // Must stay between the two shapes: the undo step then holds one shape, and undoing goes
        // from two shapes back to one.
        workspace->push_undo();
        workspace->shapes.push_back(std::make_unique<RectShape>(0.3, 0.3, 0.4, 0.4));
        workspace->shapes.back()->selected = true;
        construction->_paint_undo_stack.clear();
        if (paint_copy) construction->_paint_undo_stack.push_back(PaintUndoStep(QSize(2, 2)));
        QPainterPath path;
        path.addRect(0, 0, 10, 10);
        construction->selection_path = path;
    }

    // Fills in by hand what CanvasShortcutContext::current() would read from the live application.
    CanvasShortcutContext context(const QWidget* under, const QWidget* focused, bool designer,
                                  bool text = false) {
        CanvasShortcutContext c;
        c.workspace = workspace;
        c.construction = construction;
        c.under_cursor = under;
        c.focused = focused;
        c.mask_designer_current = designer;
        c.text_field_focused = text;
        return c;
    }

    QTabWidget tabs;
    InteractiveLabel* workspace = nullptr;
    InteractiveLabel* construction = nullptr;
    QWidget* inside_workspace = nullptr;
    QListWidget* group_list = nullptr;
    QLineEdit* name_field = nullptr;
    QWidget* other_page = nullptr;
};

}  // namespace

TEST_F(Routing, TargetFromTheCursorThenTheFocus) {
    struct Case {
        const QWidget* under;
        const QWidget* focused;
        std::optional<std::string> target;
    };
    // The first row has the cursor on one canvas and the focus on the other: the cursor wins. An
    // empty target means that neither points at a canvas.
    const Case cases[] = {
        {construction, workspace, "group"},
        {inside_workspace, construction, "main"},  // a widget inside a canvas counts as the canvas
        {nullptr, construction, "group"},
        {group_list, inside_workspace, "main"},  // not over a canvas: the focus decides
        {group_list, group_list, std::nullopt},
        {other_page, nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interactive_canvas_target(c.under, c.focused, construction, workspace), c.target)
            << (c.under ? c.under->metaObject()->className() : "none") << " / "
            << (c.focused ? c.focused->metaObject()->className() : "none");
}

TEST_F(Routing, UndoTable) {
    struct Case {
        const char* name;
        const QWidget* under;
        const QWidget* focused;
        bool designer, paint_copy, text;
        bool workspace_undone, paint_undone;
    };
    // With a target, just that canvas is asked, so "group" with an empty paint undo does nothing
    // even though the workspace could undo. Without one, MASK DESIGNER takes the paint copy first
    // and falls back to the workspace, while another page goes to the workspace and leaves the
    // paint copy alone. A focused text field blocks both.
    const Case cases[] = {
        {"group", construction, nullptr, true, true, false, false, true},
        {"group with an empty paint undo", construction, workspace, true, false, false, false, false},
        {"group on another tab", nullptr, construction, false, true, false, false, true},
        {"main", nullptr, workspace, true, true, false, true, false},
        {"none on MASK DESIGNER, paint undo", group_list, group_list, true, true, false, false, true},
        {"none on MASK DESIGNER, empty paint undo", group_list, nullptr, true, false, false, true, false},
        {"none on PREVIEW PROJECTION", other_page, nullptr, false, true, false, true, false},
        {"a text field has the keys", workspace, name_field, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        arm(c.paint_copy);
        undo_shortcut(context(c.under, c.focused, c.designer, c.text));
        // arm() leaves two shapes, so a single one means that the workspace was undone.
        EXPECT_EQ(workspace->shapes.size() == 1, c.workspace_undone) << c.name;
        // The stack is also empty when no copy was put there, so it counts as an undo just for the
        // cases that had one.
        EXPECT_EQ(construction->_paint_undo_stack.empty() && c.paint_copy, c.paint_undone) << c.name;
    }
}

TEST_F(Routing, DeselectTable) {
    struct Case {
        const char* name;
        const QWidget* under;
        const QWidget* focused;
        bool designer, shapes_selected, text;
        bool shapes_deselected, selection_dropped;
    };
    // Without a target, MASK DESIGNER drops the shape selection first, and the construction
    // selection if no shape is selected. On another page both stay. The construction canvas has a
    // selection in every case, so the last column shows whether it was reached.
    const Case cases[] = {
        {"group", construction, nullptr, true, true, false, false, true},
        {"main", inside_workspace, construction, true, true, false, true, false},
        {"none, shapes selected", nullptr, group_list, true, true, false, true, false},
        {"none, no shape selected", nullptr, group_list, true, false, false, false, true},
        {"none on SHADER STUDIO", nullptr, nullptr, false, true, false, false, false},
        {"none on SHADER STUDIO, no shape selected", nullptr, nullptr, false, false, false, false, false},
        {"a text field has the keys", construction, name_field, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        arm(false);
        // Replaces the selected state that arm() sets, so it has to come after it.
        workspace->shapes.back()->selected = c.shapes_selected;
        deselect_shortcut(context(c.under, c.focused, c.designer, c.text));
        // With nothing selected beforehand, any_shape_selected() would be false without any
        // deselecting, so those cases must not count.
        EXPECT_EQ(c.shapes_selected && !workspace->any_shape_selected(), c.shapes_deselected) << c.name;
        EXPECT_EQ(!construction->selection_path.has_value(), c.selection_dropped) << c.name;
    }
}

TEST_F(Routing, LiveContextReadsTheCursorAndTheFocus) {
    tabs.show();
    tabs.activateWindow();
    // setFocus() gives a widget the keyboard focus just in an active window, so the test waits for
    // that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
    workspace->setFocus();
    QCursor::setPos(group_list->mapToGlobal(group_list->rect().center()));
    // The cursor is sent to the list, which is no canvas, so the focused workspace decides.
    EXPECT_EQ(CanvasShortcutContext::current(workspace, construction, true).target(), "main");
    QCursor::setPos(construction->mapToGlobal(construction->rect().center()));
    // Some platforms ignore QCursor::setPos(). The skip ends the test here, so the focus check on
    // the name field is left out as well.
    if (widget_under_cursor() != construction) GTEST_SKIP() << "the platform places no cursor";
    EXPECT_EQ(CanvasShortcutContext::current(workspace, construction, true).target(), "group");
    name_field->setFocus();
    // The flag comes from the focus, although the cursor still lies over a canvas.
    EXPECT_TRUE(CanvasShortcutContext::current(workspace, construction, true).text_field_focused);
}

TEST(TextInput, FieldsAndSpinBoxesKeepTheirKeys) {
    QLineEdit line;
    QSpinBox spin;
    QListWidget list;
    EXPECT_TRUE(is_text_input(&line));
    EXPECT_TRUE(is_text_input(&spin));
    EXPECT_FALSE(is_text_input(&list));
    // Null is what Qt reports when no widget has the focus, and it must not count as a text field.
    EXPECT_FALSE(is_text_input(nullptr));
}

TEST(MaskCompositorWidth, FollowsTheExportResolution) {
    struct Case {
        bool bulk;
        std::optional<QString> choice;
        int width;
    };
    // A bulk run gets 1024 whatever the choice. Otherwise the chosen number is kept between 2048
    // and 8192: "1024" is raised to 2048, "4096" stays and "16384" is cut to 8192. No choice, or
    // one that is not a number such as "high", gives 2048.
    const Case cases[] = {
        {false, std::nullopt, 2048}, {false, "1024", 2048}, {false, "2048", 2048},
        {false, "4096", 4096},       {false, "8192", 8192}, {false, "16384", 8192},
        {false, "high", 2048},       {true, "8192", 1024},  {true, std::nullopt, 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_compositor_width(c.bulk, c.choice), c.width)
            << c.choice.value_or("none").toStdString();
}
