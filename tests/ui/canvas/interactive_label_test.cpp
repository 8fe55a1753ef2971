/*
 * Checks the canvas widget outside ROI drawing: viewport, clicks and rubber bands, guides, rulers,
 * painting, keys and vector undo. Small helpers build mouse and wheel events and send them
 * straight to the widget, and the tests then read its public fields, its signals or a grabbed
 * image. Most expected numbers follow from one layout: a 200 x 100 image at zoom 1, centred in 400
 * x 300, has its corner at (100, 100). Left presses also feed the undo stack, which ties the
 * click, guide and undo tests together.
 */
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/ruler_labels.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace brelvik;

namespace {

// The default grey has equal channels, so a tint painted over it shows as a difference between red
// and blue.
QPixmap solid(int w, int h, const QColor& c = QColor(128, 128, 128)) {
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

// button is the one that changed and buttons are those held afterwards, as Qt reports them.
// sendEvent delivers at once, so the canvas's state can be read on the next line.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void press(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseButtonPress, pos, b, b, mods);
}
// Qt reports moves with no changed button, only held ones; passing NoButton as held makes it a
// plain hover.
void drag_to(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
// By the time of a release the button is no longer among those held.
void release(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton, mods);
}

// The pixel delta is left empty, so the canvas can only go by the angle; 120 is one notch of an
// ordinary wheel.
void wheel(QWidget* w, QPoint pos, QPoint angle, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Widget position of an image pixel point.
QPointF image_to_widget(const InteractiveLabel& c, QPointF image_px) {
    // The rectangle's corner already includes centring and pan, so only the zoom is left to apply.
    const QRectF r = c._get_final_rect();
    return r.topLeft() + image_px * c.zoom_factor;
}

class Canvas : public ::testing::Test {
protected:
    void SetUp() override { canvas.resize(400, 300); }
    // A 200 x 100 image at zoom 1 lies at (100, 100, 200, 100).
    void image(int w = 200, int h = 100, const QColor& c = QColor(128, 128, 128)) {
        canvas.setPixmap(solid(w, h, c));
    }
    QImage shot() { return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    InteractiveLabel canvas;
};

}  // namespace

// --- Viewport

TEST_F(Canvas, DisplayRectangleAndItsInverse) {
    // Without an image there is a 1 x 1 placeholder, which keeps divisions by the width and height
    // valid. The inverse returns (0, 0) instead of using it; otherwise (250, 120) would come back
    // as itself.
    EXPECT_EQ(canvas._get_final_rect(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(canvas._widget_to_norm(250, 120), QPointF(0, 0));
    image();
    canvas.zoom_factor = 2;
    canvas.pan_offset = QPoint(10, -5);
    // The image is 400 x 200 on screen, so centring gives (0, 50) and the pan moves that to (10,
    // 45).
    EXPECT_EQ(canvas._get_final_rect(), QRectF(10, 45, 400, 200));
    // The last point lies outside the image: the inverse must not clamp, since bands and guides
    // may go past the edge.
    for (const QPointF n : {QPointF(0, 0), QPointF(1, 1), QPointF(0.25, 0.75), QPointF(-0.5, 1.5)}) {
        const QRectF r = canvas._get_final_rect();
        const QPointF back = canvas._widget_to_norm(r.x() + n.x() * r.width(), r.y() + n.y() * r.height());
        EXPECT_NEAR(back.x(), n.x(), 1e-12);
        EXPECT_NEAR(back.y(), n.y(), 1e-12);
    }
}

TEST_F(Canvas, FitIsClampedAndResetsThePan) {
    canvas.zoom_factor = 3;
    canvas.fit_zoom();  // no image: nothing
    EXPECT_EQ(canvas.zoom_factor, 3);
    struct Case {
        QSize image;
        double zoom;
    };
    // The fit is the smaller of 400 / width and 300 / height, kept within 0.1..50. 200 x 100 gives
    // min(2, 3) = 2; 2 x 1 would give 200 and stops at 50; 10000 x 10000 would give 0.03 and stops
    // at 0.1.
    for (const Case& c :
         {Case{{200, 100}, 2.0}, Case{{800, 100}, 0.5}, Case{{2, 1}, 50.0}, Case{{10000, 10000}, 0.1}}) {
        canvas.setPixmap(solid(c.image.width(), c.image.height()));
        // A pan left from before would push the fitted image off centre, so the fit has to clear
        // it.
        canvas.pan_offset = QPoint(30, 40);
        canvas.fit_zoom();
        EXPECT_DOUBLE_EQ(canvas.zoom_factor, c.zoom) << c.image.width();
        EXPECT_EQ(canvas.pan_offset, QPoint(0, 0));
    }
}

TEST_F(Canvas, SizeHintsDoNotFollowThePixmap) {
    // A hint that followed the pixmap would let a large image force the surrounding layout to
    // grow.
    canvas.setPixmap(solid(5000, 4000));
    EXPECT_LT(canvas.sizeHint().width(), 1000);
    EXPECT_LT(canvas.minimumSizeHint().height(), 200);
}

TEST_F(Canvas, WheelKeepsThePointUnderTheCursor) {
    image();
    for (const QPoint at : {QPoint(150, 120), QPoint(333, 47), QPoint(10, 290)}) {
        canvas.zoom_factor = 1.7;
        canvas.pan_offset = QPoint(-13, 21);
        // The image pixel under the cursor before zooming. For (150, 120) the 340 x 170 image
        // starts at (17, 86), so y is 34 / 1.7 = 20. The other two positions lie outside the
        // image, where the rule holds as well.
        const QPointF point = (QPointF(at) - canvas._get_final_rect().topLeft()) / canvas.zoom_factor;
        wheel(&canvas, at, {0, 120});
        EXPECT_DOUBLE_EQ(canvas.zoom_factor, 1.7 * 1.25);
        // Zooming out divides by the same 1.25, so a pair of steps gives the old zoom back apart
        // from rounding.
        wheel(&canvas, at, {0, -120});
        EXPECT_NEAR(canvas.zoom_factor, 1.7, 1e-12);
        // Each step truncates the pan: less than 1 px at the step's zoom, so less than
        // 1 + 0.8 px after the pair.
        const QPointF back = image_to_widget(canvas, point);
        EXPECT_LT(std::abs(back.x() - at.x()), 1.8);
        EXPECT_LT(std::abs(back.y() - at.y()), 1.8);
    }
}

TEST_F(Canvas, WheelSteps) {
    wheel(&canvas, {200, 150}, {0, 120});
    EXPECT_EQ(canvas.zoom_factor, 1.0);  // no image: no zoom
    image();
    wheel(&canvas, {200, 150}, {120, 0});  // only a horizontal delta zooms out
    EXPECT_DOUBLE_EQ(canvas.zoom_factor, 0.8);
    // Twenty steps from 0.8 would reach about 69, so the zoom stops at the upper limit, and
    // exactly there.
    for (int i = 0; i < 20; ++i) wheel(&canvas, {200, 150}, {0, 120});
    EXPECT_EQ(canvas.zoom_factor, 50.0);
    // Forty steps down from 50 would reach about 0.007, so it stops at 0.1.
    for (int i = 0; i < 40; ++i) wheel(&canvas, {200, 150}, {0, -120});
    EXPECT_EQ(canvas.zoom_factor, 0.1);
}

TEST_F(Canvas, ControlWheelStepsTheBrushWhereThereIsACallback) {
    image();
    // The workspace has no callback: Control zooms.
    wheel(&canvas, {200, 150}, {0, 120}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(canvas.zoom_factor, 1.25);
    std::vector<int> steps;
    // Setting the callback is what turns Control and wheel from zooming into brush steps of +1 or
    // -1.
    canvas.brush_wheel_step_callback = [&](int d) { steps.push_back(d); };
    wheel(&canvas, {200, 150}, {0, 120}, Qt::ControlModifier);
    // Meta counts as Control here too.
    wheel(&canvas, {200, 150}, {0, -120}, Qt::MetaModifier);
    wheel(&canvas, {200, 150}, {120, 0}, Qt::ControlModifier);  // no vertical delta: consumed, no step
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));
    // The zoom is still that of the first wheel event: the three events after it went to the
    // brush, including the one that made no step.
    EXPECT_DOUBLE_EQ(canvas.zoom_factor, 1.25);
    wheel(&canvas, {200, 150}, {0, 120});  // without Control the callback's canvas zooms too
    EXPECT_DOUBLE_EQ(canvas.zoom_factor, 1.25 * 1.25);
}

TEST_F(Canvas, RightAndMiddleButtonsPan) {
    image();
    press(&canvas, {100, 100}, {}, Qt::RightButton);
    drag_to(&canvas, {130, 90}, Qt::RightButton);
    release(&canvas, {130, 90}, {}, Qt::RightButton);
    // The second pan starts from its own press position and adds to the first: (30, -10) + (5, 20)
    // = (35, 10).
    press(&canvas, {10, 10}, {}, Qt::MiddleButton);
    drag_to(&canvas, {15, 30}, Qt::MiddleButton);
    EXPECT_EQ(canvas.pan_offset, QPoint(35, 10));
    EXPECT_EQ(canvas.last_mouse_pos, QPoint(15, 30));
    EXPECT_TRUE(canvas._undo_stack.empty());  // only left presses take a snapshot
}

// --- Click or rubber band (image 200 x 100 at (100, 100))

TEST_F(Canvas, ClickOrBand) {
    image();
    QSignalSpy clicks(&canvas, &InteractiveLabel::clicked_at);
    QSignalSpy bands(&canvas, &InteractiveLabel::selection_rect_changed);
    // last_move and to differ on purpose, so the test can tell which of the two an outcome depends
    // on.
    struct Case {
        const char* name;
        QPoint from, last_move, to;
        Qt::KeyboardModifiers mods;
        int clicks, bands;
    };
    const Case cases[] = {
        {"4 px apart", {150, 150}, {152, 151}, {152, 152}, {}, 1, 0},
        {"5 px apart", {150, 150}, {153, 151}, {153, 152}, {}, 0, 1},
        {"right edge", {300, 120}, {300, 120}, {300, 120}, Qt::MetaModifier, 1, 0},
        {"outside", {50, 50}, {50, 50}, {51, 50}, {}, 0, 0},
        {"band past the edge", {250, 120}, {360, 160}, {380, 170}, Qt::ShiftModifier, 0, 1},
    };
    // The first two cases are 2 + 2 = 4 and 3 + 2 = 5 pixels apart, horizontal plus vertical; in a
    // straight line they would be 2.8 and 3.6. x 300 is the image's right edge and still counts as
    // inside.
    for (const Case& c : cases) {
        clicks.clear();
        bands.clear();
        press(&canvas, c.from, c.mods);
        // The start is recorded even for a press beside the image; that case is turned down only
        // at the release.
        ASSERT_EQ(canvas.drag_start, c.from) << c.name;
        drag_to(&canvas, c.last_move);
        release(&canvas, c.to, c.mods);
        EXPECT_EQ(clicks.size(), c.clicks) << c.name;
        EXPECT_EQ(bands.size(), c.bands) << c.name;
        // A start left behind would make a later release look like the end of this gesture.
        EXPECT_FALSE(canvas.drag_start) << c.name;
    }
    // The last click: the right edge, Meta counting as Control.
    press(&canvas, {300, 120}, Qt::MetaModifier);
    release(&canvas, {300, 120}, Qt::MetaModifier);
    ASSERT_EQ(clicks.size(), 1);
    // (300 - 100) / 200 = 1 and (120 - 100) / 100 = 0.2. The two flags after the point are
    // Control, then Shift.
    EXPECT_EQ(clicks[0][0].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(clicks[0][1].toDouble(), 0.2);
    EXPECT_TRUE(clicks[0][2].toBool());
    EXPECT_FALSE(clicks[0][3].toBool());
    // The band past the edge: the corners are the press and the last move.
    press(&canvas, {250, 120});
    drag_to(&canvas, {360, 160});
    // Shift is held only at the release, yet the band reports it: the modifiers are read there and
    // not at the press. The release position would give (1.4, 0.7), so the corner comes from the
    // last move, (1.3, 0.6), and is not clamped to the image.
    release(&canvas, {380, 170}, Qt::ShiftModifier);
    const auto band = bands.last();
    EXPECT_DOUBLE_EQ(band[0].toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(band[1].toDouble(), 0.2);
    EXPECT_DOUBLE_EQ(band[2].toDouble(), 1.3);
    EXPECT_DOUBLE_EQ(band[3].toDouble(), 0.6);
    EXPECT_FALSE(band[4].toBool());
    EXPECT_TRUE(band[5].toBool());
}

TEST_F(Canvas, WithoutAnImageNoBandStarts) {
    QSignalSpy clicks(&canvas, &InteractiveLabel::clicked_at);
    // The press has nothing to refer to, so it leaves no start and the release no click, but the
    // mouse position is still kept up to date.
    press(&canvas, {150, 150});
    EXPECT_FALSE(canvas.drag_start);
    release(&canvas, {150, 150});
    EXPECT_EQ(clicks.size(), 0);
    EXPECT_EQ(canvas.last_mouse_pos, QPoint(150, 150));
}

// --- Guides (zoom 1: the image's y 0..100 lies at widget y 100..200)

TEST_F(Canvas, GuidesFromTheRulers) {
    image();
    // h and v are the totals expected after the case, not its own share, as the guides stay from
    // one case to the next.
    struct Case {
        QPoint from, to;
        size_t h, v;
    };
    const Case cases[] = {
        {{150, 10}, {150, 20}, 0, 0},  // released over its own band: discarded
        {{150, 10}, {150, 21}, 1, 0}, {{10, 150}, {20, 160}, 1, 0},
        {{10, 150}, {21, 10}, 1, 1},   // over the other band it is kept
        {{10, 10}, {150, 150}, 1, 1},  // the corner square starts nothing
    };
    // The bands are 20 pixels wide and position 20 still belongs to them, so 21 is the first that
    // keeps a guide. Only the guide's own band discards it: the vertical guide dropped at (21, 10)
    // lies over the top band and stays.
    for (const Case& c : cases) {
        press(&canvas, c.from);
        drag_to(&canvas, c.to);
        release(&canvas, c.to);
        EXPECT_EQ(canvas.guides_h.size(), c.h) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(canvas.guides_v.size(), c.v) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(canvas._dragging_guide, 0);
    }
    // Guides are stored in image units and may lie off the image: (21 - 100) / 100 = -0.79, and
    // over the 200 px width (21 - 100) / 200 = -0.395.
    EXPECT_DOUBLE_EQ(canvas.guides_h[0], -0.79);  // y 21 lies above the image
    EXPECT_DOUBLE_EQ(canvas.guides_v[0], -0.395);
}

TEST_F(Canvas, ControlPicksAGuideWithinFourPixels) {
    image();
    canvas.guides_h = {0.5};   // widget y 150
    canvas.guides_v = {0.25};  // widget x 150
    // y 146 is exactly 4 pixels from the guide, the farthest that still picks it.
    press(&canvas, {200, 146}, Qt::ControlModifier);
    EXPECT_EQ(canvas._dragging_guide, 'h');
    // A picked guide leaves the list while it is dragged, and the release adds it again at (170 -
    // 100) / 100 = 0.7. Control is needed only for the press.
    EXPECT_TRUE(canvas.guides_h.empty());
    release(&canvas, {200, 170});
    EXPECT_EQ(canvas.guides_h, std::vector<double>{0.7});

    press(&canvas, {200, 175}, Qt::ControlModifier);  // 5 px away: a rubber band
    EXPECT_EQ(canvas._dragging_guide, 0);
    EXPECT_EQ(canvas.drag_start, QPoint(200, 175));
    release(&canvas, {200, 175});

    press(&canvas, {154, 120}, Qt::ControlModifier);  // the vertical one
    EXPECT_EQ(canvas._dragging_guide, 'v');
    // (160 - 100) / 200 = 0.3 along the width.
    release(&canvas, {160, 120});
    EXPECT_EQ(canvas.guides_v, std::vector<double>{0.3});

    // This point is 2 pixels from the horizontal guide and right on the vertical one, so only the
    // missing modifier can prevent the pick.
    press(&canvas, {160, 172});  // without Control no pick
    EXPECT_EQ(canvas._dragging_guide, 0);
    EXPECT_EQ(canvas.guides_h.size(), 1u);
}

TEST_F(Canvas, ToolPointsSnapToGuides) {
    canvas.guides_v = {0.5, 0.51};
    canvas.guides_h = {0.2};
    // Each guide is compared with the value already snapped, so the order of the list matters:
    // 0.49 becomes 0.5, and from there 0.51 is only 0.01 away. y 0.23 is 0.03 from its guide and
    // stays, while 0.185 further down is 0.015 away and snaps.
    const QPointF p = canvas._snap_to_guides(0.49, 0.23);
    EXPECT_DOUBLE_EQ(p.x(), 0.51);  // snapped to 0.5, then from there to 0.51
    EXPECT_DOUBLE_EQ(p.y(), 0.23);
    EXPECT_DOUBLE_EQ(canvas._snap_to_guides(0.2, 0.185).y(), 0.2);
}

TEST(CanvasRuler, TicksStartWithTheRemainderOfTheStep) {
    using T = RulerTick;
    // The arguments are the image's origin, the zoom and the ruler's length; a tick holds its
    // widget position and its image coordinate. With 100 units a step, 300 lands at -250 + 300 =
    // 50, and the next after 500 would be at 350, past the length of 260.
    const auto at_minus_250 = InteractiveLabel::ruler_ticks(-250, 1.0, 260);
    EXPECT_EQ(at_minus_250, (std::vector<T>{{50, 300}, {150, 400}, {250, 500}}));
    // The tick for 0 would be at 10, under the corner square, so the first one shown is 100.
    const auto at_10 = InteractiveLabel::ruler_ticks(10, 1.0, 250);
    EXPECT_EQ(at_10, (std::vector<T>{{110, 100}, {210, 200}}));
    const auto zoomed = InteractiveLabel::ruler_ticks(-1000, 2.5, 600);
    // 500 * 2.5 - 1000 = 250; the tick before it, 400, falls on 0.
    EXPECT_EQ(zoomed.front(), (T{250, 500}));  // the tick at 0 lies in the corner
    // At zoom 0 the ticks would have no distance between them and would never reach the end of the
    // ruler.
    EXPECT_TRUE(InteractiveLabel::ruler_ticks(0, 0.0, 600).empty());
}

TEST(CanvasRuler, LabelsThatWouldOverlapTheLastShownOneAreLeftOut) {
    // Ticks 9 pixels apart (zoomed out to 0.09) with 20-pixel labels: every third label is shown.
    const std::vector<double> close = {22, 31, 40, 49, 58, 67, 76};
    const std::vector<int> wide(close.size(), 20);
    // The label at 22 ends at 42, so with the gap the next may begin at 45: 31 and 40 are left out
    // and 49 is shown. That one moves the limit to 72, which leaves out 58 and 67 and lets 76
    // through. Left-out labels do not move the limit.
    EXPECT_EQ(ruler_labels_that_fit(close, wide, 3),
              (std::vector<bool>{true, false, false, true, false, false, true}));
    // At zoom 1 the ticks are 100 pixels apart: every label is shown.
    EXPECT_EQ(ruler_labels_that_fit({22, 122, 222}, {25, 25, 25}, 3), (std::vector<bool>{true, true, true}));
    // A label that begins exactly `gap` after the last one fits.
    EXPECT_EQ(ruler_labels_that_fit({0, 23, 45}, {20, 20, 20}, 3), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(ruler_labels_that_fit({}, {}, 3).empty());
}

// --- Paint

TEST_F(Canvas, WithoutAnImageOnlyTheCheckerboard) {
    // The text given to the constructor must leave no trace: each pixel is checked against the
    // checkerboard, which also rules out rulers.
    InteractiveLabel label("Combined Mask");
    label.resize(120, 80);
    const QImage img = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The squares are 20 pixels wide, from the widget's corner: (0, 0) is the lighter colour, and
    // (20, 0) and (0, 20) the darker.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixelColor(x, y), QColor(((x / 20 + y / 20) % 2 == 0) ? "#333" : "#2A2A2A"))
                << x << "," << y;
}

TEST_F(Canvas, ImageHighlightsGuidesAndRulers) {
    image(200, 100, QColor(128, 128, 128));
    canvas.set_highlight({0.25, 0.5, 0.75, 0.9});  // (150, 150)-(250, 190)
    canvas.guides_h = {0.3};                       // widget y 130
    QImage img = shot();
    EXPECT_EQ(img.pixelColor(200, 120), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(60, 120), QColor("#222"));      // background beside the image
    EXPECT_EQ(img.pixelColor(200, 150), QColor("#00A3FF"));  // top edge of the highlight
    EXPECT_EQ(img.pixelColor(150, 170), QColor("#00A3FF"));
    EXPECT_EQ(img.pixelColor(200, 170), QColor(128, 128, 128));  // no fill
    // The guide is tested by ranges and not by an exact colour, so it may blend with the grey
    // under it.
    const QColor guide = img.pixelColor(180, 130);
    EXPECT_LT(guide.red(), 60);
    EXPECT_GT(guide.green(), 200);
    EXPECT_GT(guide.blue(), 200);
    EXPECT_EQ(img.pixelColor(380, 5), QColor("#333"));  // the band covers the guide's end
    EXPECT_EQ(img.pixelColor(5, 130), QColor("#333"));
    EXPECT_EQ(img.pixelColor(5, 5), QColor("#222"));  // corner

    // Ruler ticks at zoom 1 with the image at x = -250: the first at x = 50.
    canvas.pan_offset = QPoint(-350, 0);
    img = shot();
    EXPECT_EQ(img.pixelColor(50, 17), QColor("#888"));
    EXPECT_EQ(img.pixelColor(150, 17), QColor("#888"));
    // The neighbour at 49 is plain, so the tick is sharp on that side; 100 would be image x 350,
    // which is no multiple of 100.
    EXPECT_EQ(img.pixelColor(49, 17), QColor("#333"));
    EXPECT_EQ(img.pixelColor(100, 17), QColor("#333"));
    // The left ruler: the image's top at y 100, ticks at 100 and 200.
    EXPECT_EQ(img.pixelColor(17, 200), QColor("#888"));
    EXPECT_EQ(img.pixelColor(17, 150), QColor("#333"));
    // Labels beside their ticks: right of the top ones, above (read upward from) the left ones.
    const auto written = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (img.pixelColor(x, y) != QColor("#333")) return true;
        return false;
    };
    // The areas on either side of the tick at x 50 show which side the label is on; those below do
    // the same for the left tick at y 200.
    EXPECT_TRUE(written(QRect(52, 2, 20, 11)));
    EXPECT_FALSE(written(QRect(30, 2, 18, 11)));
    EXPECT_TRUE(written(QRect(2, 180, 12, 22)));
    EXPECT_FALSE(written(QRect(2, 204, 12, 12)));
}

TEST_F(Canvas, HighZoomDrawsTheRightPartOfTheImage) {
    QPixmap pm(200, 100);
    pm.fill(Qt::red);
    {
        // The inner block ends the painter before the pixmap is handed to the canvas.
        QPainter p(&pm);
        p.fillRect(100, 0, 100, 100, Qt::blue);
    }
    canvas.setPixmap(pm);
    // At zoom 50 the image is 10000 x 5000 on screen and only a small part of it is visible, so a
    // wrong source offset would show up as the wrong colour.
    canvas.zoom_factor = 50;
    // Image x 100 (the colour boundary) at widget x 200: centred origin -4800, pan +0.
    canvas.pan_offset = QPoint(0, 0);
    const QImage img = shot();
    EXPECT_EQ(img.pixelColor(150, 150), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(250, 150), QColor(Qt::blue));
    canvas.pan_offset = QPoint(-5000, 0);  // image x 200 (its right edge) at widget x 200
    const QImage moved = shot();
    EXPECT_EQ(moved.pixelColor(150, 150), QColor(Qt::blue));
    EXPECT_EQ(moved.pixelColor(250, 150), QColor("#222"));
}

TEST_F(Canvas, ToolFrameAndBadge) {
    image();
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    EXPECT_EQ(shot().pixelColor(0, 150), QColor("#333"));  // "select": no frame over the ruler
    canvas.shape_tool = "rect";
    // A hover with no button held tells the canvas where the cursor is; the badge is placed 15
    // pixels right of and below it.
    drag_to(&canvas, {200, 150}, Qt::NoButton);
    QImage img = shot();
    EXPECT_EQ(img.pixelColor(0, 150), QColor(255, 140, 0));
    EXPECT_EQ(img.pixelColor(1, 150), QColor(255, 140, 0));
    EXPECT_EQ(img.pixelColor(2, 150), QColor("#333"));
    EXPECT_EQ(img.pixelColor(218, 168), QColor(50, 255, 50));  // badge at (215, 165), 14 x 14
    // The key event alone changes the badge, without the mouse moving, and its release changes it
    // back.
    QTest::keyPress(&canvas, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(shot().pixelColor(218, 168), QColor(255, 50, 50));
    QTest::keyRelease(&canvas, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(shot().pixelColor(218, 168), QColor(50, 255, 50));
    canvas.shape_tool = "lasso";  // the frame but no badge
    img = shot();
    EXPECT_EQ(img.pixelColor(0, 150), QColor(255, 140, 0));
    // The plain image grey shows that no badge was painted where the rectangle tool had one.
    EXPECT_EQ(img.pixelColor(218, 168), QColor(128, 128, 128));
}

TEST_F(Canvas, ShapesAreDrawnOverTheImage) {
    image();
    // The rectangle covers the left half of the image, widget x 100..200, so x 150 is tinted and x
    // 250 is not.
    canvas.shapes.push_back(std::make_unique<RectShape>(0.0, 0.0, 0.5, 1.0));
    const QImage img = shot();
    const QColor inside = img.pixelColor(150, 150);
    EXPECT_GT(inside.red(), inside.blue() + 20);  // the orange fill over grey
    EXPECT_EQ(img.pixelColor(250, 150), QColor(128, 128, 128));
}

TEST_F(Canvas, ShapesFollowPansAndChangesMadeInPlace) {
    image();
    canvas.shapes.push_back(std::make_unique<RectShape>(0.0, 0.0, 0.5, 1.0));  // widget x 100..200
    canvas.shapes.push_back(std::make_unique<EllipseShape>(0.75, 0.5, 0.1, 0.3));
    // A new canvas given the same state has never painted before, so equal images prove that
    // nothing stale from an earlier paint is left in the first canvas.
    const auto fresh_copy = [&] {
        InteractiveLabel other;
        other.resize(canvas.size());
        other.setPixmap(canvas.pixmap());
        other.zoom_factor = canvas.zoom_factor;
        other.pan_offset = canvas.pan_offset;
        for (const auto& s : canvas.shapes) other.shapes.push_back(s->clone());
        return other.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Painted once before anything changes, so that whatever the canvas keeps between paints is in
    // place and could go stale.
    shot();
    press(&canvas, {100, 100}, {}, Qt::RightButton);
    drag_to(&canvas, {160, 90}, Qt::RightButton);
    release(&canvas, {160, 90}, {}, Qt::RightButton);
    QImage img = shot();
    EXPECT_EQ(img, fresh_copy());
    EXPECT_EQ(img.pixelColor(150, 150), QColor("#222"));  // the image and the rectangle start at x 160
    EXPECT_NE(img.pixelColor(170, 150), QColor(128, 128, 128));

    auto* rect = dynamic_cast<RectShape*>(canvas.shapes[0].get());
    // The left edge is now at 160 + 0.25 * 200 = 210, so x 170, tinted before, has to show the
    // bare image again. No signal tells the canvas, so it must notice the change when it paints.
    rect->move(0.25, 0);  // moved by a tool, without a signal
    rect->selected = true;
    img = shot();
    EXPECT_EQ(img, fresh_copy());
    EXPECT_EQ(img.pixelColor(170, 150), QColor(128, 128, 128));
    // A zoom set directly on the field has to be noticed in the same way.
    canvas.zoom_factor = 1.25;
    EXPECT_EQ(shot(), fresh_copy());
}

// --- Keys

TEST_F(Canvas, EscapeDropsThePolygonUnderConstructionElseTheSelection) {
    image();
    QSignalSpy selection(&canvas, &InteractiveLabel::shape_selection_changed);
    canvas.shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.2, 0.2));
    canvas.shapes.back()->selected = true;
    auto poly = std::make_unique<PolygonShape>(std::vector<QPointF>{{0.5, 0.5}, {0.6, 0.5}});
    // _active_polygon does not own the shape; the list does. The pointer is taken before the move,
    // after which poly is empty.
    canvas._active_polygon = poly.get();
    canvas.shapes.push_back(std::move(poly));
    // The unfinished polygon goes first and its pointer is reset, or it would point to a deleted
    // shape. The selection waits for the second Escape.
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_EQ(canvas.shapes.size(), 1u);
    EXPECT_EQ(canvas._active_polygon, nullptr);
    EXPECT_TRUE(canvas.shapes[0]->selected);
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas.shapes[0]->selected);
    // Clearing the selection with Escape does not emit the signal.
    EXPECT_EQ(selection.size(), 0);
}

TEST_F(Canvas, EscapeEndsAnEraseStrokeAndReleasesTheGrab) {
    image();
    canvas.show();
    // Qt lets only visible widgets grab the mouse, so the window has to be up before grabMouse.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    canvas._paint_drawing = true;
    canvas._paint_last_p = QPointF(0.5, 0.5);
    canvas.grabMouse();
    QTest::keyClick(&canvas, Qt::Key_Escape);
    // If the grab outlived the stroke, mouse events would keep going to the canvas instead of the
    // widgets under the cursor.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(canvas._paint_drawing);
    EXPECT_FALSE(canvas._paint_last_p);
}

TEST_F(Canvas, DeleteRemovesTheActiveFaceElseTheSelectedShapes) {
    image();
    QSignalSpy changed(&canvas, &InteractiveLabel::shapes_changed);
    canvas.multi_roi_mode = true;
    canvas.multi_roi_rects = {QRectF(0, 0, 0.1, 0.1), QRectF(0.2, 0, 0.1, 0.1), QRectF(0.4, 0, 0.1, 0.1)};
    canvas.active_roi_index = 1;
    canvas.shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.2, 0.2));
    canvas.shapes.push_back(std::make_unique<EllipseShape>(0.5, 0.5, 0.1, 0.1));
    canvas.shapes[1]->selected = true;
    // A face is active and a shape is selected; the face is deleted and the shape stays.
    QTest::keyClick(&canvas, Qt::Key_Delete);
    ASSERT_EQ(canvas.multi_roi_rects.size(), 2u);
    EXPECT_EQ(canvas.multi_roi_rects[1], QRectF(0.4, 0, 0.1, 0.1));  // the former face 3 is now 2
    EXPECT_EQ(canvas.active_roi_index, -1);
    EXPECT_EQ(canvas.shapes.size(), 2u);
    // Deleting a face takes no vector undo snapshot.
    EXPECT_TRUE(canvas._undo_stack.empty());
    // The index was reset, so this key passes on to the selected ellipse.
    QTest::keyClick(&canvas, Qt::Key_Backspace);
    EXPECT_EQ(canvas.shapes.size(), 1u);
    EXPECT_EQ(canvas.shapes[0]->type(), "rect");
    // The deleted face did not count as a change of shapes.
    EXPECT_EQ(changed.size(), 1);
    canvas.undo();  // the delete took one snapshot
    EXPECT_EQ(canvas.shapes.size(), 2u);
}

TEST(CanvasKeys, ArrowsNudgeTheRoiOnlyWhileTheCanvasEditsOne) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The widgets, layout and shortcuts belong to the window on the stack and are destroyed with
    // it.
    auto* canvas = new InteractiveLabel(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(canvas);
    layout->addWidget(other);
    window.resize(400, 500);
    int shortcut_moves = 0;
    auto* left = new QShortcut(QKeySequence(Qt::Key_Left), &window);
    QObject::connect(left, &QShortcut::activated, [&] { ++shortcut_moves; });
    auto* shift_left = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Left), &window);
    // Counting 1 for Left and 10 for Shift+Left tells the two shortcuts apart in one number.
    QObject::connect(shift_left, &QShortcut::activated, [&] { shortcut_moves += 10; });
    window.show();
    window.activateWindow();
    // Window shortcuts work only in the active window, so the test cannot go on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    canvas->setPixmap(solid(200, 100));
    canvas->roi_rect = QRectF(0.5, 0.5, 0.2, 0.2);
    QSignalSpy roi(canvas, &InteractiveLabel::roi_changed);

    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Left);  // not in ROI editing: the window's shortcut
    EXPECT_EQ(shortcut_moves, 1);
    canvas->mode_roi = true;
    // With ROI editing on, the focused canvas has to claim the key before the window's shortcut
    // gets it; the unchanged counter shows that it did.
    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(shortcut_moves, 1);
    // One pixel and then ten with Shift make 11 of 200, so x goes from 0.5 to 0.445.
    EXPECT_DOUBLE_EQ(canvas->roi_rect->x(), 0.5 - 11.0 / 200);
    EXPECT_EQ(roi.size(), 2);
    QTest::keyClick(canvas, Qt::Key_Down);  // 1 px of 100
    EXPECT_DOUBLE_EQ(canvas->roi_rect->y(), 0.51);
    canvas->roi_rect = QRectF(0.0, 0.0, 0.2, 0.2);
    QTest::keyClick(canvas, Qt::Key_Left);  // kept inside the page
    EXPECT_EQ(canvas->roi_rect->x(), 0.0);

