/*
 * Drives an InteractiveLabel in ROI editing with synthetic mouse and key events and checks the
 * rectangles, signals and pixels that result. The fixture fixes one size, image and zoom, so
 * expected values can be worked out by hand from normalised points. A gesture is a press, moves
 * and a release; where the press lands decides whether it draws a new rectangle or drags an
 * existing one. In box-unwrap mode the results go to a list of faces with an active index,
 * otherwise to the single optional ROI. Several tests set that state directly and then send one
 * event.
 */
#include "ui/canvas/interactive_label.h"

#include "support/ui/ui_input.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

// A 200 x 100 image at zoom 2 in a 400 x 300 canvas fills (0, 50, 400, 200): normalised x is
// widget x / 400, normalised y is (widget y - 50) / 200.
class RoiCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        // Size, image and zoom belong together: 200 * 2 fills the 400 px width, and 100 * 2 leaves
        // (300 - 200) / 2 = 50 px above the page. Positions written out in the tests, such as x
        // 211 or y 299, depend on them.
        canvas.resize(400, 300);
        QPixmap pm(200, 100);
        pm.fill(QColor(30, 30, 30));
        canvas.setPixmap(pm);
        canvas.zoom_factor = 2;
        canvas.set_roi_mode(true);
    }
    // Inverse of the canvas's own mapping: at(0.3, 0.3) is widget (120, 110).
    static QPointF at(double nx, double ny) { return {400 * nx, 50 + 200 * ny}; }
    // Sends two moves, to the midpoint and to the end, so a drag that emits once a move gives two
    // signals. The same modifiers go with the press, the moves and the release.
    void draw(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
        t::mouse_press(&canvas, from, Qt::LeftButton, mods);
        t::mouse_move(&canvas, (from + to) / 2, mods);
        t::mouse_move(&canvas, to, mods);
        t::mouse_release(&canvas, to, Qt::LeftButton, mods);
    }
    // One format without alpha lets pixels be compared with opaque colours whatever format the
    // grab has.
    QImage shot() { return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    InteractiveLabel canvas;
};

// Compares with a tolerance because widths come from subtractions that round: 0.3 - 0.1 is not
// exactly 0.2 in doubles.
void expect_rect(const QRectF& r, double x, double y, double w, double h, const char* what) {
    EXPECT_NEAR(r.x(), x, 1e-9) << what;
    EXPECT_NEAR(r.y(), y, 1e-9) << what;
    EXPECT_NEAR(r.width(), w, 1e-9) << what;
    EXPECT_NEAR(r.height(), h, 1e-9) << what;
}

}  // namespace

