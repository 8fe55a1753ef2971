// The staging view's projection records and its in-memory texture pushes, without a GL surface.
#include "ui/gl/viewer_3d.h"

#include "core/geometry/mesh_projection.h"
#include "support/mesh_fixtures.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(StagingViewProjection, ResetAndFitAnnounceWhatTheyApply) {
    QTemporaryDir dir;
    USDViewerWidget view;
    view.load_usd(test::write_text_file(dir, "box.obj", test::box_obj_text(2, 4, 1)));
    std::vector<Json> spy;
    QObject::connect(&view, &USDViewerWidget::projectionChanged, [&](const Json& p) { spy.push_back(p); });

    Json moved = reset_projection_params();
    moved["scale_u"] = 3.0;
    moved["offset_x"] = 0.5;
    view.apply_projection(moved);
    view.reset_projection();
    ASSERT_EQ(spy.size(), 1u);
    EXPECT_EQ(spy.at(0), reset_projection_params());
    EXPECT_EQ(view.last_projection_params, reset_projection_params());

    // Fit reads the size of the image handed over, even before any upload.
    QImage wide(1000, 500, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::white);
    view.update_texture(dir.filePath("wide.png"), wide);
    EXPECT_EQ(view.texture_img_size, QSize(1000, 500));
    EXPECT_FALSE(view.texture_id);
    view.fit_to_mesh(QRectF(0, 0, 0.5, 0.5));  // the ROI changes nothing
    ASSERT_EQ(spy.size(), 2u);
    const Json fitted = spy.at(1);
    EXPECT_DOUBLE_EQ(fitted["scale_u"].get<double>(), 0.25);
    EXPECT_EQ(view.last_projection_params, fitted);

    // Without bounds Fit does nothing.
    USDViewerWidget empty;
    empty.load_usd(test::write_text_file(dir, "bad.obj", "v 0 0\n"));
    int none = 0;
    QObject::connect(&empty, &USDViewerWidget::projectionChanged, [&] { ++none; });
    empty.fit_to_mesh();
    EXPECT_EQ(none, 0);
}