    // ROI editing is still on, so only the focus decides: without it the canvas must leave the key
    // to the shortcut.
    other->setFocus();  // the focus elsewhere: the shortcut again
    QTest::keyClick(other, Qt::Key_Left);
    EXPECT_EQ(shortcut_moves, 2);
    EXPECT_EQ(canvas->roi_rect->x(), 0.0);
}

// --- Vector undo

TEST_F(Canvas, SixtyPressesGiveFiftyUndos) {
    image();
    // The press takes its snapshot before the guide exists, so the n-th one holds n - 1 guides.
    for (int i = 0; i < 60; ++i) {  // each press in the top ruler places a guide
        press(&canvas, {150, 10});
        release(&canvas, {150, 100 + i});
    }
    EXPECT_EQ(canvas.guides_h.size(), 60u);
    // The stack is limited to 50, so the snapshots of the first ten presses have been dropped.
    EXPECT_EQ(canvas._undo_stack.size(), 50u);
    canvas.undo();  // the last press's guide goes
    EXPECT_EQ(canvas.guides_h.size(), 59u);
    // 49 of these undos find a snapshot and the rest do nothing. The oldest one left is from the
    // 11th press and holds 10 guides, so those can no longer be undone.
    for (int i = 0; i < 60; ++i) canvas.undo();
    EXPECT_EQ(canvas.guides_h.size(), 10u);
}