TEST_F(RoiCanvas, EdgeSnapLastMatchWinsGuidesOverEdges) {
    // The edges give the candidates x 0.51, 0.71, 0.2 and 0.4, and y 0.2, 0.5, 0.6 and 0.7.
    canvas.set_snap_lines({QRectF(0.51, 0.2, 0.2, 0.3), QRectF(0.2, 0.6, 0.2, 0.1)});
    canvas.guides_v = {0.5};
    // d is the reach in normalised units, the same for x and y; each axis snaps on its own.
    struct Case {
        QPointF p;
        double d;
        QPointF snapped;
    };
    const Case cases[] = {
        {{0.52, 0.9}, 0.035, {0.5, 0.9}},     // the die-cut left edge matches, the guide later wins
        {{0.54, 0.9}, 0.035, {0.51, 0.9}},    // past the guide's reach
        {{0.41, 0.525}, 0.035, {0.4, 0.5}},   // a right edge and a bottom edge
        {{0.41, 0.525}, 0.02, {0.4, 0.525}},  // the corner shown while drawing snaps closer in
        {{0.3, 0.3}, 0.035, {0.3, 0.3}},
    };
    // In the first case 0.52 is 0.01 from the edge and 0.02 from the guide, yet ends on the guide:
    // the last match counts, not the nearest. In the third and fourth, y 0.525 is 0.025 from 0.5,
    // inside a reach of 0.035 but outside 0.02.
    for (const Case& c : cases) {
        const QPointF s = canvas._snap_roi_point(c.p.x(), c.p.y(), c.d);
        EXPECT_NEAR(s.x(), c.snapped.x(), 1e-12) << c.p.x() << ", " << c.p.y() << " within " << c.d;
        EXPECT_NEAR(s.y(), c.snapped.y(), 1e-12) << c.p.x() << ", " << c.p.y() << " within " << c.d;
    }

    // Through the gesture: widget x 211 is 0.5275, 0.0175 from the die-cut edge and 0.0275 from the
    // guide, so the corner shown while drawing sits on the edge and the released one on the guide.
    QSignalSpy changed(&canvas, &InteractiveLabel::roi_changed);
    // The nearest candidates are 0.1 away on both axes, so the first corner stays where it is
    // pressed.
    t::mouse_press(&canvas, at(0.3, 0.3));
    t::mouse_move(&canvas, QPointF(211, at(0, 0.8).y()));
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(canvas.roi_current);
    EXPECT_NEAR(canvas.roi_current->x(), 0.51, 1e-12);
    t::mouse_release(&canvas, QPointF(211, at(0, 0.8).y()));
    ASSERT_TRUE(canvas.roi_rect);
    expect_rect(*canvas.roi_rect, 0.3, 0.3, 0.2, 0.5, "drawn ROI");
    // The whole gesture gives one signal: the move only changes the preview in roi_current, and
    // the release stores the rectangle and reports it.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toRectF(), *canvas.roi_rect);
}

