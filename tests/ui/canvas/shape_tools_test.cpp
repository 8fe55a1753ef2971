// The vector shape tools on the workspace canvas: rectangles and ellipses with their modifiers and
// ROI bound, polygons, select, move and resize, and their drawing.
#include "canvas_events.h"
#include "support/image_baseline.h"
#include "ui/canvas/interactive_label.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brelvik;
using namespace brelvik::test;

namespace {

// Drives the canvas through synthetic presses, moves and releases and checks the shapes, flags and
// signals that result. Every test starts with a fresh fixture whose image fills a known rectangle
// of the widget, so positions are written as fractions of the image, turned into widget points by
// at(), and the bounds are compared in the same fractions by expect_box(). Tools are mostly chosen
// by writing shape_tool directly, and the tests also set public state such as the shape list and
// the ROI. Within a test the order of steps matters, since later checks build on the shapes and
// selection left by earlier ones.
class ShapeTools : public ::testing::Test {
protected:
    // A 2:1 image of 200 x 100 at zoom 1 lies at (100, 100, 200, 100).
    void SetUp() override {
        // Centred, the image leaves (400 - 200) / 2 = 100 px beside it and (300 - 100) / 2 = 100
        // px above it. Those offsets are written out in at(), so both sizes must change together
        // with it.
        canvas.resize(400, 300);
        QPixmap pm(200, 100);
        pm.fill(QColor(128, 128, 128));
        canvas.setPixmap(pm);
    }
    // Image fraction to widget point: at(0.6, 0.3) is (100 + 120, 100 + 30) = (220, 130).
    static QPointF at(double nx, double ny) { return {100 + nx * 200, 100 + ny * 100}; }
    // A failure in here is reported at the helper's own lines, so the text in what has to tell the
    // calls apart.
    static void expect_box(const ShapeBounds& b, double x0, double y0, double x1, double y1,
                           const char* what) {
        EXPECT_NEAR(b.x0, x0, 1e-9) << what;
        EXPECT_NEAR(b.y0, y0, 1e-9) << what;
        EXPECT_NEAR(b.x1, x1, 1e-9) << what;
        EXPECT_NEAR(b.y1, y1, 1e-9) << what;
    }

    InteractiveLabel canvas;
};

}  // namespace

