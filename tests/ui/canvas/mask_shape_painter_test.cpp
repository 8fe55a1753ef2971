/*
 * Checks how mask shapes are painted on the canvas and softened when they are composed into a
 * mask. The painting tests draw on transparent images and read single pixels back, so an alpha
 * found there comes from the shape alone. A plain fill has alpha 40, which the blur tests expect
 * again far from an edge. The last test goes through compose_group_mask instead and judges
 * softness by grey level.
 */
#include "ui/canvas/mask_shape_painter.h"

#include "core/mask/mask_compositor.h"
#include "core/mask/shader_group.h"
#include "ui/widgets/graphics_blur.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace brelvik;

namespace {

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, and the alpha checks need a zero background.
    img.fill(Qt::transparent);
    return img;
}

}  // namespace

TEST(MaskShapePainter, BlurredFillIsSoftAndOnlyWithFading) {
    RectShape r(0.25, 0.25, 0.75, 0.75);
    QImage img = blank(400, 400);
    {
        QPainter p(&img);
        // No fading is set yet, so the call declines, as the next one does for a page of zero
        // width. Had either painted a plain fill, the centre alpha below would come to about 74
        // instead of 40.
        EXPECT_FALSE(draw_blurred_fill(p, r, QRectF(0, 0, 400, 400)));
        r.fading = 0.5;  // radius 0.25 x 400 x 0.05 = 5 px
        EXPECT_FALSE(draw_blurred_fill(p, r, QRectF(0, 0, 0, 400)));
        EXPECT_TRUE(draw_blurred_fill(p, r, QRectF(0, 0, 400, 400)));
    }
    EXPECT_EQ(blank(400, 400).pixelColor(0, 0), img.pixelColor(0, 0));
    // The shape spans x 100 to 300: 102 is 2 px inside its left edge, within the 5 px radius,
    // while 60 is 40 px outside it.
    const int inside = img.pixelColor(200, 200).alpha(), edge = img.pixelColor(102, 200).alpha();
    EXPECT_NEAR(inside, 40, 2);
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, inside);
    EXPECT_EQ(img.pixelColor(60, 200).alpha(), 0);
}

TEST(MaskShapePainter, BlurredFillAtHighZoomBlursOnlyTheVisiblePart) {
    // A page displayed 200,000 px wide (radius 4 px): only the 300 x 200 widget plus its padding
    // is blurred.
    RectShape r(0.0, 0.0, 0.5, 0.5);
    r.fading = 0.02;
    QImage widget = blank(300, 200);
    QPainter p(&widget);
    // The shape's right edge falls at 0.5 x 200000 - 99900 = 100 in the widget, and its bottom at
    // 30000, far below it. The last argument is the visible area that bounds the blur.
    EXPECT_TRUE(draw_blurred_fill(p, r, QRectF(-99900, -50000, 200000, 160000), widget.rect()));
    p.end();
    EXPECT_NEAR(widget.pixelColor(50, 100).alpha(), 40, 2);  // left of the shape's right edge at x = 100
    EXPECT_EQ(widget.pixelColor(299, 100).alpha(), 0);
}

TEST(MaskShapePainter, WideBlurAtLowResolutionMatchesTheFullOne) {
    // A 1000 px page with fading 0.6: radius 18 px, blurred at 8 / 18 of the resolution.
    EllipseShape e(0.5, 0.5, 0.3, 0.2);
    e.fading = 0.6;
    // The widget shows page pixels from (100, 200) on, hence the offsets in the comparison below.
    // The ellipse's left end, page x 500 - 300 = 200, lands at widget x 100.
    const QRectF page(-100, -200, 1000, 1000);
    QImage reduced = blank(600, 400);
    {
        QPainter p(&reduced);
        ASSERT_TRUE(draw_blurred_fill(p, e, page));
    }
    // The full-resolution reference: the whole page blurred at once.
    QImage full = blank(1000, 1000);
    {
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(e.fill_color);
        p.drawPath(e.get_mask_path(1000, 1000));
    }
    scene_blur(full, Qt::transparent, shape_blur_radius(e.fading, 1000, 1000), ShapeBlur::Performance);
    int worst = 0;
    for (int y = 0; y < reduced.height(); ++y)
        for (int x = 0; x < reduced.width(); ++x)
            worst = std::max(worst, std::abs(reduced.pixelColor(x, y).alpha() -
                                             full.pixelColor(x + 100, y + 200).alpha()));
    EXPECT_LE(worst, 3);
    EXPECT_NEAR(reduced.pixelColor(300, 200).alpha(), 40, 1);  // inside
    EXPECT_GT(reduced.pixelColor(100, 300).alpha(), 5);        // the soft edge at widget x 100
    EXPECT_LT(reduced.pixelColor(100, 300).alpha(), 35);
}