TEST_F(RoiCanvas, BoxFacesSnapToTheFacesBeforeThem) {
    canvas.set_multi_roi_mode(true);
    QSignalSpy changed(&canvas, &InteractiveLabel::roi_changed);
    draw(at(0.1, 0.1), at(0.3, 0.5));
    ASSERT_EQ(canvas.multi_roi_rects.size(), 1u);
    expect_rect(canvas.multi_roi_rects[0], 0.1, 0.1, 0.2, 0.4, "face 1");
    EXPECT_EQ(canvas.active_roi_index, 0);

    // 0.02 to the right of face 1: outside it, so the press does not drag it, but near enough for
    // the new corner to snap to its edge.
    t::mouse_press(&canvas, at(0.32, 0.1));
    EXPECT_TRUE(canvas.drawing_roi) << "outside face 1: a new face";
    EXPECT_EQ(canvas.active_roi_index, -1);
    ASSERT_TRUE(canvas.roi_start);
    EXPECT_DOUBLE_EQ(canvas.roi_start->x(), 0.3) << "face 2 starts on face 1's right edge";
    t::mouse_release(&canvas, at(0.5, 0.5));
    ASSERT_EQ(canvas.multi_roi_rects.size(), 2u);
    expect_rect(canvas.multi_roi_rects[1], 0.3, 0.1, 0.2, 0.4, "face 2");
    EXPECT_EQ(canvas.active_roi_index, 1);
    EXPECT_FALSE(canvas.roi_rect);
    EXPECT_EQ(changed.count(), 0) << "box-unwrap faces are silent";

    // Dragging face 2 back towards face 1 places it against face 1's right side again.
    draw(at(0.4, 0.3), at(0.42, 0.3));
    expect_rect(canvas.multi_roi_rects[1], 0.3, 0.1, 0.2, 0.4, "snapped back");
    // The drag before this one took the left edge to 0.32, 0.02 from face 1, and it snapped. This
    // one takes it to 0.36, 0.06 away, so the face stays there. The width is 0.2 both times, since
    // a drag moves the face as a whole.
    draw(at(0.4, 0.3), at(0.46, 0.3));
    expect_rect(canvas.multi_roi_rects[1], 0.36, 0.1, 0.2, 0.4, "out of reach");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(RoiCanvas, DragStaysOnThePageAndShiftKeepsOneAxis) {
    QSignalSpy changed(&canvas, &InteractiveLabel::roi_changed);
    canvas.set_roi_rect(QRectF(0.5, 0.4, 0.2, 0.2));
    EXPECT_EQ(changed.count(), 0) << "set_roi_rect is silent";
    // The press is inside the ROI, so it drags. A shift of 0.35 would put the left edge at 0.85;
    // it stops at 1 - 0.2 = 0.8, which keeps the size instead of cropping the rectangle.
    draw(at(0.6, 0.5), at(0.95, 0.5));
    ASSERT_TRUE(canvas.roi_rect);
    expect_rect(*canvas.roi_rect, 0.8, 0.4, 0.2, 0.2, "stopped at the right edge");
    EXPECT_EQ(changed.count(), 2) << "one emission a move, none at the release";

    canvas.set_roi_rect(QRectF(0.3, 0.3, 0.2, 0.2));
    // The pointer goes 0.1 right and 0.05 down, 40 and 10 widget pixels, so x is the longer way in
    // either unit and only the left edge changes, from 0.3 to 0.4.
    draw(at(0.4, 0.4), at(0.5, 0.45), Qt::ShiftModifier);
    expect_rect(*canvas.roi_rect, 0.4, 0.3, 0.2, 0.2, "farther right than down: the top is kept");
    // Now 0.02 right and 0.1 down, 8 and 20 pixels: only the top changes, from 0.3 to 0.4.
    draw(at(0.45, 0.4), at(0.47, 0.5), Qt::ShiftModifier);
    expect_rect(*canvas.roi_rect, 0.4, 0.4, 0.2, 0.2, "farther down: the left is kept");
}

TEST_F(RoiCanvas, PressOnOverlappingFacesTakesTheLaterOne) {
    canvas.set_multi_roi_mode(true);
    canvas.multi_roi_rects = {QRectF(0.2, 0.2, 0.4, 0.4), QRectF(0.3, 0.3, 0.4, 0.4)};
    // (0.4, 0.4) lies in both faces, which overlap from 0.3 to 0.6 on each axis.
    t::mouse_press(&canvas, at(0.4, 0.4));
    EXPECT_EQ(canvas.active_roi_index, 1);
    EXPECT_TRUE(canvas.dragging_roi);
    // The release ends the drag, so that the next press chooses a face afresh.
    t::mouse_release(&canvas, at(0.4, 0.4));
    t::mouse_press(&canvas, at(0.25, 0.25));
    EXPECT_EQ(canvas.active_roi_index, 0);
    t::mouse_release(&canvas, at(0.25, 0.25));
}

TEST_F(RoiCanvas, DeleteRemovesTheActiveFaceOnly) {
    canvas.set_multi_roi_mode(true);
    const std::vector<QRectF> faces{QRectF(0.1, 0.1, 0.1, 0.1), QRectF(0.3, 0.1, 0.1, 0.1),
                                    QRectF(0.5, 0.1, 0.1, 0.1)};
    canvas.multi_roi_rects = faces;
    // The middle face is active, so the result shows both that the right one goes and that the one
    // after it moves up.
    canvas.active_roi_index = 1;
    canvas.setFocus();
    QTest::keyClick(&canvas, Qt::Key_Delete);
    ASSERT_EQ(canvas.multi_roi_rects.size(), 2u);
    EXPECT_EQ(canvas.multi_roi_rects[1], faces[2]) << "face 3 is now face 2";
    // Resetting the index matters: had it stayed 1, the next key would delete the face that moved
    // into that place.
    EXPECT_EQ(canvas.active_roi_index, -1);
    QTest::keyClick(&canvas, Qt::Key_Backspace);
    EXPECT_EQ(canvas.multi_roi_rects.size(), 2u) << "no face active";

    // The index is valid here, so only the mode can keep the face from being deleted.
    canvas.active_roi_index = 0;
    canvas.set_multi_roi_mode(false);
    QTest::keyClick(&canvas, Qt::Key_Delete);
    EXPECT_EQ(canvas.multi_roi_rects.size(), 2u) << "outside box-unwrap mode faces stay";
}

TEST_F(RoiCanvas, TooSmallADrawingKeepsNothing) {
    QSignalSpy changed(&canvas, &InteractiveLabel::roi_changed);
    canvas.set_roi_rect(QRectF(0.5, 0.5, 0.2, 0.2));
    // The press is outside the old ROI and starts a new drawing, so the old one is gone even
    // though nothing replaces it.
    draw(at(0.2, 0.2), at(0.205, 0.3));  // 0.005 wide
    EXPECT_FALSE(canvas.roi_rect);
    // Listeners learn of the loss through a single signal with an empty rectangle.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toRectF().isEmpty());

    canvas.set_multi_roi_mode(true);
    draw(at(0.2, 0.2), at(0.4, 0.21));  // 0.01 high: not above the minimum
    EXPECT_TRUE(canvas.multi_roi_rects.empty());
    // 0.02 high is above the minimum, so the face is kept. The signal count stays at 1 because
    // faces do not emit.
    draw(at(0.2, 0.2), at(0.4, 0.22));
    EXPECT_EQ(canvas.multi_roi_rects.size(), 1u);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(RoiCanvas, DrawingClampsBothCornersToThePage) {
    // y is (299 - 50) / 200 = 1.245 and is clamped to 1. x is 399 / 400 = 0.9975 and stays: the
    // page's own border does not attract a corner 0.0025 away.
    draw(at(0.8, 0.9), QPointF(399, 299));  // released below the page
    ASSERT_TRUE(canvas.roi_rect);
    EXPECT_DOUBLE_EQ(canvas.roi_rect->bottom(), 1.0);
    EXPECT_NEAR(canvas.roi_rect->right(), 399 / 400.0, 1e-12);
}

TEST_F(RoiCanvas, ArrowsNudgeTheSingleRoiByImagePixels) {
    QSignalSpy changed(&canvas, &InteractiveLabel::roi_changed);
    canvas.set_roi_rect(QRectF(0.5, 0.5, 0.2, 0.2));
    canvas.setFocus();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double x, y;
    };
    // The cases build on each other. A plain arrow moves by one image pixel, 1/200 in x or 1/100
    // in y, and Shift by ten. The last one goes from 0.495 to 0.495 + 10/200 = 0.545, which is 0.5
    // + 9/200.
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, 0.5 - 1 / 200.0, 0.5},
        {Qt::Key_Down, Qt::ShiftModifier, 0.5 - 1 / 200.0, 0.6},
        {Qt::Key_Down, Qt::ShiftModifier, 0.5 - 1 / 200.0, 0.7},
        {Qt::Key_Down, Qt::ShiftModifier, 0.5 - 1 / 200.0, 0.8},
        {Qt::Key_Down, Qt::ShiftModifier, 0.5 - 1 / 200.0, 0.8},  // stops at the bottom edge
        {Qt::Key_Right, Qt::ShiftModifier, 0.5 + 9 / 200.0, 0.8},
    };
    int emitted = 0;
    for (const Case& c : cases) {
        QTest::keyClick(&canvas, c.key, c.mods);
        EXPECT_NEAR(canvas.roi_rect->x(), c.x, 1e-12);
        EXPECT_NEAR(canvas.roi_rect->y(), c.y, 1e-12);
        // The signal comes once a key press, even for the fifth case, where the ROI is already at
        // the edge and does not move.
        EXPECT_EQ(changed.count(), ++emitted);
    }
    canvas.set_multi_roi_mode(true);
    canvas.multi_roi_rects = {QRectF(0.1, 0.1, 0.1, 0.1)};
    QTest::keyClick(&canvas, Qt::Key_Up);
    EXPECT_NEAR(canvas.roi_rect->y(), 0.79, 1e-12) << "the single ROI moves even in box-unwrap mode";
    EXPECT_EQ(canvas.multi_roi_rects[0], QRectF(0.1, 0.1, 0.1, 0.1));
    canvas.set_roi_mode(false);
    QTest::keyClick(&canvas, Qt::Key_Up);
    EXPECT_NEAR(canvas.roi_rect->y(), 0.79, 1e-12) << "no nudge outside ROI editing";
}

