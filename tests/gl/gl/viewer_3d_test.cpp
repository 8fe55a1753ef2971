// The staging 3D view on a real GL surface (xvfb-run): what its frames show, the texture rule's
// timing, and the camera under mouse and keyboard input. Frames are saved into the folder named by
// BRELVIK_SCREENSHOT_DIR when it is set.
#include "ui/gl/viewer_3d.h"

#include "ui/gl/gl_support.h"

#include "core/geometry/mesh_projection.h"
#include "support/mesh_fixtures.h"
#include "support/test_env.h"
#include "ui/gl/staging_mesh_arrays.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace brelvik;

namespace {

const QString BOTTLE = QStringLiteral(BRELVIK_SOURCE_DIR "/examples/bottle.obj");
constexpr QSize VIEW_SIZE(640, 480);

bool show_view(USDViewerWidget& view) {
    if (!gl_widgets_supported()) return false;  // shown there, a GL widget brings the window down
    view.resize(VIEW_SIZE);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, 5000)) return false;
    return QTest::qWaitFor([&] { return view.isValid(); }, 5000);
}

#define SHOW_OR_SKIP(view)                                                                           \
    do {                                                                                             \
        if (!show_view(view)) GTEST_SKIP() << "no OpenGL surface (run the gl tests under xvfb-run)"; \
    } while (0)

void save_shot(const QImage& frame, const QString& name) {
    const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

int count_pixels(const QImage& img, const QRect& area, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(img.pixelColor(x, y))) ++n;
    return n;
}

bool grey_of(const QColor& c, int v) { return c.red() == v && c.green() == v && c.blue() == v; }
bool is_background(const QColor& c) { return grey_of(c, 25) || grey_of(c, 26); }
bool greenish(const QColor& c) { return c.green() > c.red() + 30 && c.green() > c.blue() + 30; }
bool greyish(const QColor& c) {
    return std::abs(c.red() - c.green()) <= 2 && std::abs(c.green() - c.blue()) <= 2;
}

// The frame as the user sees it: the framed bottle, turned a little so all three corner axes show.
QImage bottle_frame(USDViewerWidget& view) {
    view.load_usd(BOTTLE);
    view.rotation_x = 20;
    view.rotation_y = 30;
    return view.grabFramebuffer();
}

// QTest's moves carry no modifiers; a real drag with Alt held does.
void move_with(QWidget& w, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    QMouseEvent move(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(&w, &move);
}

QString checker_png(const QTemporaryDir& dir, QSize size = {64, 32}) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixelColor(x, y, ((x / 8 + y / 8) % 2) ? QColor(220, 30, 30) : QColor(30, 60, 230));
    const QString path = dir.filePath(QString("checker_%1x%2.png").arg(size.width()).arg(size.height()));
    img.save(path);
    return path;
}

}  // namespace

TEST(StagingView, TabFrameShowsUvColoursWireframeGridAndCornerAxes) {
    USDViewerWidget view;
    SHOW_OR_SKIP(view);
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(view.mesh_points.size(), 24u);  // the placeholder cube until a model loads
    const QImage frame = bottle_frame(view);
    save_shot(frame, "staging_bottle_uv.png");
    ASSERT_EQ(frame.size(), VIEW_SIZE);

    const QRect all = frame.rect();
    const QRect corner(0, frame.height() - 150, 150, 150);
    EXPECT_GT(count_pixels(frame, all, greenish), 5000);  // UV colours
    const QRect beside(0, frame.height() - 60, 150, 60);
    EXPECT_GT(count_pixels(frame, beside, [](const QColor& c) { return grey_of(c, 76) || grey_of(c, 77); }),
              100);
    EXPECT_GT(count_pixels(frame, all, [](const QColor& c) { return grey_of(c, 38); }), 300);  // wireframe
    EXPECT_GT(count_pixels(frame, all, [](const QColor& c) { return grey_of(c, 76) || grey_of(c, 77); }),
              300);
    EXPECT_GT(count_pixels(frame, corner,
                           [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }),
              50);
    EXPECT_GT(count_pixels(frame, corner,
                           [](const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }),
              50);
    EXPECT_GT(count_pixels(frame, corner,
                           [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }),
              50);
    // The axes give the model its viewport back: the framed bottle fills the middle of the view.
    EXPECT_FALSE(is_background(frame.pixelColor(frame.width() / 2, frame.height() / 2)));
    EXPECT_EQ(view.viewport, (std::array<int, 4>{0, 0, VIEW_SIZE.width(), VIEW_SIZE.height()}));

    // No points: an empty dark view.
    QTemporaryDir dir;
    view.load_usd(test::write_text_file(dir, "bad.obj", "v 0 0\n"));
    const QImage empty = view.grabFramebuffer();
    EXPECT_EQ(count_pixels(empty, all, is_background), all.width() * all.height());
}

