// The material preview on a real GL surface (xvfb-run): what its frames show under the default
// maps, under maps of our own and under environment maps, how its texture operations wait for the
// surface, and the environment texture itself. Frames are saved into the folder named by
// BRELVIK_SCREENSHOT_DIR when it is set.
#include "ui/gl/shader_viewer.h"

#include "support/image_baseline.h"
#include "support/mesh_fixtures.h"
#include "support/test_env.h"
#include "support/ui/ui_input.h"

#include <QDir>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brelvik;

namespace {

constexpr QSize VIEW_SIZE(480, 360);

bool show_view(ShaderStudioViewerWidget& view) {
    view.resize(VIEW_SIZE);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, 5000)) return false;
    return QTest::qWaitFor([&] { return view.isValid(); }, 5000);
}

#define SHOW_OR_SKIP(view)                                                                           \
    do {                                                                                             \
        SKIP_WITHOUT_OPENGL_WIDGETS();                                                               \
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

bool grey_of(const QColor& c, int v, int tol = 1) {
    return std::abs(c.red() - v) <= tol && std::abs(c.green() - v) <= tol && std::abs(c.blue() - v) <= tol;
}
bool is_background(const QColor& c) { return grey_of(c, 18); }

QColor centre(const QImage& img) { return img.pixelColor(img.width() / 2, img.height() / 2); }

// Mean colour of a small square around a point of the model, as the camera projects it.
struct Mean {
    double r = 0, g = 0, b = 0;
    double sum() const { return r + g + b; }
};
Mean mean_around(const ShaderStudioViewerWidget& view, const QImage& frame, const Vec3& p, int half = 4) {
    const auto [mvp, cam] = view._compute_mvp(frame.width(), frame.height());
    const Vec3 ndc = mat4_project(mvp, p);
    const int x = int((ndc.x + 1) / 2 * frame.width()), y = int((1 - ndc.y) / 2 * frame.height());
    Mean m;
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const QColor c = frame.pixelColor(x + dx, y + dy);
            m.r += c.red(), m.g += c.green(), m.b += c.blue();
            ++n;
        }
    m.r /= n, m.g /= n, m.b /= n;
    return m;
}

QString flat_png(const QTemporaryDir& dir, const QString& name, QColor colour, bool grey,
                 QSize size = {8, 8}) {
    QImage img(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888);
    img.fill(colour);
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

// A head-on view of the +Z face of the default cube.
void face_on(ShaderStudioViewerWidget& view) {
    view.rotation_x = 0;
    view.rotation_y = 0;
    view.zoom = -5;
    view.model_center = {0, 0, 0};
}

std::string radiance_file(int w, int h, const std::function<std::array<uint8_t, 4>(int x, int y)>& pixel) {
    std::string s =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = pixel(x, y);
            s.append(reinterpret_cast<const char*>(p.data()), 4);
        }
    return s;
}

// What GL holds for a texture of the view.
struct TextureInfo {
    int internal_format = 0, width = 0, height = 0, levels = 0, wrap_s = 0, wrap_t = 0, min_filter = 0;
    std::vector<float> level0;  // RGB floats
    std::vector<uint8_t> red;   // the red channel as bytes
};
TextureInfo texture_info(ShaderStudioViewerWidget& view, unsigned int tex) {
    TextureInfo info;
    view.makeCurrent();
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(view.context());
    f->glBindTexture(GL_TEXTURE_2D, tex);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &info.internal_format);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &info.width);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &info.height);
    for (int level = 0;; ++level) {
        GLint w = 0;
        f->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        if (w == 0) break;
        info.levels = level + 1;
    }
    f->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &info.wrap_s);
    f->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &info.wrap_t);
    f->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &info.min_filter);
    info.level0.resize(size_t(info.width) * info.height * 3);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, info.level0.data());
    info.red.resize(size_t(info.width) * info.height);
    f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, info.red.data());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    view.doneCurrent();
    return info;
}