TEST_F(RoiCanvas, SnapRectanglesCappedByEveryKth) {
    // Each rectangle has its own x, i / 10000, so a comparison tells exactly which index was kept.
    const auto rects = [](int n) {
        std::vector<QRectF> v;
        for (int i = 0; i < n; ++i) v.emplace_back(i / 10000.0, 0, 0.01, 0.01);
        return v;
    };
    // The stride is the whole part of n / 400: 2.25 and 2.5 both give 2. The list then ends at 400
    // entries, so rectangles after index 798 are not snapped to, while snap_lines still holds the
    // full set.
    for (int n : {900, 1000}) {
        const auto all = rects(n);
        canvas.set_snap_lines(all);
        EXPECT_EQ(canvas.snap_lines.size(), size_t(n));
        ASSERT_EQ(canvas.roi_snap_rects().size(), 400u) << n;
        for (size_t i = 0; i < 400; ++i) ASSERT_EQ(canvas.roi_snap_rects()[i], all[2 * i]) << n << " #" << i;
    }
    // Exactly 400 is within the cap and nothing is dropped.
    canvas.set_snap_lines(rects(400));
    EXPECT_EQ(canvas.roi_snap_rects().size(), 400u);
    // The thinned list has to be emptied along with snap_lines, or corners would snap to edges
    // that are gone.
    canvas.set_snap_lines({});
    EXPECT_TRUE(canvas.roi_snap_rects().empty());
}

