/*
 * Checks how normalised rectangles (0..1 of the page) become pixel crops. Rectangles are joined
 * into a union, the union grows into a square that may hang over the page, and the full-page crop
 * chooses between that square, an ROI and the whole canvas. The later tests cover the way in from
 * JSON: the norm_rect_from_json family answers bad input with an empty result, while the
 * read_norm_rect family throws a JsonError naming the key.
 */
#include "core/mask/box_unwrap.h"
#include "core/base/json_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brelvik;

// The side is the union's longer edge and the centre stays put. In the second case the union is x
// 100..700, y 50..250, so the side is 600 and the top is 150 - 300 = -150. In the first, 204.8 and
// 819.2 are cut to 204 and 819, not rounded.
TEST(BoxUnwrap, SquareAroundTheUnionCentredAndTruncated) {
    struct Case {
        std::vector<QRectF> rects;
        double w, h;
        QRect pixels;
    };
    const Case cases[] = {
        {{QRectF(0.1, 0.1, 0.4, 0.2)}, 2048, 2048, QRect(204, 0, 819, 819)},
        {{QRectF(0.1, 0.1, 0.2, 0.4), QRectF(0.5, 0.1, 0.2, 0.4)}, 1000, 500, QRect(100, -150, 600, 600)},
        {{QRectF(0.2, 0.0, 0.3, 0.1), QRectF(0.4, 0.05, 0.1, 0.05)}, 1000, 1000, QRect(200, -100, 300, 300)},
        {{QRectF(0.5, 0.5, 0, 0)}, 100, 100, QRect(50, 50, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(box_unwrap_square(c.rects, c.w, c.h)->pixels(), c.pixels);
    // Without rectangles there is no square at all, unlike the zero-size rectangle above, which
    // gives a square of side 0.
    EXPECT_FALSE(box_unwrap_square({}, 100, 100));
}

TEST(BoxUnwrap, FullPageCropSquareElseRoiElseWholeCanvas) {
    struct Case {
        const char* name;
        std::vector<QRectF> faces;
        std::optional<QRectF> roi;
        QRect crop;
    };
    // A 1000 x 1000 canvas; the faces' union is 300 x 100 px at the top edge.
    const std::vector<QRectF> faces{QRectF(0.2, 0.0, 0.1, 0.1), QRectF(0.3, 0.0, 0.2, 0.1)};
    // An ROI 0.0009 wide covers 0.9 px here, which truncates to 0, so it counts as no ROI.
    const Case cases[] = {
        {"faces win over the ROI", faces, QRectF(0.1, 0.1, 0.5, 0.5), QRect(200, -100, 300, 300)},
        {"ROI truncated", {}, QRectF(0.1239, 0.4567, 0.33339, 0.1111), QRect(123, 456, 333, 111)},
        {"none", {}, std::nullopt, QRect(0, 0, 1000, 1000)},
        {"ROI of no whole pixel", {}, QRectF(0.5, 0.5, 0.0009, 0.3), QRect(0, 0, 1000, 1000)},
    };
    for (const Case& c : cases) EXPECT_EQ(full_page_crop(c.faces, c.roi, 1000, 1000), c.crop) << c.name;
}

// The square is (100, -150, 600, 600), so the first top edge, at 50 px, lies (50 + 150) / 600 down
// the square.
TEST(BoxUnwrap, RectanglesInTheirSquare) {
    const std::vector<QRectF> rects{QRectF(0.1, 0.1, 0.2, 0.4), QRectF(0.5, 0.1, 0.2, 0.4)};
    const auto sq = box_unwrap_square(rects, 1000, 500);
    const auto in = rects_in_unwrap_square(rects, *sq, 1000, 500);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_DOUBLE_EQ(in[0].x(), 0.0);
    EXPECT_DOUBLE_EQ(in[0].y(), 200.0 / 600);
    EXPECT_DOUBLE_EQ(in[1].right(), 1.0);
    EXPECT_DOUBLE_EQ(in[1].height(), 200.0 / 600);
}

TEST(BoxUnwrap, NormRectsFromRecords) {
    EXPECT_EQ(norm_rect_from_json(parse_json("[0.1, 0.2, 0.3, 0.4]")), QRectF(0.1, 0.2, 0.3, 0.4));
    EXPECT_FALSE(norm_rect_from_json(parse_json("[0.1, 0.2, 0.3]")));
    EXPECT_FALSE(norm_rect_from_json(parse_json(R"([0.1, 0.2, "x", 0.4])")));
    EXPECT_EQ(norm_rects_from_json(parse_json("[[0, 0, 1, 1], [0, 0, 0.5, 0.5]]")).size(), 2u);
    // One bad entry empties the whole list; the good rectangle before it is not kept.
    EXPECT_TRUE(norm_rects_from_json(parse_json("[[0, 0, 1, 1], null]")).empty());
}

// Rectangles may reach one page size past the page; numbers beyond that, which overflowed the
// pixel arithmetic of the crops, are refused by every reader with the key that held them.
TEST(BoxUnwrap, RectanglesFarOffThePageAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QRectF r;
        const char* problem;  // empty: usable
    };
    // The limits themselves are allowed: 0.5 - 1.5 = -1.0 and 1.5 + 0.5 = 2.0 pass, while 1.5 +
    // 0.6 = 2.1 does not.
    const Case cases[] = {
        {QRectF(0, 0, 1, 1), ""},
        {QRectF(-1, -1, 3, 3), ""},
        {QRectF(0.5, 0.5, -1.5, 0), ""},
        {QRectF(1.5, 0, 0.5, 1), ""},
        {QRectF(0.02, -2147483648.0, 0.96, 0.96), "an edge outside -1.0..2.0 (the page is 0..1)"},
        {QRectF(0, 0, 65536, 1), "an edge outside -1.0..2.0 (the page is 0..1)"},
        {QRectF(0, 0, 1e308, 1e308), "an edge outside -1.0..2.0 (the page is 0..1)"},
        {QRectF(1.5, 0, 0.6, 1), "an edge outside -1.0..2.0 (the page is 0..1)"},
        {QRectF(std::nan(""), 0, 1, 1), "a number that is not finite"},
        {QRectF(0, 0, inf, 1), "a number that is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(write_json(norm_rect_to_json(c.r)));
        EXPECT_EQ(norm_rect_problem(c.r).value_or(""), c.problem);
        // JSON has no number for NaN or infinity, so the round trip is tried only on finite
        // values.
        if (std::isfinite(c.r.x() + c.r.width())) {
            EXPECT_EQ(norm_rect_from_json(norm_rect_to_json(c.r)).has_value(), *c.problem == 0);
        }
    }
    // The message must give the index of the offending entry, here 1, and its values.
    try {
        read_norm_rects(parse_json("[[0, 0, 1, 1], [0, 0, 1e308, 1]]"), "multi_rois");
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "`multi_rois[1]` [0, 0, 1e+308, 1] has an edge outside -1.0..2.0 (the page is 0..1)");
    }
    EXPECT_THROW(read_norm_rect(parse_json("[0, 0, 1]"), "roi"), JsonError);
    EXPECT_THROW(read_norm_rects(parse_json("{}"), "multi_rois"), JsonError);
    // A square whose pixels would not fit in an int has no side.
    EXPECT_EQ(UnwrapSquare({0, -3e9, 10}).pixels(), QRect(0, 0, 0, 0));
}
