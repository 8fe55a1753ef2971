/*
 * Checks the rectangle, ellipse and polygon shapes as records, as areas and as objects under the
 * mouse. from_dict builds a shape from JSON and to_dict writes it back; contains, get_bounds and
 * get_mask_path answer questions about its area; hit_handle names the handle under the pointer and
 * resize_handle moves that handle. Coordinates are normalised to 0..1, and pixels come in only
 * through the size or view rectangle passed to a call.
 */
#include "core/mask/mask_shapes.h"
#include "core/base/json_io.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

using namespace brelvik;

TEST(MaskShapes, RoundTripKeepsKeysValuesAndTypeColours) {
    struct Case {
        const char* text;
        const char* keys;
        QColor color;
    };
    // The colour follows the type, except that the subtracting polygon has the colour of its mode
    // instead of the polygon one. The key lists also fix the order in which to_dict writes its
    // keys.
    const Case cases[] = {
        {R"({"type": "rect", "x0": 0.8, "y0": 0.6, "x1": 0.2, "y1": 0.1, "fading": 0.25, "blend_mode": "add"})",
         "type x0 y0 x1 y1 fading blend_mode", QColor(255, 165, 0, 180)},
        {R"({"type": "ellipse", "cx": 0.5, "cy": 0.4, "rx": 0.1, "ry": 0.2, "fading": 0.0, "blend_mode": "add"})",
         "type cx cy rx ry fading blend_mode", QColor(0, 200, 255, 180)},
        {R"({"type": "polygon", "points": [[0.1, 0.1], [0.5, 0.2], [0.3, 0.6]], "closed": false, "fading": 0.5, "blend_mode": "add"})",
         "type points closed fading blend_mode", QColor(180, 0, 255, 180)},
        {R"({"type": "polygon", "points": [[0.1, 0.1], [0.5, 0.2], [0.3, 0.6]], "closed": true, "fading": 0.0, "blend_mode": "subtract"})",
         "type points closed fading blend_mode", QColor(255, 50, 50, 180)},
    };
    for (const auto& c : cases) {
        const Json in = parse_json(c.text);
        auto shape = MaskShape::from_dict(in);
        ASSERT_TRUE(shape) << c.text;
        EXPECT_FALSE(shape->selected);
        EXPECT_EQ(shape->color, c.color) << c.text;
        const Json out = shape->to_dict();
        std::string keys;
        for (auto it = out.begin(); it != out.end(); ++it) keys += (keys.empty() ? "" : " ") + it.key();
        EXPECT_EQ(keys, c.keys);
        Json expected = in;
        // The input has x0 = 0.8 and x1 = 0.2. Each pair is sorted on reading, so the record
        // written back differs from the one read.
        if (in["type"] == "rect") {  // corners come back ordered
            expected["x0"] = 0.2, expected["x1"] = 0.8, expected["y0"] = 0.1, expected["y1"] = 0.6;
        }
        EXPECT_EQ(out, expected) << out.dump();
        // Once the corners are in order, a second round trip changes nothing.
        EXPECT_EQ(MaskShape::from_dict(out)->to_dict(), out);
    }
}