TEST_F(RoiCanvas, ActiveShapeRoiBoundsNewShapes) {
    struct Case {
        const char* name;
        bool multi;
        int active;
        std::optional<QRectF> roi;
        std::optional<QRectF> expected;
    };
    const QRectF face(0.6, 0.6, 0.2, 0.2);
    const Case cases[] = {
        {"the single ROI", false, -1, QRectF(0.1, 0.1, 0.3, 0.3), QRectF(0.1, 0.1, 0.3, 0.3)},
        {"an ROI without area", false, 0, QRectF(0.1, 0.1, 0, 0.3), std::nullopt},
        {"the active face", true, 0, QRectF(0.1, 0.1, 0.3, 0.3), face},
        {"no active face: the ROI is ignored", true, -1, QRectF(0.1, 0.1, 0.3, 0.3), std::nullopt},
        {"an index past the faces", true, 3, std::nullopt, std::nullopt},
    };
    // One face exists in each case, so the second case also shows that an active index of 0 means
    // nothing outside box-unwrap mode.
    canvas.multi_roi_rects = {face};
    for (const Case& c : cases) {
        canvas.set_multi_roi_mode(c.multi);
        canvas.active_roi_index = c.active;
        canvas.roi_rect = c.roi;
        const auto got = canvas._get_active_shape_roi();
        // Both must agree on having a value before either is dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got)
            expect_rect(*got, c.expected->x(), c.expected->y(), c.expected->width(), c.expected->height(),
                        c.name);
    }
    canvas.set_multi_roi_mode(true);
    canvas.active_roi_index = 0;
    // The face spans 0.6 to 0.8 on both axes. Each coordinate is clamped alone: x 0.1 becomes 0.6
    // while y 0.7 is already inside.
    EXPECT_EQ(canvas._clamp_point_to_active_shape_roi(0.1, 0.7), QPointF(0.6, 0.7));
    EXPECT_EQ(canvas._clamp_point_to_active_shape_roi(0.9, 0.95), QPointF(0.8, 0.8));
    // Without an active face there are no bounds, and the point comes back unchanged.
    canvas.active_roi_index = -1;
    EXPECT_EQ(canvas._clamp_point_to_active_shape_roi(0.1, 0.7), QPointF(0.1, 0.7));
}