// One mipmap level of a texture of the view as bytes of `format` (GL_RED or GL_RGBA), row 0 first.
struct Level {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};
Level texture_level(ShaderStudioViewerWidget& view, unsigned int tex, int level, GLenum format) {
    Level out;
    view.makeCurrent();
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(view.context());
    f->glBindTexture(GL_TEXTURE_2D, tex);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.width);
    f->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.height);
    out.bytes.resize(size_t(out.width) * out.height * (format == GL_RGBA ? 4 : 1));
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.bytes.data());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    view.doneCurrent();
    return out;
}

bool is_texture(ShaderStudioViewerWidget& view, unsigned int tex) {
    view.makeCurrent();
    const bool yes =
        QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(view.context())->glIsTexture(tex);
    view.doneCurrent();
    return yes;
}

}  // namespace

TEST(ShaderViewer, DefaultCubeStandsOnTheGridWithTheAxisCross) {
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    ASSERT_TRUE(view._glsl_ok);
    EXPECT_EQ(view.mesh_points.size(), 24u);
    EXPECT_EQ(view._vert_count, 36);
    EXPECT_EQ(view._grid_vcount, 84);
    EXPECT_FALSE(view._has_hdri);
    const QImage frame = test::grab_widget(&view);
    save_shot(frame, "shader_viewer_default_cube.png");
    ASSERT_EQ(frame.size(), VIEW_SIZE);

    const QRect all = frame.rect();
    EXPECT_GT(count_pixels(frame, all, [](const QColor& c) { return grey_of(c, 51); }), 500);  // the grid
    EXPECT_GT(
        count_pixels(frame, all, [](const QColor& c) { return c.red() > 150 && grey_of(c, c.red(), 3); }),
        15000);  // the lit cube
    const QRect corner(0, frame.height() - 80, 80, 80);
    // Lines a pixel wide, smoothed by the samples: clearly tinted rather than saturated.
    EXPECT_GT(
        count_pixels(frame, corner,
                     [](const QColor& c) { return c.red() > c.green() + 40 && c.red() > c.blue() + 40; }),
        15);
    EXPECT_GT(
        count_pixels(frame, corner,
                     [](const QColor& c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 40; }),
        15);
    EXPECT_GT(
        count_pixels(frame, corner,
                     [](const QColor& c) { return c.blue() > c.red() + 40 && c.blue() > c.green() + 20; }),
        15);
    // The cube's bottom face lies on the grid's plane: its front lower edge meets the grid.
    const auto [mvp, cam] = view._compute_mvp(frame.width(), frame.height());
    const Vec3 foot = mat4_project(mvp, {0, -1, 1});
    EXPECT_GT(foot.y, -1);
    EXPECT_MATCHES_BASELINE(frame, "shader_viewer/default_cube", {3, 0.005});

    // The axis cross gives the viewport back to the whole view.
    view.makeCurrent();
    GLint viewport[4] = {0, 0, 0, 0};
    QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(view.context())
        ->glGetIntegerv(GL_VIEWPORT, viewport);
    view.doneCurrent();
    EXPECT_EQ(viewport[2], VIEW_SIZE.width());
    EXPECT_EQ(viewport[3], VIEW_SIZE.height());
    // Default texels, among them a coat roughness of int(0.03 x 255).
    struct Texel {
        unsigned int tex;
        int red;
    };
    for (const Texel t :
         {Texel{view._tex_albedo, 200}, Texel{view._tex_coat_rough, 7}, Texel{view._tex_roughness, 128},
          Texel{view._tex_thin_film, 0}, Texel{view._tex_hdri, 220}}) {
        const TextureInfo info = texture_info(view, t.tex);
        EXPECT_EQ(info.width, 1);
        EXPECT_EQ(info.internal_format, GL_RGBA8);
        EXPECT_EQ(int(info.red[0]), t.red);
    }
}

