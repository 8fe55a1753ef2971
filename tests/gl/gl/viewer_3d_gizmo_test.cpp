// The projection gizmo on a real staging view (xvfb-run): the four frames and nine handles over the
// sample bottle, the model covering what lies within its silhouette, nothing in "Original" mode or
// in the preview-only view, the hover cursors and real drags that scale and move the label. Frames
// are saved into the folder named by BRELVIK_SCREENSHOT_DIR when it is set.
#include "ui/gl/viewer_3d.h"
#include "ui/gl/viewer_gizmo.h"

#include "support/ui/ui_input.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace brelvik;

namespace {

const QString BOTTLE = QStringLiteral(BRELVIK_SOURCE_DIR "/examples/bottle.obj");
constexpr QSize VIEW_SIZE(640, 480);

void save_shot(const QImage& frame, const QString& name) {
    const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

bool yellow(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; }
bool magenta(const QColor& c) { return c.red() > 200 && c.blue() > 200 && c.green() < 60; }
bool white(const QColor& c) { return c.red() >= 240 && c.green() >= 240 && c.blue() >= 240; }

// A handle's square, which the ground grid drawn after it may cross.
bool handle_at(const QImage& img, QPoint p) {
    int n = 0;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
            n += img.rect().contains(p + QPoint(dx, dy)) && white(img.pixelColor(p + QPoint(dx, dy)));
    return n > 13 * 13 * 3 / 4;
}

int count(const QImage& img, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (test(img.pixelColor(x, y))) ++n;
    return n;
}

Json record(std::initializer_list<std::pair<const char*, Json>> keys) {
    Json r = Json::object();
    r["type"] = "Planar";
    r["axis"] = "+Z";
    for (const auto& [k, v] : keys) r[k] = v;
    return r;
}

// The bottle under a mid-grey label, so that the gizmo's colours are its own, turned a little.
class GizmoView : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_OPENGL_WIDGETS();
        view.resize(VIEW_SIZE);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.isValid(); }, 5000));
        view.load_usd(BOTTLE);
        QImage grey(32, 32, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        const QString path = dir.filePath("grey.png");
        grey.save(path);
        view.update_texture(path);
        view.rotation_x = 20;
        view.rotation_y = 30;
        view.zoom = -32;  // the whole bottle with room around it
        QObject::connect(&view, &USDViewerWidget::projectionChanged,
                         [this](const Json& r) { emitted.push_back(r); });
    }

    QImage frame_of(const Json& rec) {
        view.apply_projection(rec);
        return view.grabFramebuffer();
    }

    // The widget position of a handle as the last paint placed it.
    QPoint handle_pos(int i) const {
        const Vec3& h = view.gizmo_corners.at(size_t(i));
        const std::optional<Vec3> w = project_to_window(h, view.modelview, view.projection, view.viewport);
        return {int(std::lround(w->x)), int(std::lround(view.viewport[3] - w->y))};
    }

    QTemporaryDir dir;
    USDViewerWidget view;
    std::vector<Json> emitted;
};

}  // namespace

TEST_F(GizmoView, EachTypeDrawsItsFrameInItsColour) {
    struct Case {
        const char* name;
        Json rec;
        std::function<bool(const QColor&)> colour;
        int least;  // pixels of the colour, where the model does not cover the frame
        const char* shot;
    };
    const Case cases[] = {
        {"Planar: a yellow rectangle", record({}), yellow, 250, "gizmo_planar.png"},
        {"Cylindrical: a yellow cylinder",
         record({{"type", "Cylindrical"}, {"axis", "+Y"}, {"scale_v", 0.8}}), yellow, 400,
         "gizmo_cylindrical.png"},
        {"Spherical: a magenta sphere", record({{"type", "Spherical"}, {"axis", "+Y"}}), magenta, 100,
         "gizmo_spherical.png"},
        {"other types: a white box", record({{"type", "Unwrap_uv"}}), white, 400, "gizmo_box.png"},
    };
    for (const Case& c : cases) {
        const QImage frame = frame_of(c.rec);
        save_shot(frame, c.shot);
        EXPECT_GT(count(frame, c.colour), c.least) << c.name;
        ASSERT_EQ(view.gizmo_corners.size(), 9u) << c.name;
        // Handles of the box's corners stick out of the round model: white squares of 15 px.
        int shown = 0;
        for (int i = 0; i < 8; ++i) shown += handle_at(frame, handle_pos(i));
        EXPECT_GE(shown, 4) << c.name;
    }
    // Nothing else in the frame is that yellow: without the gizmo there is none.
    view.set_uv_source("Original");
    EXPECT_EQ(count(view.grabFramebuffer(), yellow), 0);
}