TEST(StagingView, PreviewOnlyShowsThePlainGreyModel) {
    USDViewerWidget view(nullptr, true);
    SHOW_OR_SKIP(view);
    const QImage frame = bottle_frame(view);
    save_shot(frame, "staging_bottle_preview_only.png");
    const QRect all = frame.rect();
    const int total = all.width() * all.height();
    const int background = count_pixels(frame, all, is_background);
    EXPECT_GT(total - background, 10000);                 // the model is there
    EXPECT_EQ(count_pixels(frame, all, greyish), total);  // and grey: no UV colours, no axes
    // Beside the bottle's foot the tab shows its grid; here only the background does.
    const QRect beside(0, frame.height() - 60, 150, 60);
    EXPECT_EQ(count_pixels(frame, beside, is_background), beside.width() * beside.height());
}

TEST(StagingView, ArraysBuiltAheadDrawWhatTheViewWouldBuild) {
    USDViewerWidget view;
    SHOW_OR_SKIP(view);
    MeshState state;
    ASSERT_TRUE(brelvik::load_usd(state, BOTTLE, std::nullopt).loaded);
    view.rotation_x = 20;
    view.rotation_y = 30;
    view.set_mesh_state(state);
    view.frame_scene();
    const QImage own = view.grabFramebuffer();
    // Also those built without edges for a preview: the tab's wireframe is built on top of them.
    for (const bool with_edges : {true, false}) {
        state.mesh_changed();  // a new state to the view, whose buffers are built again
        view.set_mesh_state(state, prebuild_staging_arrays(state, with_edges));
        view.frame_scene();  // the camera's centre came with the state
        EXPECT_EQ(view.grabFramebuffer(), own) << "with edges: " << with_edges;
    }
}

TEST(StagingView, CheckerTextureWrapsTheBody) {
    QTemporaryDir dir;
    USDViewerWidget view;
    SHOW_OR_SKIP(view);
    view.update_texture(checker_png(dir));
    ASSERT_TRUE(view.texture_id);
    const QImage frame = bottle_frame(view);
    save_shot(frame, "staging_bottle_checker.png");
    const QRect body(frame.width() / 2 - 60, frame.height() / 2 - 60, 120, 120);
    const int red = count_pixels(frame, body, [](const QColor& c) { return c.red() > c.blue() + 60; });
    const int blue = count_pixels(frame, body, [](const QColor& c) { return c.blue() > c.red() + 60; });
    EXPECT_GT(red, 1500);
    EXPECT_GT(blue, 1500);
    const QRect above_axes(0, 0, frame.width(), frame.height() - 150);
    EXPECT_EQ(count_pixels(frame, above_axes, greenish), 0);  // textured: no UV colours

    view.clear_texture();
    EXPECT_FALSE(view.texture_id);
    EXPECT_FALSE(view.current_texture_path);
    EXPECT_GT(count_pixels(view.grabFramebuffer(), above_axes, greenish), 5000);
}

TEST(StagingView, TexturePushedBeforeTheFirstShowUploadsAfterTheFirstPaint) {
    QTemporaryDir dir;
    const QString first = checker_png(dir, {64, 32});
    const QString second = checker_png(dir, {16, 48});
    USDViewerWidget view;
    view.update_texture(first);
    EXPECT_FALSE(view.texture_id);
    EXPECT_EQ(view.current_texture_path, first);
    SHOW_OR_SKIP(view);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.texture_id.has_value(); }, 3000));
    EXPECT_EQ(view.texture_img_size, QSize(64, 32));

    // While hidden a new image waits for the next paint, which is the next show.
    view.hide();
    view.update_texture(second);
    EXPECT_EQ(view.texture_img_size, QSize(64, 32));
    view.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.texture_img_size == QSize(16, 48); }, 3000));

    // An image that does not read keeps the texture that stands.
    const QString broken = test::write_text_file(dir, "broken.png", "not a png");
    const std::optional<unsigned int> kept = view.texture_id;
    testing::internal::CaptureStdout();
    view.update_texture(broken);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Texture load failed: "), std::string::npos) << out;
    EXPECT_EQ(view.texture_id, kept);
    EXPECT_EQ(view.texture_img_size, QSize(16, 48));

    // Nor is an image that failed read again at every paint.
    USDViewerWidget fresh;
    ASSERT_TRUE(show_view(fresh));
    testing::internal::CaptureStdout();
    fresh.update_texture(broken);
    fresh.grabFramebuffer();
    QTest::qWait(50);
    fresh.grabFramebuffer();
    QTest::qWait(50);
    const std::string once = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 1) << once;
    EXPECT_FALSE(fresh.texture_id);

    // Cleared before the next surface, a pushed image is not uploaded later.
    USDViewerWidget other;
    other.update_texture(first);
    other.clear_texture();
    ASSERT_TRUE(show_view(other));
    QTest::qWait(50);
    EXPECT_FALSE(other.texture_id);
}