TEST(ShaderViewer, ShadingOfTheHeadOnFace) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    face_on(view);
    // Default maps, no environment map at intensity 1: A(0.478 + 0.005) in display terms.
    QColor c = centre(test::grab_widget(&view));
    EXPECT_NEAR(c.red(), 203, 2);
    EXPECT_TRUE(grey_of(c, c.red(), 0));

    // Black albedo and white emission: A(1.005), about 231.
    view.update_texture(flat_png(dir, "black.png", Qt::black, false));
    view.set_pbr_textures("", "", flat_png(dir, "white_rgb.png", Qt::white, false));
    c = centre(test::grab_widget(&view));
    EXPECT_NEAR(c.red(), 231, 2);
    EXPECT_NEAR(c.blue(), 231, 2);

    // A white metal: its specular alone, and nothing with the reflections off.
    view.update_texture(flat_png(dir, "white.png", Qt::white, false));
    view.set_pbr_textures("", "", flat_png(dir, "no_emission.png", Qt::black, false));
    view.set_metallic_texture(flat_png(dir, "metal.png", Qt::white, true));
    const QColor metal = centre(test::grab_widget(&view));
    EXPECT_NEAR(metal.red(), 116, 3);
    view.set_reflect_intensity(0.0);
    EXPECT_TRUE(grey_of(centre(test::grab_widget(&view)), 0, 0));
    view.set_reflect_intensity(1.0);
    view.set_hdri_params(0.0, 0.25);  // no light at all
    EXPECT_TRUE(grey_of(centre(test::grab_widget(&view)), 0, 0));
    view.set_hdri_params(1.0, 0.0);

    // A thin film of no thickness tints nothing, whatever its weight; 392 nm does.
    view.set_pbr_textures("", "", "",
                          {.thin_film_path = flat_png(dir, "film0.png", QColor(255, 0, 0), false)});
    EXPECT_EQ(centre(test::grab_widget(&view)), metal);
    view.set_pbr_textures("", "", "",
                          {.thin_film_path = flat_png(dir, "film.png", QColor(255, 10, 0), false)});
    const QColor tinted = centre(test::grab_widget(&view));
    EXPECT_GT(std::abs(tinted.red() - metal.red()) + std::abs(tinted.green() - metal.green()) +
                  std::abs(tinted.blue() - metal.blue()),
              6);
}

TEST(ShaderViewer, ProgramsThatDoNotBuildLeaveTheBackgroundOnly) {
    ShaderStudioViewerWidget view;
    view.shader_sources.pbr_fragment = "#version 120\nvoid main() { gl_FragColor = undefined_thing; }\n";
    testing::internal::CaptureStdout();
    SKIP_WITHOUT_OPENGL_WIDGETS();
    const bool shown = show_view(view);
    const QImage frame = shown ? test::grab_widget(&view) : QImage();
    const std::string out = testing::internal::GetCapturedStdout();
    if (!shown) GTEST_SKIP() << "no OpenGL surface";
    EXPECT_FALSE(view._glsl_ok);
    EXPECT_NE(out.find("[Frag] "), std::string::npos) << out;
    EXPECT_NE(out.find("[ShaderViewer] Shader compile failed!"), std::string::npos) << out;
    EXPECT_EQ(count_pixels(frame, frame.rect(), is_background), frame.width() * frame.height());
    // Everything stays callable.
    QTemporaryDir dir;
    view.update_texture(flat_png(dir, "red.png", Qt::red, false));
    view.on_mesh_updated();
    EXPECT_EQ(count_pixels(test::grab_widget(&view), frame.rect(), is_background),
              frame.width() * frame.height());
}