TEST(MaskShapePainter, OutlinesHandlesAndTheClosingRing) {
    const QRectF view(0, 0, 200, 200);
    RectShape r(0.25, 0.25, 0.75, 0.75);
    r.selected = true;
    QImage img = blank(200, 200);
    {
        QPainter p(&img);
        draw(p, r, view);
    }
    EXPECT_EQ(img.pixelColor(50, 50), QColor("#FF6600"));  // handle on the top-left corner
    EXPECT_EQ(img.pixelColor(100, 100).alpha(), 40);       // plain fill
    EXPECT_EQ(img.pixelColor(47, 100).alpha(), 0);

    // In pixels the points are (50, 50), (150, 50) and (100, 150), so (100, 70) would be filled if
    // the polygon were closed.
    PolygonShape open({{0.25, 0.25}, {0.75, 0.25}, {0.5, 0.75}});
    img = blank(200, 200);
    {
        QPainter p(&img);
        draw(p, open, view);
    }
    EXPECT_EQ(img.pixelColor(100, 70).alpha(), 0);  // open: no fill
    const QColor ring = img.pixelColor(50, 60);     // radius 10 round the first point
    EXPECT_GT(ring.green(), 200);
    EXPECT_LT(ring.red(), 60);
    EXPECT_EQ(img.pixelColor(100, 50).alpha() > 0, true);  // the first segment
}

TEST(MaskShapePainter, SceneBlurSoftensFadedShapesAtTheBlurringSitesOnly) {
    RectShape r(0.0, 0.0, 0.5, 1.0);
    r.fading = 0.5;
    for (MaskSite site :
         {MaskSite::Construction, MaskSite::Staging, MaskSite::MaskOnly, MaskSite::SceneExport}) {
        QTemporaryDir dir;
        MaskCompositeInput in;
        in.width = 200;
        in.height = 100;
        in.work_dir = dir.path();
        in.layers = Json::array({make_shape_entry(r.to_dict())});
        MaskCompositeOptions opt = mask_site_options(site);
        // Every site gets the hook, so a difference in softness has to come from the options of
        // the site itself.
        opt.blur_hook = scene_blur_hook();
        // A source that delivers no render at all: the shape has to reach the mask from its own
        // entry.
        struct NoRenders : MaskEntrySource {
            bool export_color_mask(const std::string&, const QString&, int) override { return false; }
            bool export_elements_batch_mask(const std::vector<std::string>&, const QString&, int) override {
                return false;
            }
            QString export_layer_mask(const Json&, const QString&, int) override { return {}; }
        } none;
        const QImage m = compose_group_mask(in, none, opt).image;
        // Pixel 99 is the last one inside the shape: full white at a hard edge, grey once blurred.
        const int near_edge = qGray(m.pixel(99, 50));  // the edge lies at x = 100, radius 2.5 px
        const bool soft = site == MaskSite::Construction || site == MaskSite::MaskOnly;
        if (soft) {
            EXPECT_GT(near_edge, 20);
            EXPECT_LT(near_edge, 235);
        } else {
            EXPECT_EQ(near_edge, 255);
        }
        EXPECT_GE(qGray(m.pixel(10, 50)), 250) << static_cast<int>(site);
    }
}
