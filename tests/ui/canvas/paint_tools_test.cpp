// The painted mask of MASK CONSTRUCTION: the layer and its place on the full canvas, erase strokes,
// their flattening and undo, lasso and marquee selections, the brush outline.
#include "canvas_events.h"
#include "support/image_baseline.h"
#include "ui/canvas/image_reduction.h"
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/paint_stroke.h"
#include "ui/canvas/paint_undo.h"

#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace brelvik;
using namespace brelvik::test;

namespace {

// Fully transparent and fully opaque pixels read the same premultiplied or not, so these values
// can be compared exactly with what pixel() returns.
constexpr QRgb CLEAR = 0;
constexpr QRgb BLACK = 0xFF000000;
constexpr QRgb WHITE = 0xFFFFFFFF;

// Gives each test a fresh canvas with the eraser chosen. Tests work in fractions of the displayed
// image; the helpers turn these into widget positions and send mouse events, so strokes and
// selections take the same path as user input.
class PaintTools : public ::testing::Test {
protected:
    // A 200 x 100 image at zoom 1 lies at (100, 100, 200, 100).
    void SetUp() override {
        canvas.resize(400, 300);
        QPixmap pm(200, 100);
        pm.fill(Qt::white);
        canvas.setPixmap(pm);
        canvas.shape_tool = "erase";
    }
    // Holds while the image occupies that rectangle: at(0.5, 0.5) is (200, 150). A test that
    // changes the pixmap must choose a zoom that keeps the image 200 x 100.
    static QPointF at(double nx, double ny) { return {100 + nx * 200, 100 + ny * 100}; }
    void stroke(QPointF from, QPointF to, Qt::KeyboardModifiers m = {}) {
        drag(&canvas, at(from.x(), from.y()), at(to.x(), to.y()), m);
    }
    void click(double nx, double ny) {
        press(&canvas, at(nx, ny));
        release(&canvas, at(nx, ny));
    }
    // Borrows another tool for one drag and puts the old one back, so a stroke that follows still
    // erases.
    void marquee(const char* tool, QPointF from, QPointF to, Qt::KeyboardModifiers m = {}) {
        const QString before = canvas.shape_tool;
        canvas.shape_tool = tool;
        drag(&canvas, at(from.x(), from.y()), at(to.x(), to.y()), m);
        canvas.shape_tool = before;
    }
    // The layer's pixels are transparent, opaque black or opaque white only; the black ones' bounds.
    static QRect black_bounds(const QImage& layer) {
        QRect r;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x) {
                const QRgb v = layer.pixel(x, y);
                // A non-fatal check, so a call whose result is ignored still verifies that the
                // layer holds just these three values.
                EXPECT_TRUE(v == CLEAR || v == BLACK || v == WHITE) << x << "," << y << " " << std::hex << v;
                // Uniting with a null rectangle gives the other one, so the bounds start at the
                // first black pixel, and a layer without black returns QRect().
                if (v == BLACK) r |= QRect(x, y, 1, 1);
            }
        return r;
    }

    InteractiveLabel canvas;
};

}  // namespace