TEST(ShaderViewer, MapOperationsWaitForTheSurface) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    QTemporaryDir dir;
    const QString red = flat_png(dir, "red.png", Qt::red, false);

    // Hidden: dropped, also once the view is shown.
    ShaderStudioViewerWidget hidden;
    int hidden_runs = 0;
    hidden._when_gl_ready([&] { ++hidden_runs; });
    hidden.update_texture(red);
    ASSERT_TRUE(show_view(hidden));
    QTest::qWait(150);
    EXPECT_EQ(hidden_runs, 0);
    face_on(hidden);
    EXPECT_TRUE(grey_of(centre(test::grab_widget(&hidden)), 203, 2));

    // Visible but not yet initialised (a view without a size gets no surface): retried until the
    // surface stands, here 150 ms later.
    QWidget window;
    window.resize(VIEW_SIZE);
    auto* view_ptr = new ShaderStudioViewerWidget(&window);
    ShaderStudioViewerWidget& view = *view_ptr;
    view.setGeometry(0, 0, 0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    ASSERT_TRUE(view.isVisible());
    ASSERT_FALSE(view.isValid());
    int runs = 0, late_runs = 0;
    view._when_gl_ready([&] { ++late_runs; }, 0, 2);  // gives up after two retries, 100 ms
    view._when_gl_ready([&] { ++runs; });
    view.update_texture(red);
    QTimer::singleShot(150, &view, [&] { view.resize(VIEW_SIZE); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 2000));
    EXPECT_TRUE(view.isValid());
    EXPECT_EQ(late_runs, 0);
    face_on(view);
    const QColor c = centre(test::grab_widget(&view));
    EXPECT_GT(c.red(), 150);
    EXPECT_LT(c.green(), 40);

    // Only the maps named change; a map that does not load keeps the one before it.
    const unsigned int units_before[] = {view._tex_reflection, view._tex_coating, view._tex_emission,
                                         view._tex_coat_rough, view._tex_sheen,   view._tex_sheen_rough};
    const unsigned int film_before = view._tex_thin_film;
    view.set_pbr_textures("", "", "", {.thin_film_path = flat_png(dir, "film.png", QColor(0, 0, 28), false)});
    const unsigned int units_after[] = {view._tex_reflection, view._tex_coating, view._tex_emission,
                                        view._tex_coat_rough, view._tex_sheen,   view._tex_sheen_rough};
    EXPECT_TRUE(std::equal(std::begin(units_before), std::end(units_before), std::begin(units_after)));
    EXPECT_NE(view._tex_thin_film, film_before);
    EXPECT_FALSE(is_texture(view, film_before));  // the replaced texture is gone

    const unsigned int albedo = view._tex_albedo;
    test::write_file(dir.filePath("broken.png"), "not a picture");
    testing::internal::CaptureStdout();
    view.update_texture(dir.filePath("broken.png"));
    view.update_texture(dir.filePath("missing.png"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ShaderViewer] tex: "), std::string::npos) << out;
    EXPECT_EQ(view._tex_albedo, albedo);
}

// The studio writes all ten map files again on every edit, most of them byte for byte as before.
TEST(ShaderViewer, AMapFileWithTheBytesOfItsTextureKeepsTheTexture) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    QTemporaryDir dir;
    QWidget first, second;
    for (QWidget* w : {&first, &second}) w->resize(VIEW_SIZE);
    auto* view = new ShaderStudioViewerWidget(&first);
    view->resize(VIEW_SIZE);
    first.show();
    if (!QTest::qWaitForWindowExposed(&first, 5000) ||
        !QTest::qWaitFor([&] { return view->isValid(); }, 5000))
        GTEST_SKIP() << "no OpenGL surface (run the gl tests under xvfb-run)";
    const QString map = flat_png(dir, "metallic_1024.png", Qt::white, true);
    view->set_metallic_texture(map);
    const unsigned int white = view->_tex_metallic;
    const std::string bytes = test::read_file(map);
    ASSERT_TRUE(QFile::remove(map));
    test::write_file(map, bytes);
    view->set_metallic_texture(map);
    EXPECT_EQ(view->_tex_metallic, white);
    EXPECT_TRUE(is_texture(*view, white));

    // Another map takes the same file as new; other bytes are a new texture.
    const unsigned int roughness = view->_tex_roughness;
    view->set_roughness_texture(map);
    EXPECT_NE(view->_tex_roughness, roughness);
    flat_png(dir, "metallic_1024.png", Qt::black, true);
    view->set_metallic_texture(map);
    EXPECT_NE(view->_tex_metallic, white);
    EXPECT_FALSE(is_texture(*view, white));
    EXPECT_EQ(texture_info(*view, view->_tex_metallic).red.front(), 0);
    test::write_file(map, bytes);
    view->set_metallic_texture(map);
    ASSERT_EQ(texture_info(*view, view->_tex_metallic).red.front(), 255);

    // A new context starts from the flat maps (Metallic black) and takes the same file again.
    bool renewed = false;
    QObject::connect(view->context(), &QOpenGLContext::aboutToBeDestroyed, [&] { renewed = true; });
    view->setParent(&second);
    view->show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return renewed && view->isValid(); }, 5000));
    view->set_metallic_texture(map);
    EXPECT_EQ(texture_info(*view, view->_tex_metallic).red.front(), 255);
}