TEST_F(ShapeTools, RectanglesFromTheirCornersModifiersAndRoi) {
    // The press and release points, the ROI and the expected box are all image fractions. The
    // expected box has its smaller corner first, whichever way the drag went.
    struct Case {
        const char* name;
        QPointF from, to;
        Qt::KeyboardModifiers mods;
        std::optional<QRectF> roi;
        ShapeBounds expected;
    };
    // In the second Shift case the drag is 10 px left and 40 px down; the longer side wins, and 40
    // px is 0.2 of the width, so x runs from 0.5 back to 0.3. With Alt the press is the centre and
    // the offsets 0.1 and 0.2 count to both sides. The ROI ends at 0.2 + 0.3 = 0.5 and pulls in
    // both corners.
    const Case cases[] = {
        {"dragged up and left", {0.6, 0.6}, {0.2, 0.3}, {}, {}, {0.2, 0.3, 0.6, 0.6}},
        // Square in image pixels: 0.1 of 200 px across is 0.2 of 100 px down.
        {"Shift on 2:1", {0.1, 0.1}, {0.2, 0.12}, Qt::ShiftModifier, {}, {0.1, 0.1, 0.2, 0.3}},
        {"Shift, taller than wide", {0.5, 0.5}, {0.45, 0.9}, Qt::ShiftModifier, {}, {0.3, 0.5, 0.5, 0.9}},
        {"Alt centres", {0.5, 0.5}, {0.6, 0.7}, Qt::AltModifier, {}, {0.4, 0.3, 0.6, 0.7}},
        {"bounded by the ROI", {0.1, 0.1}, {0.9, 0.9}, {}, QRectF(0.2, 0.2, 0.3, 0.3), {0.2, 0.2, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        canvas.shapes.clear();
        // A shape that is already selected goes in first, so the case can show that the new one is
        // appended at index 1 and takes the selection over.
        canvas.shapes.push_back(std::make_unique<RectShape>(0.0, 0.0, 0.05, 0.05));
        canvas.shapes.back()->selected = true;
        // A case without an ROI assigns an empty optional, which also removes the ROI of the case
        // before.
        canvas.roi_rect = c.roi;
        canvas.shape_tool = "rect";
        // Made anew in each pass so that its count starts at zero: a whole drag, moves included,
        // must signal once.
        QSignalSpy created(&canvas, &InteractiveLabel::shapes_changed);
        drag(&canvas, at(c.from.x(), c.from.y()), at(c.to.x(), c.to.y()), c.mods);
        ASSERT_EQ(canvas.shapes.size(), 2u) << c.name;
        expect_box(canvas.shapes[1]->get_bounds(), c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1,
                   c.name);
        EXPECT_TRUE(canvas.shapes[1]->selected) << c.name;
        EXPECT_FALSE(canvas.shapes[0]->selected) << "only the new shape is selected: " << c.name;
        EXPECT_EQ(created.size(), 1) << c.name;
        EXPECT_FALSE(canvas._shape_drawing) << c.name;
    }
    // With Shift a flat drag extends upward on a square image.
    canvas.roi_rect.reset();
    // Called without mouse events. A drag with no height gives no vertical direction, and the code
    // settles it as upward: 0.1 of 200 px is 20 px, which is 0.2 of 100 px, so the top lands at
    // 0.3.
    const QRectF flat = canvas._shape_rect({0.2, 0.5}, {0.3, 0.5}, Qt::ShiftModifier, true);
    EXPECT_NEAR(flat.top(), 0.5 - 0.2, 1e-9) << "0.1 across is 0.2 down on this 2:1 image, upward";
}

TEST_F(ShapeTools, EllipsesSubtractWithControlAndTinyOnesAreNotMade) {
    canvas.shape_tool = "ellipse";
    drag(&canvas, at(0.2, 0.2), at(0.6, 0.8), Qt::ControlModifier);
    ASSERT_EQ(canvas.shapes.size(), 1u);
    // The cast doubles as the type check: it gives null if the drag made another kind of shape, so
    // it is asserted before use.
    const auto* e = dynamic_cast<const EllipseShape*>(canvas.shapes[0].get());
    ASSERT_NE(e, nullptr);
    // The drag spans the bounding box: cx = (0.2 + 0.6) / 2 = 0.4 and ry = (0.8 - 0.2) / 2 = 0.3.
    EXPECT_NEAR(e->cx, 0.4, 1e-9);
    EXPECT_NEAR(e->ry, 0.3, 1e-9);
    EXPECT_EQ(e->blend_mode, "subtract");
    EXPECT_EQ(e->color, QColor(255, 50, 50, 180));
    EXPECT_EQ(e->fill_color, QColor(255, 50, 50, 40));
    // 0.004 wide: not made. In box-unwrap mode without an active face the single ROI bounds nothing.
    canvas.shape_tool = "rect";
    // One thin side is enough to reject the shape, although this drag is 0.4 high.
    drag(&canvas, at(0.5, 0.5), at(0.504, 0.9));
    EXPECT_EQ(canvas.shapes.size(), 1u);
    // This ROI lies wholly outside the next drag. If it were applied, both corners would be pulled
    // to (0.3, 0.3).
    canvas.roi_rect = QRectF(0.2, 0.2, 0.1, 0.1);
    canvas.multi_roi_mode = true;
    canvas.active_roi_index = -1;
    drag(&canvas, at(0.5, 0.5), at(0.9, 0.9));
    ASSERT_EQ(canvas.shapes.size(), 2u);
    expect_box(canvas.shapes[1]->get_bounds(), 0.5, 0.5, 0.9, 0.9, "unbounded");
}

TEST_F(ShapeTools, PolygonsCloseNearTheirFirstPointFromThreePoints) {
    canvas.shape_tool = "polygon";
    QSignalSpy changed(&canvas, &InteractiveLabel::shapes_changed);
    const auto click = [&](double nx, double ny, Qt::KeyboardModifiers m = {}) {
        press(&canvas, at(nx, ny), m);
        release(&canvas, at(nx, ny), m);
    };
    click(0.2, 0.2, Qt::ControlModifier);
    // No Control here, and the polygon still ends up subtracting: the mode is fixed by the first
    // click.
    click(0.6, 0.2);
    ASSERT_NE(canvas._active_polygon, nullptr);
    click(0.205, 0.2);  // near the first point, with two points only: a third point
    EXPECT_EQ(canvas._active_polygon->points.size(), 3u);
    click(0.4, 0.8, Qt::ControlModifier);
    // The distance is 0.01 times the square root of 2, about 0.0141, measured in image fractions
    // and just inside the limit.
    click(0.2 + 0.01, 0.2 + 0.01);  // within 0.015: closes
    EXPECT_EQ(canvas._active_polygon, nullptr);
    ASSERT_EQ(canvas.shapes.size(), 1u);
    const auto* p = dynamic_cast<const PolygonShape*>(canvas.shapes[0].get());
    EXPECT_TRUE(p->closed);
    // The closing click adds no point of its own, so the four earlier clicks remain.
    EXPECT_EQ(p->points.size(), 4u);
    EXPECT_EQ(p->blend_mode, "subtract") << "Control at the first click";
    // Adding points is silent; the finished polygon is reported once.
    EXPECT_EQ(changed.size(), 1);
    // Another tool leaves an open polygon in the list, open.
    click(0.7, 0.7);
    canvas.shape_tool = "select";
    // Clearing this pointer does not remove the shape, because the list already holds a polygon
    // that is still being drawn.
    canvas._active_polygon = nullptr;
    EXPECT_EQ(canvas.shapes.size(), 2u);
    EXPECT_FALSE(dynamic_cast<const PolygonShape*>(canvas.shapes[1].get())->closed);
}

TEST_F(ShapeTools, SelectMoveAndResize) {
    // No tool is set in this test, so it relies on the canvas starting with the one that selects
    // and moves.
    canvas.shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.3, 0.3));
    canvas.shapes.push_back(std::make_unique<RectShape>(0.5, 0.5, 0.7, 0.7));
    QSignalSpy selection(&canvas, &InteractiveLabel::shape_selection_changed);
    QSignalSpy changed(&canvas, &InteractiveLabel::shapes_changed);
    press(&canvas, at(0.2, 0.2));
    release(&canvas, at(0.2, 0.2));
    press(&canvas, at(0.6, 0.6), Qt::ShiftModifier);
    release(&canvas, at(0.6, 0.6), Qt::ShiftModifier);
    EXPECT_TRUE(canvas.shapes[0]->selected && canvas.shapes[1]->selected);
    // A drag of a selected shape moves the whole selection.
    drag(&canvas, at(0.6, 0.6), at(0.65, 0.7));
    // Both move by the drag's offset of (0.05, 0.1). The press had no Shift, yet it kept the other
    // shape selected because it landed on a shape that was selected already.
    expect_box(canvas.shapes[0]->get_bounds(), 0.15, 0.2, 0.35, 0.4, "moved along");
    expect_box(canvas.shapes[1]->get_bounds(), 0.55, 0.6, 0.75, 0.8, "dragged");
    // Shift-click deselects one; the following drag moves only it.
    press(&canvas, at(0.25, 0.3), Qt::ShiftModifier);
    EXPECT_FALSE(canvas.shapes[0]->selected);
    // The button is still down on the shape just deselected, so the move carries that one by 0.05
    // to the right, while the selected one stays.
    move_to(&canvas, at(0.3, 0.3));
    release(&canvas, at(0.3, 0.3));
    expect_box(canvas.shapes[0]->get_bounds(), 0.2, 0.2, 0.4, 0.4, "alone");
    expect_box(canvas.shapes[1]->get_bounds(), 0.55, 0.6, 0.75, 0.8, "stayed");
    // A handle of the selected shape resizes it.
    const QPointF corner = at(0.75, 0.8);
    // Only the grabbed corner follows the pointer; the opposite one stays at (0.55, 0.6).
    drag(&canvas, corner, at(0.9, 0.9));
    expect_box(canvas.shapes[1]->get_bounds(), 0.55, 0.6, 0.9, 0.9, "resized");
    // Two clicks, the press that began the joint drag and the Shift-press that deselected make
    // four; the press on the handle adds none.
    EXPECT_EQ(selection.size(), 4) << "every press on a shape";
    // Two moves and one resize must each be reported; the lower bound leaves room for more signals
    // during a drag.
    EXPECT_GE(changed.size(), 3);
    // Empty canvas with Shift keeps the selection and starts a pick rectangle.
    press(&canvas, at(0.95, 0.05), Qt::ShiftModifier);
    EXPECT_TRUE(canvas.shapes[1]->selected);
    EXPECT_TRUE(canvas.drag_start);
    release(&canvas, at(0.95, 0.05), Qt::ShiftModifier);
    // The same empty spot without Shift drops the selection on the press itself, before the
    // release.
    press(&canvas, at(0.95, 0.05));
    EXPECT_FALSE(canvas.any_shape_selected());
    release(&canvas, at(0.95, 0.05));
}