TEST(PaintStroke, BrushWidthAndPieces) {
    // The width is a fraction of the longer side: 0.02 x 2048 = 40.96, and for the upright page
    // 0.02 x 11585 = 231.7, not 0.02 x 8192.
    EXPECT_DOUBLE_EQ(brush_width_px(20 / 1000.0, QSize(2048, 2048)), 40.96);
    EXPECT_DOUBLE_EQ(brush_width_px(0.02, QSize(8192, 11585)), 231.7);
    struct Case {
        double length, width;
        int pieces;
    };
    // A wide brush needs few pieces for its length, and the narrow ones here come to pieces of one
    // pixel (3 / 3 and 10 / 10). Length 0 still gives one piece; without it a click would leave no
    // dot.
    for (const Case& c :
         {Case{100, 20, 22}, Case{0, 20, 1}, Case{3, 1, 3}, Case{40, 231.7, 1}, Case{10, 2, 10}}) {
        EXPECT_EQ(stroke_piece_count(c.length, c.width), c.pieces) << c.length << " " << c.width;
    }
    QImage img(200, 50, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The drawing returns the number of pieces it used, which has to agree with the table: length
    // 100 at width 20 gives 22.
    EXPECT_EQ(draw_stroke_pieces(p, {50, 25}, {150, 25}, 20), 22);
    EXPECT_EQ(draw_stroke_pieces(p, {20, 20}, {20, 20}, 10), 1);
}

TEST(PaintStroke, FlatteningGivesThreeValues) {
    struct Case {
        QRgb before;  // straight ARGB over the whole image
        QRgb after;
    };
    // Colour is judged apart from opacity: white at alpha 40 becomes opaque white although its
    // premultiplied channels are only 40, and black at alpha 1 becomes opaque black. The first two
    // cases sit on both sides of the limit, sums 384 and 383. Alpha 0 stays clear whatever the
    // colour.
    const Case cases[] = {
        {qRgba(128, 128, 128, 255), WHITE},  // R + G + B = 384
        {qRgba(127, 128, 128, 255), BLACK}, {qRgba(255, 255, 255, 40), WHITE},
        {qRgba(0, 0, 0, 1), BLACK},         {qRgba(255, 255, 255, 0), CLEAR},
    };
    for (const Case& c : cases) {
        QImage img(9, 9, QImage::Format_ARGB32);
        img.fill(c.before);
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
        flatten_binary_mask(img);
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        // The centre is 4 px from the nearest border pixel, beyond the blur's reach of 3, so the
        // border cannot affect the value read.
        EXPECT_EQ(img.pixel(4, 4), c.after) << std::hex << c.before;
    }
    // One black pixel grows by the blur's reach: three pixels along an axis, not four.
    QImage dot(21, 21, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(10, 10, BLACK);
    flatten_binary_mask(dot);
    EXPECT_EQ(dot.pixel(13, 10), BLACK);
    EXPECT_EQ(dot.pixel(14, 10), CLEAR);
    // The growth is round, not square: the offset (2, 2) is about 2.8 px away and turns black, (2,
    // 3) is about 3.6 px away and stays clear.
    EXPECT_EQ(dot.pixel(12, 12), BLACK);
    EXPECT_EQ(dot.pixel(12, 13), CLEAR);
}

TEST(PaintUndoPacking, RoundTripsAndRefusesBrokenData) {
    QImage img(300, 70, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // A fixed seed keeps the data the same on every run. The left side is one transparent area
    // that packs into long runs; the right side is noise of black and half-transparent pixels that
    // hardly does.
    QRandomGenerator rng(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (x > 150) img.setPixel(x, y, rng.bounded(3) == 0 ? BLACK : 0x80402010);
    // Columns 20 to 269 take in both the even area and the noise.
    const QRect part(20, 5, 250, 60);
    const QByteArray packed = pack_pixels(img, part);
    QImage back(img.size(), img.format());
    // White occurs nowhere in the source, so a pixel written outside the part would show.
    back.fill(WHITE);
    ASSERT_TRUE(unpack_pixels(packed, back, part));
    EXPECT_EQ(back.copy(part), img.copy(part));
    EXPECT_EQ(back.pixel(0, 0), WHITE) << "outside the part: untouched";
    // Unpacked, this area would take 150 x 70 x 4 = 42000 bytes; the limit is 840.
    EXPECT_LT(pack_pixels(img, QRect(0, 0, 150, 70)).size(), 70 * 12) << "a run a row";
    // The packed data must fit the part exactly: one byte short, four bytes too many or a part of
    // another size is refused.
    EXPECT_FALSE(unpack_pixels(packed.left(packed.size() - 1), back, part));
    EXPECT_FALSE(unpack_pixels(packed + QByteArray(4, '\1'), back, part));
    EXPECT_FALSE(unpack_pixels(packed, back, QRect(0, 0, 10, 10)));
    EXPECT_FALSE(unpack_pixels(QByteArray(8, '\0'), back, QRect(0, 0, 1, 1)));
    // The part reaches to x 309 in an image 300 wide. It is refused whole, not cut down to the
    // image.
    EXPECT_TRUE(pack_pixels(img, QRect(290, 0, 20, 10)).isEmpty()) << "a part beyond the image";
}

TEST_F(PaintTools, AClickLeavesAHardRoundDotAndGrabsTheMouse) {
    canvas.show();
    // Qt lets a widget grab the mouse only while it is visible, so the grab cannot be tested
    // before the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    canvas.brush_size_norm = 0.1;  // 20 px across the 200 x 100 layer
    press(&canvas, at(0.5, 0.5));
    EXPECT_EQ(QWidget::mouseGrabber(), &canvas);
    release(&canvas, at(0.5, 0.5));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    ASSERT_TRUE(canvas.paint_layer);
    EXPECT_EQ(canvas.paint_layer->size(), QSize(200, 100)) << "the displayed image's size";
    // No canvas size has been set, so the layer covers the displayed image and is marked as such.
    EXPECT_TRUE(canvas._paint_layer_is_crop);
    const QRect dot = black_bounds(*canvas.paint_layer);
    // 20 px across, grown by up to 3 px each side by the flattening.
    EXPECT_GE(dot.width(), 20);
    EXPECT_LE(dot.width(), 27);
    // The click falls on the corner between pixels 99 and 100. A dot from 100 - n to 99 + n has
    // its middle at 99.5, which QRect::center() rounds down to 99; the same gives 49 for y.
    EXPECT_EQ(dot.center(), QPoint(99, 49));
    EXPECT_EQ(canvas._paint_undo_stack.size(), 1u);
    EXPECT_TRUE(canvas._undo_stack.empty()) << "no vector snapshot for the eraser";
}

TEST_F(PaintTools, EachStrokeIsFlattenedAloneAndUndoneByItself) {
    canvas.brush_size_norm = 0.05;  // 10 px
    stroke({0.1, 0.25}, {0.4, 0.25});
    // The eraser goes on changing the layer, so the state after the first stroke is kept as a
    // separate copy.
    const QImage first = canvas.paint_layer->copy();
    stroke({0.6, 0.75}, {0.9, 0.75});
    // Flattening the whole layer again would grow the first stroke.
    EXPECT_EQ(canvas.paint_layer->copy(0, 0, 100, 50), first.copy(0, 0, 100, 50));
    EXPECT_NE(*canvas.paint_layer, first);
    // Called for its check of the pixel values; the bounds are not needed.
    black_bounds(*canvas.paint_layer);

    // The dots are 4 px apart but 10 px wide, so neighbours overlap. Undoing one has to bring back
    // the pixels of the dot beneath it, not just clear its area.
    for (int i = 0; i < 43; ++i) click(0.02 * (i + 3), 0.5);  // 45 strokes
    // The stack holds 40 entries, so the five oldest of the 45 strokes can no longer be undone.
    EXPECT_EQ(canvas._paint_undo_stack.size(), 40u);
    int undone = 0;
    while (canvas.undo_paint()) ++undone;
    EXPECT_EQ(undone, 40);
    EXPECT_FALSE(canvas.undo_paint());
    // Back to the state after the first five strokes: the two lines and three dots.
    QImage five = first.copy();
    {
        // The expected state is drawn anew on a second canvas of the same size, image and brush,
        // so the comparison is exact to the pixel.
        InteractiveLabel replay;
        replay.resize(400, 300);
        replay.setPixmap(canvas.pixmap());
        replay.shape_tool = "erase";
        replay.brush_size_norm = 0.05;
        drag(&replay, at(0.1, 0.25), at(0.4, 0.25));
        drag(&replay, at(0.6, 0.75), at(0.9, 0.75));
        for (int i = 0; i < 3; ++i) {
            press(&replay, at(0.02 * (i + 3), 0.5));
            release(&replay, at(0.02 * (i + 3), 0.5));
        }
        five = *replay.paint_layer;
    }
    EXPECT_EQ(*canvas.paint_layer, five);
}

TEST_F(PaintTools, EscapeAndUndoEndTheStrokeInProgress) {
    press(&canvas, at(0.2, 0.5));
    move_to(&canvas, at(0.5, 0.5));
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas._paint_drawing);
    // Escape keeps what was drawn so far: the line from x 40 to 100, plus its round ends, is more
    // than 60 px wide.
    const QRect line = black_bounds(*canvas.paint_layer);
    EXPECT_GT(line.width(), 60);
    press(&canvas, at(0.2, 0.8));
    move_to(&canvas, at(0.5, 0.8));
    // Undo during a drag first finishes the stroke as an undo step of its own and then takes back
    // that step, leaving the first line alone.
    EXPECT_TRUE(canvas.undo_paint()) << "the stroke ends, then it is undone";
    EXPECT_FALSE(canvas._paint_drawing);
    EXPECT_EQ(black_bounds(*canvas.paint_layer), line);
    release(&canvas, at(0.5, 0.8));
    EXPECT_EQ(black_bounds(*canvas.paint_layer), line) << "the release after it draws nothing";
}

TEST_F(PaintTools, MarqueesAndLassoCombineAndClipTheStrokes) {
    canvas.brush_size_norm = 0.1;
    // Rectangle minus an ellipse in its middle, in displayed-image pixels.
    marquee("marquee_rect", {0.1, 0.2}, {0.9, 0.8});
    // Control subtracts. In layer pixels the rectangle is (20, 20) to (180, 80) and the ellipse is
    // centred on (100, 50), right in the path of the stroke at y 50.
    marquee("marquee_ellipse", {0.4, 0.3}, {0.6, 0.7}, Qt::ControlModifier);
    ASSERT_TRUE(canvas.selection_path);
    EXPECT_TRUE(canvas.selection_path->contains(QPointF(30, 50)));
    EXPECT_FALSE(canvas.selection_path->contains(QPointF(100, 50)));
    stroke({0.0, 0.5}, {1.0, 0.5});
    const QImage& layer = *canvas.paint_layer;
    EXPECT_EQ(layer.pixel(30, 50), BLACK);
    EXPECT_EQ(layer.pixel(170, 50), BLACK);
    EXPECT_EQ(layer.pixel(100, 50), CLEAR) << "the ellipse was taken out";
    EXPECT_EQ(layer.pixel(10, 50), CLEAR) << "outside the rectangle";
    EXPECT_EQ(layer.pixel(19, 50), CLEAR) << "the flattening's growth stays inside";
    // Clipping before the flattening alone would not do, since flattening grows the black by up to
    // 3 px; the first black column has to be exactly the rectangle's left edge.
    EXPECT_EQ(black_bounds(layer).left(), 20);

    // A marquee of 4 x 4 displayed pixels drops the selection; one of 100 x 3 replaces it.
    marquee("marquee_rect", {0.5, 0.5}, {0.52, 0.54});
    EXPECT_FALSE(canvas.selection_path);
    // Being thin is no reason to drop a marquee: this one is only 3 px high but 100 px long.
    marquee("marquee_rect", {0.1, 0.5}, {0.6, 0.53});
    ASSERT_TRUE(canvas.selection_path);
    EXPECT_EQ(canvas.selection_path->boundingRect(), QRectF(20, 50, 100, 3));
    // Shift unites; a lasso of fewer than three points encloses nothing.
    canvas.shape_tool = "lasso";
    press(&canvas, at(0.1, 0.1));
    move_to(&canvas, at(0.3, 0.1));
    move_to(&canvas, at(0.3, 0.3));
    // Shift is given with the release, so that is where the way of combining is decided. The
    // triangle (20, 10), (60, 10), (60, 30) holds (55, 15), while (50, 51) belongs to the earlier
    // marquee.
    release(&canvas, at(0.3, 0.3), Qt::ShiftModifier);
    EXPECT_TRUE(canvas.selection_path->contains(QPointF(55, 15)));
    EXPECT_TRUE(canvas.selection_path->contains(QPointF(50, 51)));
    const QPainterPath kept = *canvas.selection_path;
    press(&canvas, at(0.8, 0.8));
    release(&canvas, at(0.8, 0.8), Qt::ShiftModifier);
    EXPECT_EQ(*canvas.selection_path, kept);
    // Without Shift it replaces the selection with nothing, as a click with a marquee drops it.
    press(&canvas, at(0.8, 0.8));
    release(&canvas, at(0.8, 0.8));
    EXPECT_FALSE(canvas.selection_path);
}

TEST_F(PaintTools, AFullPageLayerUnderTheDisplayedCrop) {
    // The displayed image is the part (0.25, 0.25, 0.5, 0.5) of an 800 x 400 canvas.
    canvas._paint_canvas_w = 800;
    canvas._paint_canvas_h = 400;
    // The crop begins at canvas pixel (200, 100) and measures 400 x 200, so a displayed fraction
    // is scaled by the crop's size and then shifted: (0, 1) gives (200, 100 + 200).
    canvas._paint_display_norm = QRectF(0.25, 0.25, 0.5, 0.5);
    EXPECT_EQ(canvas._norm_display_to_canvas_px({0.5, 0.5}), QPointF(400, 200));
    EXPECT_EQ(canvas._norm_display_to_canvas_px({0, 1}), QPointF(200, 300));
    // A layer made over the crop before the canvas was known is stretched into the crop.
    QImage old(200, 100, QImage::Format_ARGB32_Premultiplied);
    old.fill(Qt::transparent);
    // Stretched by two and shifted, this block lands on x 200 to 239 and y 100 to 119, which holds
    // (210, 105); (190, 105) lies outside the crop.
    QPainter(&old).fillRect(0, 0, 20, 10, Qt::black);
    canvas.set_paint_layer(old, true);
    canvas._ensure_paint_layer();
    ASSERT_EQ(canvas.paint_layer->size(), QSize(800, 400));
    EXPECT_FALSE(canvas._paint_layer_is_crop);
    EXPECT_EQ(canvas.paint_layer->pixel(210, 105), BLACK);
    EXPECT_EQ(canvas.paint_layer->pixel(190, 105), CLEAR);
    // Takes the converted block away, so that the bounds below belong to the stroke alone.
    canvas.paint_layer->fill(Qt::transparent);

    // Strokes land inside the crop; the selection is mapped there too.
    marquee("marquee_rect", {0.0, 0.0}, {0.5, 1.0});
    // The stroke starts at canvas x 200 + 0.1 x 400 = 240. The brush is 0.02 x 800 = 16 px wide,
    // so its cap and 3 px of growth reach back to about 229. It would run on to 560 without the
    // selection.
    stroke({0.1, 0.5}, {0.9, 0.5});
    const QRect marked = black_bounds(*canvas.paint_layer);
    EXPECT_TRUE(QRect(200, 100, 400, 200).contains(marked)) << marked.x() << "," << marked.y();
    EXPECT_LE(marked.right(), 399) << "the selection's right edge at the crop's middle";
    EXPECT_GE(marked.left(), 226) << "the round cap and the flattening before the first point";
}

TEST_F(PaintTools, ALayerRemadeAtAnotherSizeIsUndoneWhole) {
    canvas.brush_size_norm = 0.05;
    stroke({0.1, 0.5}, {0.3, 0.5});
    const QImage small = *canvas.paint_layer;
    // Giving the canvas a new size between strokes makes the next stroke replace the layer with a
    // scaled one. The stroke and the change of size form a single undo step, which brings back the
    // old pixels, size and crop mark together.
    canvas._paint_canvas_w = 400;
    canvas._paint_canvas_h = 200;
    stroke({0.6, 0.5}, {0.8, 0.5});
    EXPECT_EQ(canvas.paint_layer->size(), QSize(400, 200));
    EXPECT_EQ(canvas.paint_layer->pixel(80, 100), BLACK) << "the old stroke scaled with the layer";
    ASSERT_TRUE(canvas.undo_paint());
    EXPECT_EQ(*canvas.paint_layer, small);
    EXPECT_TRUE(canvas._paint_layer_is_crop);
}

TEST_F(PaintTools, UndoKeepsOnlyWhatTheStrokesReached) {
    canvas._paint_canvas_w = 4096;
    canvas._paint_canvas_h = 2048;
    for (int i = 0; i < 45; ++i) stroke({0.1, 0.02 * i + 0.05}, {0.9, 0.02 * i + 0.05});
    EXPECT_EQ(canvas._paint_undo_stack.size(), 40u);
    // One copy of this layer is 32 MB.
    EXPECT_LT(canvas.paint_undo_bytes(), std::size_t(16) << 20);
    // The lower budget takes effect when the next stroke is recorded. Packed strokes differ in
    // size, so the number left is given as a range, but the newest step has to survive.
    canvas._paint_undo_budget = canvas._paint_undo_stack.back().bytes() * 3;
    stroke({0.1, 0.95}, {0.9, 0.95});
    EXPECT_LE(canvas._paint_undo_stack.size(), 4u) << "the budget drops the oldest";
    EXPECT_GE(canvas._paint_undo_stack.size(), 1u);
    // Clearing also empties the history, so the steps recorded before it cannot be undone
    // afterwards.
    canvas.clear_paint_layer();
    EXPECT_TRUE(canvas._paint_undo_stack.empty());
    EXPECT_EQ(black_bounds(*canvas.paint_layer), QRect());
}

TEST_F(PaintTools, BrushOutlineRadii) {
    canvas._paint_canvas_w = 2048;
    canvas._paint_canvas_h = 1024;
    const QRectF r = canvas._get_final_rect();  // 200 x 100
    auto [rx, ry] = canvas._brush_display_radii_widget(r);
    // Half the brush width in canvas pixels, scaled to the view: 20.48 x 200 / 2048 = 2 widget
    // pixels, and the same for y.
    EXPECT_NEAR(rx, 0.5 * 40.96 * 200 / 2048, 1e-9);
    EXPECT_NEAR(ry, 0.5 * 40.96 * 100 / 1024, 1e-9);
    canvas._paint_display_norm = QRectF(0.25, 0.25, 0.5, 0.5);
    std::tie(rx, ry) = canvas._brush_display_radii_widget(r);
    // With the crop shown, the 200 widget pixels span only 1024 canvas pixels, so the same brush
    // looks twice as large: radius 4.
    EXPECT_NEAR(rx, 0.5 * 40.96 * 200 / 1024, 1e-9);
    // Without a canvas size the displayed image is the measure: 0.02 x 200 = 4 px, doubled by the
    // zoom, gives a radius of 4. The rectangle is fetched again because it depends on the zoom.
    canvas._paint_canvas_w = canvas._paint_canvas_h = 0;
    canvas._paint_display_norm.reset();
    canvas.zoom_factor = 2;
    std::tie(rx, ry) = canvas._brush_display_radii_widget(canvas._get_final_rect());
    EXPECT_NEAR(rx, 0.02 * 200 * 2 / 2, 1e-9);
}

TEST_F(PaintTools, ErasedStrokeBrushCircleAndDashedSelection) {
    canvas.brush_size_norm = 0.08;
    stroke({0.15, 0.3}, {0.55, 0.6});
    marquee("marquee_ellipse", {0.6, 0.15}, {0.95, 0.85});
    // The eraser's outline follows the pointer over the canvas.
    move_to(&canvas, QPointF(330, 160), {}, Qt::NoButton);
    QImage shot = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixelColor(at(0.35, 0.45).toPoint()), QColor(0, 0, 0)) << "erased";
    EXPECT_MATCHES_BASELINE(shot, "canvas/paint_tools", {8, 0.002});
    // A marquee being drawn: its dashed preview, and no eraser outline for this tool.
    canvas.shape_tool = "marquee_rect";
    press(&canvas, at(0.05, 0.7));
    move_to(&canvas, at(0.4, 0.9));
    // Grabbed before the release, while the marquee is still being dragged; after it the preview
    // would have become a selection.
    shot = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    release(&canvas, at(0.4, 0.9));
    EXPECT_MATCHES_BASELINE(shot, "canvas/paint_marquee", {8, 0.002});
}

TEST(ImageReductionTest, BoxAveragesAndAppliesChangesWhereTheyHappened) {
    QImage src(64, 32, QImage::Format_ARGB32_Premultiplied);
    src.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the image is no longer being painted when
    // the reduction reads it.
    QPainter(&src).fillRect(0, 0, 8, 32, Qt::black);
    ImageReduction r;
    EXPECT_EQ(r.get(src, 2.9), nullptr) << "below three source pixels a widget pixel";
    const QImage* small = r.get(src, 13);  // the largest power of two up to 13 / 1.5
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(r.factor(), 8);
    // Each small pixel averages an 8 x 8 block. The black strip is just one block wide, so column
    // 0 is solid and column 1 stays clear.
    EXPECT_EQ(small->size(), QSize(8, 4));
    EXPECT_EQ(small->pixel(0, 0), BLACK);
    EXPECT_EQ(small->pixel(1, 0), CLEAR);
    // A change noted where it happened; an unnoted one rebuilds the whole.
    QPainter(&src).fillRect(16, 0, 4, 8, Qt::black);
    small = r.get(src, 13, QRect(16, 0, 4, 8), true);
    // The new bar fills 4 of the 8 columns of block (2, 0), half its area: 255 / 2, rounded down
    // to 127.
    EXPECT_EQ(qAlpha(small->pixel(2, 0)), 127);
    QPainter(&src).fillRect(56, 24, 8, 8, Qt::black);
    small = r.get(src, 13);
    EXPECT_EQ(small->pixel(7, 3), BLACK);
}

TEST_F(PaintTools, AShrunkenLayerShowsEveryStrokeAndUndo) {
    // A 4000 x 2000 canvas shown in 200 x 100: its reduction is drawn.
    QPixmap pm(4000, 2000);
    pm.fill(Qt::white);
    canvas.setPixmap(pm);
    // 4000 x 0.05 = 200 and 2000 x 0.05 = 100, so the image keeps the place that at() assumes,
    // with 20 canvas pixels to a widget pixel.
    canvas.zoom_factor = 0.05;
    canvas.brush_size_norm = 0.05;
    const auto shown = [&](double nx, double ny) {
        // Every call grabs anew and so repaints the canvas; a stale reduction would show up here.
        return canvas.grab().toImage().pixelColor(at(nx, ny).toPoint());
    };
    EXPECT_EQ(shown(0.5, 0.5), QColor(Qt::white));
    stroke({0.2, 0.5}, {0.8, 0.5});
    EXPECT_EQ(shown(0.5, 0.5), QColor(Qt::black));
    stroke({0.2, 0.2}, {0.8, 0.2});
    EXPECT_EQ(shown(0.5, 0.2), QColor(Qt::black));
    ASSERT_TRUE(canvas.undo_paint());
    EXPECT_EQ(shown(0.5, 0.2), QColor(Qt::white)) << "the undo reaches what is shown";
    EXPECT_EQ(shown(0.5, 0.5), QColor(Qt::black));
    // Changes the layer directly, past the strokes and the undo, so nothing reports which area
    // changed; the display has to notice it all the same.
    canvas.paint_layer->fill(Qt::transparent);  // a change made elsewhere
    EXPECT_EQ(shown(0.5, 0.5), QColor(Qt::white));
    QPixmap other(4000, 2000);
    other.fill(Qt::gray);
    canvas.setPixmap(other);
    EXPECT_EQ(shown(0.5, 0.5), QColor(Qt::gray)) << "a new image";
}