TEST(MaskShapes, FromDictDefaultsAndErrors) {
    // An unknown type, a missing type and a value that is no object all give null. A known type
    // with bad numbers throws instead, as the loop at the end shows.
    EXPECT_EQ(MaskShape::from_dict(parse_json(R"({"type": "star"})")), nullptr);
    EXPECT_EQ(MaskShape::from_dict(parse_json(R"({"x0": 1})")), nullptr);
    EXPECT_EQ(MaskShape::from_dict(Json("rect")), nullptr);

    auto poly = MaskShape::from_dict(parse_json(R"({"type": "polygon", "points": [[0,0],[1,0],[0,1]]})"));
    ASSERT_TRUE(poly);
    EXPECT_TRUE(dynamic_cast<PolygonShape&>(*poly).closed);
    EXPECT_EQ(poly->fading, 0.0);
    EXPECT_EQ(poly->blend_mode, "add");
    // A polygon without points is accepted and simply has an empty path, whereas a point with a
    // single coordinate is an error.
    auto empty = MaskShape::from_dict(parse_json(R"({"type": "polygon"})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->get_mask_path(100, 100).isEmpty());
    // A number written as text is read as a number; only text that is not numeric, like "soft",
    // throws.
    EXPECT_DOUBLE_EQ(
        MaskShape::from_dict(parse_json(R"({"type": "ellipse", "cx": 0, "cy": 0, "rx": 1, "ry": 1,
                                                       "fading": "0.5"})"))
            ->fading,
        0.5);

    for (const char* bad : {R"({"type": "rect", "x0": 0, "y0": 0, "x1": 1})",
                            R"({"type": "ellipse", "cx": 0, "cy": 0, "rx": 1})",
                            R"({"type": "rect", "x0": 0, "y0": 0, "x1": 1, "y1": "wide"})",
                            R"({"type": "rect", "x0": 0, "y0": 0, "x1": 1, "y1": 1, "fading": "soft"})",
                            R"({"type": "polygon", "points": [[0, 0], [1]]})"})
        EXPECT_THROW(MaskShape::from_dict(parse_json(bad)), ShapeDataError) << bad;
}

TEST(MaskShapes, ContainsAndBounds) {
    const RectShape r(0.2, 0.2, 0.6, 0.4);
    EXPECT_TRUE(r.contains(0.2, 0.4));  // edges are inside
    EXPECT_FALSE(r.contains(0.61, 0.3));
    const EllipseShape e(0.5, 0.5, 0.2, 0.1);
    EXPECT_TRUE(e.contains(0.7, 0.5));
    // The point is within the bounding box but outside the curve: (0.15 / 0.2)² + (0.08 / 0.1)² =
    // 1.2, which is more than 1.
    EXPECT_FALSE(e.contains(0.65, 0.58));
    // With a zero radius not even the centre is inside.
    EXPECT_FALSE(EllipseShape(0.5, 0.5, 0, 0.1).contains(0.5, 0.5));
    EXPECT_EQ(e.get_bounds(), (ShapeBounds{0.3, 0.4, 0.7, 0.6}));
    EXPECT_EQ(PolygonShape().get_bounds(), ShapeBounds{});
}

TEST(MaskShapes, OpenPolygonFillsItsMaskPathButContainsNothing) {
    // The polygon starts open. Filling closes the outline by itself, so the mask is painted, while
    // contains waits for `closed`.
    PolygonShape open({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    EXPECT_FALSE(open.contains(0.5, 0.3));
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.fillPath(open.get_mask_path(100, 100), Qt::white);
    p.end();
    EXPECT_EQ(img.pixelColor(50, 30), QColor(Qt::white));
    open.close();
    EXPECT_TRUE(open.contains(0.5, 0.3));

    PolygonShape two({{0.1, 0.1}, {0.9, 0.9}});
    // Closing takes at least three points; with two the call has no effect.
    two.close();
    EXPECT_FALSE(two.closed);
    EXPECT_TRUE(two.get_mask_path(100, 100).isEmpty());
    EXPECT_FALSE(two.contains(0.5, 0.5));
}

TEST(MaskShapes, HandleHitAndNearFirstBoundaries) {
    // Powers of two make one pixel an exact binary fraction, so the 10 px limit can be tested
    // right on its edge without rounding errors.
    const QRectF view(10, 20, 1024, 512);
    const RectShape r(0.25, 0.5, 0.75, 0.75);
    const double px = 1.0 / 1024, py = 1.0 / 512;
    EXPECT_EQ(r.hit_handle(0.25 + 10 * px, 0.5 - 10 * py, view), "tl");
    EXPECT_FALSE(r.hit_handle(0.25 + 11 * px, 0.5, view));
    EXPECT_FALSE(r.hit_handle(0.25, 0.5 + 11 * py, view));
    // Overlapping handles: the first in get_handles order wins.
    const RectShape thin(0.5, 0.5, 0.5 + 4 * px, 0.5 + 4 * py);
    // The shape is only 4 px wide and high, so the pointer in its middle is within reach of all
    // four corners.
    EXPECT_EQ(thin.hit_handle(0.5 + 2 * px, 0.5 + 2 * py, view), "tl");

    PolygonShape poly({{0.5, 0.5}, {0.6, 0.5}, {0.6, 0.6}});
    EXPECT_TRUE(poly.is_near_first(0.5 + 0.0149, 0.5 - 0.0149));
    // The limit of 0.015 is itself outside, while 0.0149 on both axes is still near.
    EXPECT_FALSE(poly.is_near_first(0.5 + 0.015, 0.5));
    EXPECT_FALSE(PolygonShape().is_near_first(0, 0));
}

TEST(MaskShapes, ResizeHandles) {
    RectShape r(0.2, 0.2, 0.6, 0.4);  // ratio 2
    // With the ratio kept, the x of the pointer decides and its y is ignored: the width becomes
    // 0.6, the height 0.6 / 2 = 0.3, and y1 = 0.2 + 0.3.
    r.resize_handle("br", 0.8, 0.0, true);
    EXPECT_DOUBLE_EQ(r.y1, 0.5);
    // The opposite corner stays fixed: the width is now 0.4, the height 0.2, and y0 = 0.5 - 0.2.
    r.resize_handle("tl", 0.4, 0.0, true);
    EXPECT_DOUBLE_EQ(r.y0, 0.3);
    r.resize_handle("tr", 0.7, 0.9);
    EXPECT_DOUBLE_EQ(r.x1, 0.7);  // free resize moves single edges, and may invert them
    EXPECT_DOUBLE_EQ(r.y0, 0.9);
    EXPECT_DOUBLE_EQ(r.y1, 0.5);
    EXPECT_DOUBLE_EQ(r.x0, 0.4);

    RectShape flat(0.2, 0.3, 0.6, 0.3);
    // A rectangle without height has no ratio to keep, so the drag changes nothing.
    flat.resize_handle("br", 0.9, 0.9, true);
    EXPECT_EQ(flat.get_bounds(), (ShapeBounds{0.2, 0.3, 0.6, 0.3}));

    EllipseShape e(0.5, 0.5, 0.1, 0.1);
    e.resize_handle("left", 0.2, 0.9);
    EXPECT_DOUBLE_EQ(e.rx, 0.3);
    EXPECT_DOUBLE_EQ(e.ry, 0.1);
    // Keeping the ratio makes a circle here: both radii take the vertical distance 0.2, and the
    // earlier 3:1 proportion is dropped.
    e.resize_handle("top", 0.55, 0.3, true);
    EXPECT_DOUBLE_EQ(e.rx, 0.2);
    EXPECT_DOUBLE_EQ(e.ry, 0.2);

    PolygonShape poly({{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.4}});
    // The point moves from (0.2, -0.1) to (0.4, -0.2) relative to the centre, so every point ends
    // up twice as far from it.
    poly.resize_handle("pt_1", 0.8, 0.1, true);  // centre (0.4, 0.3): scale 2
    EXPECT_EQ(poly.points[0], QPointF(0.0, 0.1));
    EXPECT_EQ(poly.points[2], QPointF(0.8, 0.5));
    // An index past the last point is ignored. The free drag after it moves one point and leaves
    // the others.
    poly.resize_handle("pt_7", 0.1, 0.1);
    poly.resize_handle("pt_0", 0.05, 0.15);
    EXPECT_EQ(poly.points[0], QPointF(0.05, 0.15));

    PolygonShape line({{0.2, 0.2}, {0.6, 0.2}, {0.4, 0.2}});
    // All points have the same y, so the bounds have no height and the scaling is skipped.
    line.resize_handle("pt_0", 0.0, 0.0, true);
    EXPECT_EQ(line.points[0], QPointF(0.2, 0.2));
    PolygonShape centred({{0.2, 0.2}, {0.6, 0.6}, {0.4, 0.4}});
    // The distance from the centre would be the divisor of the scale, and it is 0 here, so the
    // polygon stays as it was.
    centred.resize_handle("pt_2", 0.9, 0.9, true);  // dragged point at the centre
    EXPECT_EQ(centred.points[1], QPointF(0.6, 0.6));
}

TEST(MaskShapes, RecordsStayIndependentOfLaterEdits) {
    PolygonShape poly({{0.1, 0.1}, {0.5, 0.1}, {0.3, 0.5}});
    const Json before = poly.to_dict();
    poly.move(0.1, 0.1);
    poly.resize_handle("pt_0", 0.9, 0.9);
    EXPECT_DOUBLE_EQ(before["points"][0][0].get<double>(), 0.1);
    // The other direction is checked as well: changing a shape read from the record must not reach
    // back into the record.
    auto copy = MaskShape::from_dict(before);
    dynamic_cast<PolygonShape&>(*copy).points[0] = QPointF(0.7, 0.7);
    EXPECT_DOUBLE_EQ(before["points"][0][0].get<double>(), 0.1);
}