TEST_F(GizmoView, NineWhiteHandlesAndTheModelCoversWhatLiesWithin) {
    view.zoom = -40;
    // A label larger than the model and moved to its side: every handle lies off the model.
    const QImage aside = frame_of(record({{"scale_u", 0.6}, {"scale_v", 0.6}, {"offset_x", 0.6}}));
    save_shot(aside, "gizmo_nine_handles.png");
    for (int i = 0; i < 9; ++i) {
        const QPoint p = handle_pos(i);
        ASSERT_TRUE(aside.rect().contains(p)) << i;
        EXPECT_TRUE(handle_at(aside, p)) << "handle " << i;
    }
    const QPoint c = handle_pos(8);
    EXPECT_FALSE(white(aside.pixelColor(c + QPoint(10, 0))));  // 15 px across, no more

    // The default record's centre handle lies inside the bottle, which is drawn over it.
    const QImage centred = frame_of(record({}));
    const QColor at_centre = centred.pixelColor(handle_pos(8));
    EXPECT_FALSE(white(at_centre));
    EXPECT_FALSE(yellow(at_centre));
    EXPECT_NEAR(at_centre.red(), at_centre.blue(), 3);  // the grey label
}

TEST_F(GizmoView, OriginalModeDrawsNoneGrabsNoneAndKeepsTheArrow) {
    frame_of(record({}));
    const QPoint corner = handle_pos(2);
    test::mouse_move(&view, corner);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeFDiagCursor);

    view.set_uv_source("Original");
    const QImage frame = view.grabFramebuffer();
    save_shot(frame, "gizmo_original.png");
    EXPECT_EQ(count(frame, yellow), 0);
    EXPECT_EQ(count(frame, white), 0);
    EXPECT_TRUE(view.gizmo_corners.empty());
    test::mouse_move(&view, corner + QPoint(1, 0));
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);

    // A drag from where the handle was turns the camera and changes no projection.
    const Json before = view.last_projection_params;
    test::mouse_drag(&view, corner, corner + QPoint(0, -30), 3);
    EXPECT_FALSE(view.active_handle);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(view.last_projection_params, before);
    EXPECT_DOUBLE_EQ(view.rotation_x, 20 - 30 * 0.5);
}

TEST_F(GizmoView, CornerAndCentreDragsStepTheProjection) {
    frame_of(record({{"scale_u", 1.0}, {"scale_v", 2.0}}));
    const QPoint corner = handle_pos(2);
    test::mouse_move(&view, corner);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeFDiagCursor);
    const std::vector<Vec2f> uvs_before = view.mesh_uvs;

    // 30 px up in three moves: three records, each applied and emitted.
    test::mouse_drag(&view, corner, corner + QPoint(0, -30), 3);
    EXPECT_EQ(view.active_handle, 2);
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_NEAR(emitted[0]["scale_u"].get<double>(), 1.1, 1e-9);
    EXPECT_NEAR(emitted.back()["scale_u"].get<double>(), 1.3, 1e-9);
    EXPECT_NEAR(emitted.back()["scale_v"].get<double>(), 2.3, 1e-9);
    EXPECT_EQ(emitted.back()["axis"], "+Z");
    EXPECT_EQ(view.last_projection_params, emitted.back());
    EXPECT_NE(view.mesh_uvs, uvs_before);   // the model shows the new projection
    EXPECT_DOUBLE_EQ(view.rotation_x, 20);  // and the camera stayed
    // The next paint draws the smaller box.
    const QImage after = view.grabFramebuffer();
    save_shot(after, "gizmo_planar_scaled.png");
    const GizmoFrame expected = gizmo_frame(emitted.back(), *view.mesh_bounds);
    EXPECT_EQ(view.gizmo_corners.size(), expected.handles.size());
    EXPECT_NEAR(view.gizmo_corners[2].x, expected.handles[2].x, 1e-12);

    // The centre handle: a four-way arrow, and the label follows the mouse.
    emitted.clear();
    const QPoint centre = handle_pos(8);
    test::mouse_move(&view, centre);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeAllCursor);
    test::mouse_drag(&view, centre, centre + QPoint(40, 10), 2);
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_NEAR(emitted.back()["offset_x"].get<double>(), 0.2, 1e-9);
    EXPECT_NEAR(emitted.back()["offset_y"].get<double>(), -0.05, 1e-9);
    EXPECT_NEAR(emitted.back()["scale_u"].get<double>(), 1.3, 1e-9);

    // Away from the handles: the arrow, and a drag is an orbit again.
    test::mouse_move(&view, QPoint(5, 5));
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    emitted.clear();
    test::mouse_drag(&view, QPoint(5, 5), QPoint(25, 5), 2);
    EXPECT_TRUE(emitted.empty());
    EXPECT_DOUBLE_EQ(view.rotation_y, 30 + 20 * 0.5);
}

TEST(GizmoPreviewOnly, NoFrameInThePreviewOnlyView) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    USDViewerWidget view(nullptr, true);
    view.resize(VIEW_SIZE);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isValid(); }, 5000));
    view.load_usd(BOTTLE);
    view.rotation_y = 30;
    view.apply_projection(record({}));
    const QImage frame = view.grabFramebuffer();
    EXPECT_EQ(count(frame, yellow), 0);
    EXPECT_TRUE(view.gizmo_corners.empty());
    test::mouse_press(&view, QPoint(320, 240));
    EXPECT_FALSE(view.active_handle);
    test::mouse_release(&view, QPoint(320, 240));
}
