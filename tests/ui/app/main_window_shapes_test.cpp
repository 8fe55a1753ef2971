// The window's shape handlers: the tool switch, the Blur controls that follow the selection, the tool
// bar's Delete and Clear All, and the arrow shortcuts.
#include "designer_fixture.h"
#include "support/ui/ui_input.h"
#include "ui/canvas/shape_toolbar.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

// Every test here works on a gray 2000 x 1000 pixmap fitted to the view. Shapes use coordinates
// from 0 to 1, so one image pixel is 0.0005 across but 0.001 down; the arrow test depends on these
// sizes.
class WorkspaceShapes : public t::DesignerFixture {
protected:
    void SetUp() override {
        DesignerFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on with a half-built window.
        if (HasFatalFailure()) return;
        show_designer();
        QPixmap pm(2000, 1000);
        pm.fill(Qt::gray);
        workspace->setPixmap(pm);
        workspace->fit_zoom();
    }
    // Turns a page position from 0 to 1 into a widget point for the mouse helpers. The rectangle
    // is read at each call, so the point follows the current zoom.
    QPointF at(double nx, double ny) const {
        const QRectF r = workspace->_get_final_rect();
        return {r.x() + nx * r.width(), r.y() + ny * r.height()};
    }
    ShapeToolbar* tools() const { return md->shape_toolbar; }
};

}  // namespace

TEST_F(WorkspaceShapes, TheToolSwitchSetsCursorStatusAndForgetsTheOpenPolygon) {
    struct Case {
        QPushButton* button;
        const char* tool;
        const char* status;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {tools()->btn_polygon, "polygon", "Shape tool: Click to add points, click near first point to close",
         Qt::CrossCursor},
        {tools()->btn_rect, "rect", "Shape tool: Draw a rectangle mask", Qt::CrossCursor},
        {tools()->btn_ellipse, "ellipse", "Shape tool: Draw an ellipse mask", Qt::CrossCursor},
        {tools()->btn_select, "select", "Shape tool: Select / Move", Qt::ArrowCursor},
    };
    // The polygon case has to run first: its two clicks leave a polygon open, and the later
    // switches must then let go of it. The other cases draw nothing, so one shape is expected at
    // the end.
    for (const Case& c : cases) {
        c.button->click();
        EXPECT_EQ(workspace->shape_tool, c.tool);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(workspace->cursor().shape(), c.cursor) << c.tool;
        if (QString(c.tool) == "polygon") {
            t::mouse_click(workspace, at(0.2, 0.2));
            t::mouse_click(workspace, at(0.4, 0.2));
            ASSERT_NE(workspace->_active_polygon, nullptr);
        }
    }
    // Forgetting the polygon clears only the pointer to the one being drawn; the shape itself
    // stays in the list.
    EXPECT_EQ(workspace->_active_polygon, nullptr);
    EXPECT_EQ(workspace->shapes.size(), 1u) << "left open in the list";
}

TEST_F(WorkspaceShapes, BlurFollowsASingleSelectedShape) {
    workspace->shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.3, 0.3));
    workspace->shapes.back()->fading = 0.35;
    workspace->shapes.push_back(std::make_unique<EllipseShape>(0.6, 0.6, 0.1, 0.1));
    t::mouse_click(workspace, at(0.2, 0.2));
    EXPECT_TRUE(tools()->fading_slider->isEnabled());
    EXPECT_TRUE(tools()->fading_spin->isEnabled());
    EXPECT_EQ(tools()->fading_spin->text(), "35.0 %");
    EXPECT_EQ(tools()->fading_slider->value(), 35);
    // The slider counts whole percent while a shape stores a fraction: 0.35 showed as 35, and 50
    // is stored as 0.5. The unselected ellipse must keep its 0.0.
    tools()->fading_slider->setValue(50);
    EXPECT_DOUBLE_EQ(workspace->shapes[0]->fading, 0.5);
    EXPECT_DOUBLE_EQ(workspace->shapes[1]->fading, 0.0);
    EXPECT_TRUE(workspace->_undo_stack.size() >= 1u);
    const size_t steps = workspace->_undo_stack.size();
    // 20 differs from the 50 set before, so the spin box really reports a change, and the undo
    // stack must still not grow.
    tools()->fading_spin->setValue(20);
    EXPECT_EQ(workspace->_undo_stack.size(), steps) << "no snapshot for the blur";

    // Shift adds the ellipse to the selection. With two shapes there is no single blur to show, so
    // both controls fall back to zero and are disabled.
    t::mouse_click(workspace, at(0.6, 0.6), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_FALSE(tools()->fading_slider->isEnabled());
    EXPECT_FALSE(tools()->fading_spin->isEnabled());
    EXPECT_EQ(tools()->fading_spin->text(), "0.0 %");
    EXPECT_EQ(tools()->fading_slider->value(), 0);

    // Both shapes go at once, which also proves that both were selected, and a single undo brings
    // both back.
    tools()->btn_delete->click();
    EXPECT_TRUE(workspace->shapes.empty());
    workspace->undo();
    EXPECT_EQ(workspace->shapes.size(), 2u);
    tools()->btn_clear->click();
    EXPECT_TRUE(workspace->shapes.empty());
}

TEST_F(WorkspaceShapes, ArrowsMoveTheSelectedShapesByImagePixelsInOneStep) {
    // Qt delivers shortcuts only in the active window, so the key presses below mean nothing
    // unless this succeeds.
    ASSERT_TRUE(t::show_active(w.get()));
    workspace->shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.3, 0.3));
    workspace->shapes.push_back(std::make_unique<RectShape>(0.5, 0.5, 0.7, 0.7));
    md->group_list->setFocus();
    t::key_click(md->group_list, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(workspace->shapes[0]->get_bounds().x0, 0.1) << "nothing selected: nothing moves";
    EXPECT_TRUE(workspace->_undo_stack.empty());
    // Selecting through the flag instead of by clicks keeps the undo stack empty, so each entry
    // counted below comes from a key press.
    for (auto& s : workspace->shapes) s->selected = true;
    t::key_click(md->group_list, Qt::Key_Right, Qt::ShiftModifier);
    t::key_click(md->group_list, Qt::Key_Up);
    // Shift makes the step 10 pixels: 10 / 2000 = 0.005, so 0.1 becomes 0.105. The plain Up key
    // moves by 1 / 1000 = 0.001, so 0.5 becomes 0.499.
    EXPECT_NEAR(workspace->shapes[0]->get_bounds().x0, 0.105, 1e-12) << "10 of 2000 pixels";
    EXPECT_NEAR(workspace->shapes[1]->get_bounds().x0, 0.505, 1e-12);
    EXPECT_NEAR(workspace->shapes[1]->get_bounds().y0, 0.499, 1e-12) << "1 of 1000 pixels up";
    ASSERT_EQ(workspace->_undo_stack.size(), 2u);
    workspace->undo();
    EXPECT_NEAR(workspace->shapes[1]->get_bounds().y0, 0.5, 1e-12);
    EXPECT_NEAR(workspace->shapes[1]->get_bounds().x0, 0.505, 1e-12) << "one step per key";
}