TEST_F(ShapeTools, ClearAllAndMovingTheSelectionAreUndoneInOneStep) {
    QSignalSpy selection(&canvas, &InteractiveLabel::shape_selection_changed);
    canvas.clear_all_shapes();
    EXPECT_TRUE(canvas._undo_stack.empty()) << "nothing to clear: no snapshot";
    // The selection signal goes out even when there was nothing to clear.
    EXPECT_EQ(selection.size(), 1);
    canvas.shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.3, 0.3));
    canvas.shapes.push_back(std::make_unique<RectShape>(0.5, 0.5, 0.7, 0.7));
    for (auto& s : canvas.shapes) s->selected = true;
    // Offsets are image fractions, so 0.005 is one image pixel across. The result tells whether a
    // selected shape was there to move.
    EXPECT_TRUE(canvas.move_selected_shapes(0.005, 0));
    expect_box(canvas.shapes[1]->get_bounds(), 0.505, 0.5, 0.705, 0.7, "moved");
    canvas.clear_all_shapes();
    EXPECT_TRUE(canvas.shapes.empty());
    // Snapshots come back last in, first out: this takes back the clear and the next undo takes
    // back the move.
    canvas.undo();
    ASSERT_EQ(canvas.shapes.size(), 2u);
    expect_box(canvas.shapes[0]->get_bounds(), 0.105, 0.1, 0.305, 0.3, "back before the clear");
    canvas.undo();
    expect_box(canvas.shapes[0]->get_bounds(), 0.1, 0.1, 0.3, 0.3, "back before the move");
    EXPECT_TRUE(canvas._undo_stack.empty());
    // The shapes were selected when both snapshots were taken, but undo brings them back
    // unselected, so the call finds nothing to move.
    EXPECT_FALSE(canvas.move_selected_shapes(0.1, 0)) << "nothing selected after an undo";
}

TEST_F(ShapeTools, ASubtractingRectangleBeingDrawnAndASelectedEllipse) {
    canvas.shapes.push_back(std::make_unique<EllipseShape>(0.7, 0.5, 0.2, 0.35));
    canvas.shapes.back()->selected = true;
    canvas.shape_tool = "rect";
    press(&canvas, at(0.1, 0.2), Qt::ControlModifier);
    move_to(&canvas, at(0.4, 0.8), Qt::ControlModifier);
    // Grabbed before the release, while the rectangle is still being drawn. The fixed pixel format
    // keeps the comparison independent of the one the grab delivers.
    const QImage shot = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    release(&canvas, at(0.4, 0.8));
    // The red outline of the rectangle under way, the ellipse's blue outline and its handles.
    const QColor edge = shot.pixelColor(at(0.1, 0.5).toPoint());
    // The sample is on the left edge, halfway down and away from the corners. Bare image grey has
    // a red of 128 and would fail here.
    EXPECT_GT(edge.red(), 180);
    EXPECT_LT(edge.green(), 130);
    EXPECT_MATCHES_BASELINE(shot, "canvas/shape_tools", {8, 0.002});
}