TEST_F(RoiCanvas, LookOfTheRoiTheFacesAndTheBanners) {
    // Allows 2 steps a channel, for outlines that blending may shift slightly.
    const auto near = [](QColor c, QColor want) {
        return std::abs(c.red() - want.red()) <= 2 && std::abs(c.green() - want.green()) <= 2 &&
               std::abs(c.blue() - want.blue()) <= 2;
    };
    // Counts exact matches only, so the blended rims of letters do not count; hence the low
    // thresholds below. QRect's right() and bottom() are the last pixels inside, hence <=.
    const auto count_in = [](const QImage& img, QRect area, QColor want) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.pixelColor(x, y) == want) ++n;
        return n;
    };
    const QColor red(255, 50, 50), orange(255, 140, 0), green(0, 255, 0);

    // Single ROI from (0.25, 0.25) to (0.75, 0.75): widget x 100..300, y 100..200.
    canvas.set_roi_rect(QRectF(0.25, 0.25, 0.5, 0.5));
    QImage img = shot();
    EXPECT_TRUE(near(img.pixelColor(100, 150), green)) << "2-pixel green outline";
    // The page is a neutral grey of 30, so a lead of green over red can only come from the wash.
    const QColor inside = img.pixelColor(200, 150);
    EXPECT_GT(inside.green(), inside.red() + 40) << "green wash over the page";
    EXPECT_TRUE(near(img.pixelColor(2, 150), red)) << "the frame of ROI editing";
    EXPECT_GT(count_in(img, QRect(60, 10, 280, 20), red), 30) << "top banner";
    EXPECT_GT(count_in(img, QRect(60, 270, 280, 20), red), 30) << "bottom banner";

    // Box-unwrap mode: the active face orange, the other blue, numbered in white; no single ROI.
    canvas.set_multi_roi_mode(true);
    canvas.multi_roi_rects = {QRectF(0.1, 0.25, 0.3, 0.5), QRectF(0.5, 0.25, 0.3, 0.5)};
    canvas.active_roi_index = 1;
    img = shot();
    EXPECT_TRUE(near(img.pixelColor(200, 150), orange)) << "active face's left edge at x 200";
    EXPECT_TRUE(near(img.pixelColor(40, 150), QColor(0, 200, 255))) << "the other face";
    // roi_rect is still set from the first part; the faces take its place in the painting.
    EXPECT_FALSE(near(img.pixelColor(100, 150), green)) << "no single ROI while faces exist";
    // Face 1 covers widget x 40..160 and y 100..200, so its number is looked for around the centre
    // (100, 150).
    EXPECT_GT(count_in(img, QRect(90, 135, 20, 30), Qt::white), 5) << "face number 1";
    EXPECT_TRUE(near(img.pixelColor(2, 150), orange));
    EXPECT_GT(count_in(img, QRect(60, 10, 280, 20), orange), 30);

    // Editing off: faces grey, no frame, no banners.
    canvas.set_roi_mode(false);
    canvas.set_multi_roi_mode(false);
    img = shot();
    EXPECT_TRUE(near(img.pixelColor(200, 150), QColor(150, 150, 150)));
    EXPECT_FALSE(near(img.pixelColor(2, 150), orange));
    // Both colours are counted because the banner is red for the single ROI and orange in
    // box-unwrap mode.
    EXPECT_EQ(count_in(img, QRect(60, 270, 280, 20), red) + count_in(img, QRect(60, 270, 280, 20), orange),
              0);
}