TEST(ShaderViewer, GreyMapsOfAnyWidthUploadRowByRow) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    // 1023 wide: Qt pads each row to 1024 bytes.
    QImage grey(1023, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 1023; ++x) grey.scanLine(y)[x] = uchar((x + 40 * y) % 256);
    grey.save(dir.filePath("ramp.png"));
    view.set_roughness_texture(dir.filePath("ramp.png"));
    const TextureInfo info = texture_info(view, view._tex_roughness);
    EXPECT_EQ(info.internal_format, GL_R8);
    EXPECT_EQ(info.width, 1023);
    EXPECT_EQ(info.min_filter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(info.levels, 10);
    // Texture row 0 is the picture's last row.
    for (int row = 0; row < 5; ++row)
        for (int x : {0, 1, 511, 1022})
            EXPECT_EQ(info.red[size_t(row) * 1023 + x], uchar((x + 40 * (4 - row)) % 256)) << row << "," << x;

    // Colour maps: RGBA, flipped the same way.
    QImage colour(3, 2, QImage::Format_RGB32);
    colour.fill(Qt::blue);
    colour.setPixelColor(0, 0, Qt::red);
    colour.save(dir.filePath("colour.png"));
    view.update_texture(dir.filePath("colour.png"));
    const TextureInfo albedo = texture_info(view, view._tex_albedo);
    EXPECT_EQ(albedo.internal_format, GL_RGBA8);
    EXPECT_EQ(albedo.red[3], 255);  // row 1, the picture's top row
    EXPECT_EQ(albedo.red[0], 0);
}

// Maps of power-of-two sides get their levels made on the CPU, each the rounded mean of 2 x 2 texels.
TEST(ShaderViewer, PowerOfTwoMapsHaveEveryLevelAsMeansOfTheOneAbove) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    QImage grey(4, 2, QImage::Format_Grayscale8);
    const uchar rows[2][4] = {{0, 8, 100, 200}, {4, 12, 50, 250}};
    for (int y = 0; y < 2; ++y) std::copy(rows[y], rows[y] + 4, grey.scanLine(y));
    grey.save(dir.filePath("grey.png"));
    view.set_roughness_texture(dir.filePath("grey.png"));
    EXPECT_EQ(texture_info(view, view._tex_roughness).levels, 3);
    const Level half = texture_level(view, view._tex_roughness, 1, GL_RED);
    EXPECT_EQ(half.width, 2);
    EXPECT_EQ(half.height, 1);
    EXPECT_EQ(half.bytes, (std::vector<uint8_t>{6, 150}));
    const Level last = texture_level(view, view._tex_roughness, 2, GL_RED);
    EXPECT_EQ(last.width, 1);
    EXPECT_EQ(last.bytes, std::vector<uint8_t>{78});

    // Colour: every channel on its own, alpha too.
    QImage colour(2, 2, QImage::Format_RGBA8888);
    colour.fill(QColor(0, 0, 255, 255));
    colour.setPixelColor(0, 0, QColor(255, 0, 255, 255));
    colour.setPixelColor(1, 1, QColor(0, 0, 255, 0));
    colour.save(dir.filePath("colour.png"));
    view.update_texture(dir.filePath("colour.png"));
    EXPECT_EQ(texture_level(view, view._tex_albedo, 1, GL_RGBA).bytes,
              (std::vector<uint8_t>{64, 0, 255, 191}));
}