TEST(StagingView, ImagesAboveTheTextureLimitAreScaledDown) {
    QTemporaryDir dir;
    USDViewerWidget view;
    SHOW_OR_SKIP(view);
    view.update_texture(checker_png(dir, {5000, 8}));
    ASSERT_TRUE(view.texture_id);
    EXPECT_EQ(view.texture_img_size, QSize(5000, 8));
    view.makeCurrent();
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(view.context());
    ASSERT_TRUE(f);
    f->glBindTexture(GL_TEXTURE_2D, *view.texture_id);
    GLint width = 0;
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    view.doneCurrent();
    EXPECT_EQ(width, 4096);
}

TEST(StagingView, CameraFollowsMouseWheelAndKeys) {
    USDViewerWidget view;
    SHOW_OR_SKIP(view);
    view.load_usd(BOTTLE);
    const Vec3 framed_center = view.model_center;
    const double framed_zoom = view.zoom;
    EXPECT_NEAR(framed_zoom, -1.5 * 14.6, 1e-4);

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(120, 90));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(120, 90));
    EXPECT_DOUBLE_EQ(view.rotation_y, 10.0);
    EXPECT_DOUBLE_EQ(view.rotation_x, -5.0);

    view.zoom = -20;
    QTest::mousePress(&view, Qt::MiddleButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(110, 105));
    QTest::mouseRelease(&view, Qt::MiddleButton, {}, QPoint(110, 105));
    EXPECT_NEAR(view.model_center.x, framed_center.x - 10 * 0.04, 1e-9);
    EXPECT_NEAR(view.model_center.y, framed_center.y + 5 * 0.04, 1e-9);

    QTest::mousePress(&view, Qt::RightButton, Qt::AltModifier, QPoint(100, 100));
    move_with(view, QPoint(110, 100), Qt::RightButton, Qt::AltModifier);
    QTest::mouseRelease(&view, Qt::RightButton, Qt::AltModifier, QPoint(110, 100));
    EXPECT_NEAR(view.zoom, -20 - 10 * 0.005 * 20, 1e-9);
    // Without Alt the right button leaves the camera alone.
    const double zoom = view.zoom;
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(150, 100));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(150, 100));
    EXPECT_DOUBLE_EQ(view.zoom, zoom);

    for (const int delta : {120, -240}) {
        const double before = view.zoom;
        const QPointF at(50, 50);
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        EXPECT_NEAR(view.zoom - before, delta / 120.0 * 0.3, 1e-9);
    }

    // F frames again once a click gave the view the keyboard; the orbit angles stay.
    view.activateWindow();
    (void)QTest::qWaitForWindowActive(&view, 2000);  // focus follows the click either way
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_TRUE(view.hasFocus());
    QTest::keyClick(&view, Qt::Key_F);
    EXPECT_DOUBLE_EQ(view.zoom, framed_zoom);
    EXPECT_DOUBLE_EQ(view.model_center.x, framed_center.x);
    EXPECT_DOUBLE_EQ(view.rotation_y, 10.0);
}

TEST(StagingView, UvSourceSwitchesBetweenOwnAndComputedUvs) {
    USDViewerWidget view;
    SHOW_OR_SKIP(view);
    view.load_usd(BOTTLE);
    const std::vector<Vec2f> own = view.mesh_uvs;
    view.uv_source_mode = "Original";  // the frame without the projection gizmo of "Custom"
    const QImage own_frame = view.grabFramebuffer();

    view.set_uv_source("Custom");  // no projection yet: the default front-only Planar
    EXPECT_EQ(view.last_projection_params["planar_front_only"], true);
    EXPECT_NE(view.mesh_uvs, own);
    EXPECT_EQ(view.mesh_uvs.size(), view.mesh_indices.size());
    EXPECT_NE(view.grabFramebuffer(), own_frame);  // the buffers follow the new UVs

    view.set_uv_source("Original");
    EXPECT_EQ(view.mesh_uvs, own);
    EXPECT_EQ(view.grabFramebuffer(), own_frame);
    view.set_uv_source("Custom");
    view.set_uv_source("Original");
    EXPECT_EQ(view.mesh_uvs, own);

    // A model without UVs of its own keeps the current ones (loaded in Custom mode, it got the
    // default projection; in Original mode it would have none).
    QTemporaryDir dir;
    view.set_uv_source("Custom");
    view.load_usd(test::write_text_file(dir, "box.obj", test::box_obj_text(1, 1, 1)));
    const std::vector<Vec2f> computed = view.mesh_uvs;
    ASSERT_FALSE(computed.empty());
    view.set_uv_source("Original");
    EXPECT_EQ(view.mesh_uvs, computed);
    EXPECT_EQ(view.uv_source_mode, "Original");
}
