/*
 * Checks the conversions between a layer record's colour lists and QColor, and the framed swatch
 * painted from a colour.
 */
#include "ui/widgets/layer_material_colors.h"
#include "core/base/json_io.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(LayerMaterialColors, RecordTriplesBecomeQColorsAndBack) {
    const Json rec =
        parse_json(R"({"diffuse": [10, 20, 30, 255], "emission_color": "red", "x": [400, -1, 5]})");
    EXPECT_EQ(_qcolor_from_material(rec, "diffuse"), QColor(10, 20, 30));
    // A string is not a colour list, so the fallback passed by the caller comes back; a missing
    // key without a fallback gives black.
    EXPECT_EQ(_qcolor_from_material(rec, "emission_color", {1, 2, 3}), QColor(1, 2, 3));
    EXPECT_EQ(_qcolor_from_material(rec, "missing"), QColor(0, 0, 0));
    EXPECT_EQ(_qcolor_from_material(rec, "x"), QColor(255, 0, 5));  // an out-of-range file value stays valid
    // Alpha is dropped on the way back, from a QColor and from a four-number list alike.
    EXPECT_EQ(_qcolor_to_pil(QColor(7, 8, 9, 100)), (Rgb{7, 8, 9}));
    EXPECT_EQ(_qcolor_to_pil(parse_json("[1, 2, 3, 4]")), (Rgb{1, 2, 3}));
}

TEST(LayerMaterialColors, SwatchIsFramedInGrey) {
    const QImage img = _make_color_swatch(QColor(200, 10, 121), 22).toImage();
    ASSERT_EQ(img.size(), QSize(22, 22));
    const QColor frame("#555");
    // In a 22-pixel swatch the last index is 21, so these points lie on the one-pixel frame and
    // (1, 1) and (20, 20) are the outermost fill pixels.
    for (const QPoint p : {QPoint(0, 0), QPoint(21, 21), QPoint(0, 21), QPoint(11, 0), QPoint(21, 11)})
        EXPECT_EQ(img.pixelColor(p), frame) << p.x() << "," << p.y();
    EXPECT_EQ(img.pixelColor(1, 1), QColor(200, 10, 121));
    EXPECT_EQ(img.pixelColor(20, 20), QColor(200, 10, 121));
    EXPECT_EQ(_make_color_swatch(Qt::white, 8).size(), QSize(8, 8));
}