TEST_F(Canvas, UndoRestoresShapesRoisAndGuides) {
    image();
    QSignalSpy roi(&canvas, &InteractiveLabel::roi_changed);
    QSignalSpy shapes_changed(&canvas, &InteractiveLabel::shapes_changed);
    QSignalSpy selection(&canvas, &InteractiveLabel::shape_selection_changed);
    auto rect = std::make_unique<RectShape>(0.1, 0.2, 0.3, 0.4);
    // Values other than plain geometry are set so that a copy which forgets one of them is caught
    // after the undo.
    rect->fading = 0.35;
    rect->set_blend_mode("subtract");
    rect->selected = true;
    canvas.shapes.push_back(std::move(rect));
    canvas.multi_roi_rects = {QRectF(0.1, 0.1, 0.2, 0.2)};
    canvas.guides_v = {0.4};
    // The first snapshot: the shape, one face and one guide. The second one below holds no shape
    // but the ROI, with the same face and guide.
    canvas.push_undo();  // no ROI here

    canvas.shapes.clear();
    canvas.roi_rect = QRectF(0.2, 0.2, 0.5, 0.5);
    canvas.push_undo();  // with the ROI
    canvas.multi_roi_rects.clear();
    canvas.guides_v.clear();
    canvas.active_roi_index = 3;

    // The ROI is the same before and after this undo and is still reported, so listeners may get a
    // value they already have.
    canvas.undo();  // back to the ROI: reported
    ASSERT_EQ(roi.size(), 1);
    EXPECT_EQ(roi[0][0].toRectF(), QRectF(0.2, 0.2, 0.5, 0.5));
    canvas.undo();  // the ROI goes: reported as cleared
    ASSERT_EQ(roi.size(), 2);
    EXPECT_TRUE(roi[1][0].toRectF().isEmpty());
    EXPECT_FALSE(canvas.roi_rect);
    ASSERT_EQ(canvas.shapes.size(), 1u);
    const auto* back = dynamic_cast<RectShape*>(canvas.shapes[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->get_bounds(), (ShapeBounds{0.1, 0.2, 0.3, 0.4}));
    EXPECT_DOUBLE_EQ(back->fading, 0.35);
    EXPECT_TRUE(back->is_subtract());
    // The selection is not restored, although the shape was selected when the snapshot was taken.
    EXPECT_FALSE(back->selected);
    EXPECT_EQ(canvas.multi_roi_rects, std::vector<QRectF>{QRectF(0.1, 0.1, 0.2, 0.2)});
    EXPECT_EQ(canvas.guides_v, std::vector<double>{0.4});
    // The active face index is not part of a snapshot and keeps its value, even though it lies
    // past the single restored face.
    EXPECT_EQ(canvas.active_roi_index, 3);
    // Each of the two undos emitted both signals once.
    EXPECT_EQ(shapes_changed.size(), 2);
    EXPECT_EQ(selection.size(), 2);

    canvas.undo();  // empty stack: nothing
    EXPECT_EQ(roi.size(), 2);
    EXPECT_EQ(shapes_changed.size(), 2);
}

TEST_F(Canvas, UndoContinuesThePolygonUnderConstruction) {
    image();
    auto poly = std::make_unique<PolygonShape>(std::vector<QPointF>{{0.1, 0.1}, {0.2, 0.1}});
    canvas._active_polygon = poly.get();
    canvas.shapes.push_back(std::move(poly));
    canvas.push_undo();
    canvas._active_polygon->add_point(0.2, 0.3);
    // Stands for a drag in progress, to see what the undo does with a pointer into the old shapes.
    canvas._dragging_shape = canvas._active_polygon;
    canvas.undo();
    ASSERT_NE(canvas._active_polygon, nullptr);
    // The undo replaces the shapes with copies, so the pointer has to move to the restored
    // polygon. It has two points again, and drawing can go on from there.
    EXPECT_EQ(canvas._active_polygon, canvas.shapes[0].get());
    EXPECT_EQ(canvas._active_polygon->points.size(), 2u);
    // The dragged shape no longer exists; keeping the pointer would leave it dangling.
    EXPECT_EQ(canvas._dragging_shape, nullptr);
    // The same again with no polygon under construction: the pointer stays null after the undo.
    canvas.shapes.clear();
    canvas._active_polygon = nullptr;
    canvas.push_undo();
    canvas.undo();
    EXPECT_EQ(canvas._active_polygon, nullptr);
}

TEST_F(Canvas, ClearedStacksUndoNothing) {
    image();
    canvas.shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.2, 0.2));
    // The press stores a snapshot that contains the rectangle. If clear_undo left it in place, the
    // undo below would bring the shape back.
    press(&canvas, {150, 150});
    release(&canvas, {150, 150});
    canvas.shapes.clear();
    canvas.clear_undo();
    canvas.undo();
    EXPECT_TRUE(canvas.shapes.empty());

    QImage layer(4, 4, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::black);
    PaintUndoStep step(QSize(1, 1));
    // The step keeps the 4 x 4 layer as a whole, so undoing it brings that size back in place of
    // the null image set below.
    step.keep_replaced_layer(layer);
    canvas._paint_undo_stack.push_back(step);
    canvas.paint_layer = QImage();
    EXPECT_TRUE(canvas.undo_paint());
    EXPECT_EQ(canvas.paint_layer->size(), QSize(4, 4));
    // The only step is used up, and the return value says so. The step pushed next is therefore
    // the only one that clear_paint_undo has to remove.
    EXPECT_FALSE(canvas.undo_paint());
    canvas._paint_undo_stack.push_back(step);
    canvas.clear_paint_undo();
    EXPECT_FALSE(canvas.undo_paint());
}

TEST_F(Canvas, EveryLeftPressButEraseTakesASnapshot) {
    image();
    press(&canvas, {150, 150});
    release(&canvas, {150, 150});
    // An erase press leaves the vector stack alone, so the count stays at the one snapshot from
    // the press before it.
    canvas.shape_tool = "erase";
    press(&canvas, {150, 150});
    release(&canvas, {150, 150});
    EXPECT_EQ(canvas._undo_stack.size(), 1u);
}

TEST_F(Canvas, DeselectAllSignalsOnlyAChange) {
    QSignalSpy selection(&canvas, &InteractiveLabel::shape_selection_changed);
    canvas.shapes.push_back(std::make_unique<RectShape>(0.1, 0.1, 0.2, 0.2));
    // Nothing is selected, so there is nothing to report. With one shape selected, the second call
    // emits exactly once.
    canvas.deselect_all_shapes();
    EXPECT_EQ(selection.size(), 0);
    canvas.shapes[0]->selected = true;
    canvas.deselect_all_shapes();
    EXPECT_EQ(selection.size(), 1);
    EXPECT_FALSE(canvas.any_shape_selected());
}