TEST(ShaderViewer, EnvironmentTexture) {
    QTemporaryDir dir;
    // 16 x 8: one texel of 1e6, the rest 1.0; the top rows red, the bottom rows blue.
    const QString map = dir.filePath("env.hdr");
    test::write_file(
        map, radiance_file(16, 8, [](int x, int y) -> std::array<uint8_t, 4> {
            if (x == 3 && y == 0) return {244, 36, 36, 156};  // 244 x 2^20
            return y < 4 ? std::array<uint8_t, 4>{128, 0, 0, 129} : std::array<uint8_t, 4>{0, 0, 128, 129};
        }));
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    const unsigned int grey = view._tex_hdri;
    ASSERT_TRUE(view.load_hdri(map).ok);
    EXPECT_TRUE(view._has_hdri);
    EXPECT_FALSE(is_texture(view, grey));
    const TextureInfo info = texture_info(view, view._tex_hdri);
    EXPECT_EQ(info.internal_format, GL_RGB16F);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.levels, 5);
    EXPECT_EQ(info.wrap_s, GL_REPEAT);
    EXPECT_EQ(info.wrap_t, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(info.min_filter, GL_LINEAR_MIPMAP_LINEAR);
    // Row 7 of the texture is the file's first scanline (the top of the panorama, at v = 1).
    const float* texel = &info.level0[(7 * 16 + 3) * 3];
    EXPECT_EQ(texel[0], 65504.0f);
    EXPECT_EQ(texel[1], 36.0f * 1048576.0f > 65504 ? 65504.0f : 0.0f);
    EXPECT_EQ(info.level0[(7 * 16 + 4) * 3], 1.0f);
    EXPECT_EQ(info.level0[(0 * 16 + 4) * 3 + 2], 1.0f);

    // A failed load keeps the map that stands.
    const unsigned int kept = view._tex_hdri;
    const ViewerResult bad = view.load_hdri(dir.filePath("nothing.hdr"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(view._tex_hdri, kept);
    EXPECT_TRUE(view._has_hdri);
}

TEST(ShaderViewer, EnvironmentLoadedBeforeTheFirstShowIsUploadedThen) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    QTemporaryDir dir;
    const QString map = dir.filePath("env.hdr");
    test::write_file(map, radiance_file(4, 2, [](int, int) {
                         return std::array<uint8_t, 4>{128, 128, 128, 129};
                     }));
    ShaderStudioViewerWidget view;
    QSignalSpy failures(&view, &ShaderStudioViewerWidget::hdri_upload_failed);
    ASSERT_TRUE(view.load_hdri(map).ok);
    EXPECT_FALSE(view._has_hdri);
    ASSERT_TRUE(show_view(view));
    EXPECT_TRUE(view._has_hdri);
    EXPECT_EQ(failures.count(), 0);
    EXPECT_EQ(texture_info(view, view._tex_hdri).internal_format, GL_RGB16F);
}

TEST(ShaderViewer, MirrorCubeUnderARealSkyIsBluerAndBrighterOnTop) {
    SKIP_WITHOUT_FIXTURES();
    const QString goegap = test::fixture("hdr/goegap.hdr");
    if (goegap.isEmpty()) GTEST_SKIP() << "goegap.hdr absent";
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    ASSERT_TRUE(view.load_hdri(goegap).ok);
    // A mirror: white metal, smooth, full reflection; half the size so that the grid stays away.
    view.update_texture(flat_png(dir, "white.png", Qt::white, false));
    view.set_metallic_texture(flat_png(dir, "one.png", Qt::white, true));
    view.set_roughness_texture(flat_png(dir, "zero.png", Qt::black, true));
    view.set_pbr_textures(flat_png(dir, "refl.png", Qt::white, true), "", "");
    for (Vec3f& p : view.mesh_points) p = {p.x / 2, p.y / 2, p.z / 2};
    view.mesh_changed();
    view.on_mesh_updated();

    // Seen from high above and from far below, so that the faces mirror the sky and the ground.
    view.rotation_x = 65;
    QImage frame = test::grab_widget(&view);
    save_shot(frame, "shader_viewer_mirror_top.png");
    const Mean top = mean_around(view, frame, {0, 0.5, 0});
    view.rotation_x = -65;
    frame = test::grab_widget(&view);
    save_shot(frame, "shader_viewer_mirror_bottom.png");
    const Mean bottom = mean_around(view, frame, {0, -0.5, 0});
    EXPECT_GT(top.sum(), bottom.sum() + 60) << top.sum() << " vs " << bottom.sum();
    EXPECT_GT(top.b / top.r, bottom.b / bottom.r + 0.1) << top.b / top.r << " vs " << bottom.b / bottom.r;
}

// A mirror sphere shows every direction of the panorama, its seam too. The same panorama turned by
// half a turn, with the view's rotation turned back by as much, shows the same directions with the
// seam elsewhere: the frames match only where the seam draws no line of its own.
TEST(ShaderViewer, MirrorSphereShowsNoPanoramaSeam) {
    QTemporaryDir dir;
    // 64 x 32: a checker of 8 x 8 texels, black and 2.0, so that a coarse mip differs from any texel.
    auto checker = [](int shift) {
        return radiance_file(64, 32, [shift](int x, int y) -> std::array<uint8_t, 4> {
            const bool lit = (((x + shift) % 64) / 8 + y / 8) % 2 == 0;
            return lit ? std::array<uint8_t, 4>{128, 128, 128, 130} : std::array<uint8_t, 4>{0, 0, 0, 0};
        });
    };
    test::write_file(dir.filePath("a.hdr"), checker(0));
    test::write_file(dir.filePath("b.hdr"), checker(32));

    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    MeshState sphere;
    const int rings = 32, segments = 64;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double theta = M_PI * r / rings, phi = 2 * M_PI * s / segments;
            sphere.mesh_points.push_back({float(0.8 * std::sin(theta) * std::cos(phi)),
                                          float(0.8 * std::cos(theta)),
                                          float(0.8 * std::sin(theta) * std::sin(phi))});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int n = (s + 1) % segments;
            sphere.mesh_indices.insert(
                sphere.mesh_indices.end(),
                {r * segments + s, r * segments + n, (r + 1) * segments + n, (r + 1) * segments + s});
            sphere.mesh_counts.push_back(4);
        }
    view.set_mesh_state(sphere);
    view.update_texture(flat_png(dir, "white.png", Qt::white, false));
    view.set_metallic_texture(flat_png(dir, "one.png", Qt::white, true));
    view.set_roughness_texture(flat_png(dir, "zero.png", Qt::black, true));
    view.set_pbr_textures(flat_png(dir, "refl.png", Qt::white, true), "", "");
    view.set_reflect_intensity(3.0);
    face_on(view);

    ASSERT_TRUE(view.load_hdri(dir.filePath("a.hdr")).ok);
    view.set_hdri_params(1.0, 0.1);
    const QImage a = test::grab_widget(&view);
    ASSERT_TRUE(view.load_hdri(dir.filePath("b.hdr")).ok);
    view.set_hdri_params(1.0, 0.6);
    const QImage b = test::grab_widget(&view);
    save_shot(a, "shader_viewer_seam_a.png");
    save_shot(b, "shader_viewer_seam_b.png");
    ASSERT_EQ(a.size(), b.size());
    // The band across the sphere's middle, between the mirrored poles (where every u meets and the
    // coarse mips are the preview's to take): the seam runs through it from top to bottom.
    const QPoint mid(a.width() / 2, a.height() / 2);
    const int band = int(0.4 * 0.8 / (5 * std::tan(M_PI / 8)) * a.height() / 2);
    int lines = 0;
    for (int y = mid.y() - band; y <= mid.y() + band; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                24)
                ++lines;
        }
    EXPECT_LT(lines, 10);
}

TEST(ShaderViewer, LoadedModelAndSmoothNormalsRebuildTheBuffer) {
    QTemporaryDir dir;
    ShaderStudioViewerWidget view;
    SHOW_OR_SKIP(view);
    ASSERT_TRUE(view.load_obj(test::write_text_file(dir, "quad.obj",
                                                    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 2\n"))
                    .ok);
    EXPECT_EQ(view._vert_count, 6);
    view.set_smooth_normals(false);
    EXPECT_EQ(view._vert_count, 6);
    // A new workspace empties the lists: the grid and the axes remain.
    view.mesh_points.clear();
    view.mesh_indices.clear();
    view.mesh_counts.clear();
    view.update();
    const QImage frame = test::grab_widget(&view);
    const QRect above_axes(0, 0, frame.width(), frame.height() - 80);
    // Only greys between the background and the grid's lines (their smoothed edges) remain.
    EXPECT_EQ(
        count_pixels(frame, above_axes,
                     [](const QColor& c) { return !grey_of(c, c.red(), 1) || c.red() < 17 || c.red() > 52; }),
        0);
    EXPECT_GT(count_pixels(frame, above_axes, [](const QColor& c) { return grey_of(c, 51); }), 300);
}
