// material_preview_bench: frames per second of the material preview at 1280 x 800 under Xvfb, the
// sample bottle (examples/bottle.obj) with ten preview maps of five material layers and the
// "warehouse" environment, orbiting one degree a frame; then a generated model of about 100,000
// triangles and the time of its "Smooth Normals" rebuild. Each case runs with 4 samples and without.
// Frames are counted from frameSwapped. A second pass per case syncs the GPU to split a frame into
// paintGL, the multisample resolve (an equal blit into a frame buffer of our own) and the window's
// composition (aboutToCompose to frameSwapped).
//
// Usage: material_preview_bench [--seconds S] [--shot PNG]   (under xvfb-run -s "-screen 0 1920x1080x24")
#include "core/base/py_format.h"
#include "ui/gl/shader_viewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Measures how fast the preview widget draws two models, with and without multisampling. main
// writes the maps and a generated torus to a temporary folder, then for each sample count opens a
// fresh TimedView, loads environment, model and maps, and passes it to orbit. There the
// frameSwapped signal keeps the animation going: each swap turns the model and asks for the next
// frame. orbit first counts free-running frames, then sets flags on the view that make paintGL
// wait for the GPU and record its times. The results are printed per case and once more as a JSON
// line.
constexpr int WIDTH = 1280, HEIGHT = 800, MAP = 1024;

// A view that can time its own frames.
class TimedView : public ShaderStudioViewerWidget {
public:
    int samples = 0;  // as asked for: the widget reports its context's format, which has none
    // Set by orbit for its second pass only; waiting for the GPU in the first would lower the
    // frame rate being counted.
    bool sync = false;
    bool blit_resolve = false;
    std::vector<double> paint_ms, resolve_ms;

protected:
    void paintGL() override {
        QElapsedTimer t;
        t.start();
        ShaderStudioViewerWidget::paintGL();
        if (!sync) return;
        QOpenGLExtraFunctions* f = context()->extraFunctions();
        // GL calls may return before the GPU has done the work; glFinish blocks until it has, so
        // the time read next includes the drawing itself.
        f->glFinish();
        paint_ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!blit_resolve || samples <= 0) return;
        // Framebuffers are sized in device pixels: at a ratio of 2, the 1280 x 800 widget needs
        // 2560 x 1600.
        const QSize px = size() * devicePixelRatio();
        // Created on first use because it needs the current GL context that paintGL provides, and
        // made anew if the size changes. It has no samples of its own, which is what turns the
        // blit below into a resolve.
        if (!scratch_ || scratch_->size() != px) scratch_ = std::make_unique<QOpenGLFramebufferObject>(px);
        t.restart();
        // QOpenGLWidget draws into a framebuffer of its own, not into 0. Source and target
        // rectangles must be equal for a multisampled blit.
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, defaultFramebufferObject());
        f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch_->handle());
        f->glBlitFramebuffer(0, 0, px.width(), px.height(), 0, 0, px.width(), px.height(),
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
        f->glFinish();
        resolve_ms.push_back(double(t.nsecsElapsed()) / 1e6);
        // Puts the widget's framebuffer back for both reading and drawing, since Qt goes on using
        // it after paintGL returns.
        f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    }

private:
    std::unique_ptr<QOpenGLFramebufferObject> scratch_;
};

// ---- the five-layer preview maps ---------------------------------------------------------------------

struct Layer {
    QPainterPath area;
    QColor albedo;
    // Grey levels from 0 to 255, in the same order as values, base_grey and grey_paths in
    // write_maps; a new property has to be added to all of them at the same place.
    int metallic, roughness, reflection, coating, coat_rough, sheen, sheen_rough;
    QColor emission, thin_film;
};

// Ends the program on failure, so callers go on without checking.
void save(const QImage& img, const QString& path) {
    if (!img.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The ten maps of a label with five layers over a white paper base, as the studio composes them:
// dots, a gold foil band, silver lettering, a varnish ellipse and an embossed title.
struct Maps {
    QString albedo, metallic, roughness, reflection, coating, coat_rough, emission, sheen, sheen_rough,
        thin_film;
};

// Fills ten images with the base material, paints the layers over them in turn and saves them
// under fixed names in dir. Needs a running QApplication, because the title is built from a font.
Maps write_maps(const QString& dir) {
    QPainterPath dots, gold, silver, varnish, emboss;
    // Every second row is shifted by half a step: the row at y = 60 starts at x = 40, the one at y
    // = 150 at x = 85.
    for (int y = 60; y < MAP; y += 90)
        for (int x = 40 + (y / 90 % 2) * 45; x < MAP; x += 90) dots.addEllipse(QPointF(x, y), 16, 16);
    gold.addRect(0, 380, MAP, 70);
    gold.addRect(0, 620, MAP, 24);
    for (int i = 0; i < 9; ++i) silver.addRoundedRect(130 + i * 84, 470, 56, 120, 10, 10);
    varnish.addEllipse(QRectF(260, 140, 500, 200));
    QFont font("DejaVu Sans", 96, QFont::Bold);
    emboss.addText(170, 780, font, "AURORA");
    // Order matters: a later layer covers an earlier one wherever their areas overlap.
    const Layer layers[] = {
        {dots, QColor(31, 82, 140), 0, 153, 127, 0, 7, 0, 127, Qt::black, QColor(0, 0, 28)},
        {gold, QColor(212, 175, 55), 255, 63, 127, 0, 7, 0, 127, Qt::black, QColor(0, 0, 28)},
        {silver, QColor(200, 200, 205), 255, 76, 127, 0, 7, 0, 127, Qt::black, QColor(0, 0, 28)},
        {varnish, QColor(245, 240, 230), 0, 20, 200, 255, 7, 0, 127, Qt::black, QColor(200, 12, 28)},
        {emboss, QColor(120, 30, 40), 0, 140, 127, 0, 7, 180, 90, Qt::black, QColor(0, 0, 28)},
    };
    QImage albedo(MAP, MAP, QImage::Format_RGBA8888), emission(MAP, MAP, QImage::Format_RGB888),
        film(MAP, MAP, QImage::Format_RGB888);
    albedo.fill(QColor(236, 232, 222));
    emission.fill(Qt::black);
    film.fill(QColor(0, 0, 28));
    QImage grey[7];
    // The paper's values in the order metallic, roughness, reflection, coating, coat roughness,
    // sheen, sheen roughness.
    const int base_grey[7] = {0, 51, 127, 0, 7, 0, 127};
    for (int i = 0; i < 7; ++i) {
        grey[i] = QImage(MAP, MAP, QImage::Format_Grayscale8);
        grey[i].fill(QColor(base_grey[i], base_grey[i], base_grey[i]));
    }
    for (const Layer& l : layers) {
        const int values[7] = {l.metallic,   l.roughness, l.reflection, l.coating,
                               l.coat_rough, l.sheen,     l.sheen_rough};
        // The same path is filled in every map, so the layer's outline falls on the same pixels in
        // all ten. Antialiased edge pixels mix the new value with what is already there. The
        // painter ends with the call, which leaves the image free to be saved.
        auto fill = [&](QImage& img, QColor c) {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(l.area, c);
        };
        fill(albedo, l.albedo);
        fill(emission, l.emission);
        fill(film, l.thin_film);
        for (int i = 0; i < 7; ++i) fill(grey[i], QColor(values[i], values[i], values[i]));
    }
    const QDir d(dir);
    Maps m{d.filePath("albedo_1024.png"),          d.filePath("metallic_1024.png"),
           d.filePath("roughness_1024.png"),       d.filePath("reflection_1024.png"),
           d.filePath("coating_1024.png"),         d.filePath("coat_roughness_1024.png"),
           d.filePath("emission_1024.png"),        d.filePath("sheen_1024.png"),
           d.filePath("sheen_roughness_1024.png"), d.filePath("thin_film_1024.png")};
    save(albedo, m.albedo);
    // Must match the order of values above, or a map would be saved under another property's name.
    const QString* grey_paths[7] = {&m.metallic,   &m.roughness, &m.reflection, &m.coating,
                                    &m.coat_rough, &m.sheen,     &m.sheen_rough};
    for (int i = 0; i < 7; ++i) save(grey[i], *grey_paths[i]);
    save(emission, m.emission);
    save(film, m.thin_film);
    return m;
}

// Passes file paths, not pixels, so the folder with the maps has to exist when this is called.
void hand_over(ShaderStudioViewerWidget& view, const Maps& m) {
    view.update_texture(m.albedo);
    view.set_metallic_texture(m.metallic);
    view.set_roughness_texture(m.roughness);
    view.set_pbr_textures(m.reflection, m.coating, m.emission,
                          {.coat_rough_path = m.coat_rough,
                           .sheen_path = m.sheen,
                           .sheen_rough_path = m.sheen_rough,
                           .thin_film_path = m.thin_film});
}

// A torus of about 100,000 triangles with UVs.
QString write_dense_model(const QString& dir) {
    // 250 x 200 gives 50,000 vertices and as many quads; split in two, they make 100,000
    // triangles.
    const int around = 250, tube = 200;
    std::string s;
    s.reserve(8'000'000);
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            // a runs round the ring and b round the tube, so the distance r from the axis varies
            // between 0.6 and 1.4.
            const double a = 2 * M_PI * i / around, b = 2 * M_PI * j / tube;
            const double r = 1.0 + 0.4 * std::cos(b);
            s += "v " + py_float_repr(r * std::cos(a)) + " " + py_float_repr(0.4 * std::sin(b)) + " " +
                 py_float_repr(r * std::sin(a)) + "\n";
        }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j)
            s += "vt " + py_float_repr(double(i) / around) + " " + py_float_repr(double(j) / tube) + "\n";
    // OBJ indices start at 1, and the remainders close the surface: id(249, 199) is 50000, while
    // id(250, 0) wraps to 1.
    auto id = [&](int i, int j) { return std::to_string((i % around) * tube + (j % tube) + 1); };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const std::string a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            // Positions and UVs were written in the same order, so one index serves for both. The
            // file contains no normals.
            s += "f " + a + "/" + a + " " + b + "/" + b + " " + c + "/" + c + " " + d + "/" + d + "\n";
        }
    const QString path = QDir(dir).filePath("torus_100k.obj");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.data(), qint64(s.size())) != qint64(s.size()))
        std::exit(1);
    // f closes as the function returns, so the data is fully written by the time the caller loads
    // the path.
    return path;
}

// ---- measuring ---------------------------------------------------------------------------------------

template <typename F>
bool wait_for(F done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time limit, so one that already holds succeeds at once.
    // Events are served between tests; without that the window could not be exposed or painted
    // while waiting.
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
void wait_ms(int ms) {
    // The condition is never met, so this serves events for the whole time, where a plain sleep
    // would stop the animation.
    wait_for([] { return false; }, ms);
}

// Works on its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: {1, 2, 3, 4} gives 3. No samples give 0, as for the resolve time without
// multisampling.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    // fps comes from the free-running pass, the rest from the synchronised one. frame_ms is a mean
    // while the three parts are medians, so they need not add up to it.
    double fps = 0, paint_ms = 0, resolve_ms = 0, compose_ms = 0, frame_ms = 0;
    int frames = 0;
};

// Orbits for `seconds` counting swaps, then times 60 synchronised frames.
Figures orbit(TimedView& view, double seconds) {
    Figures out;
    int frames = 0;
    QElapsedTimer clock, compose;
    std::vector<double> compose_ms;
    bool timing = false;
    // Both handlers refer to local variables of this function, and the view is used again after it
    // returns, so they have to be disconnected before the end.
    auto c1 = QObject::connect(&view, &QOpenGLWidget::aboutToCompose, [&] { compose.restart(); });
    auto c2 = QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] {
        if (timing) compose_ms.push_back(double(compose.nsecsElapsed()) / 1e6);
        ++frames;
        view.rotation_y += 1.0;
        // Requests the next frame from within the swap of this one; without it the animation would
        // stop after a single frame.
        view.update();
    });
    // Warm up: shader variants and the first mips are built on the first frames.
    view.update();
    wait_ms(800);
    // Drops the warm-up frames from the count.
    frames = 0;
    clock.start();
    while (clock.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    out.frames = frames;
    // Divides by the time really elapsed, since the last round of events can run past the
    // requested seconds.
    out.fps = frames / (double(clock.nsecsElapsed()) / 1e9);

    view.sync = true;
    view.blit_resolve = true;
    timing = true;
    // The same view goes through orbit twice, once per model, so times left from the first would
    // mix into the second.
    view.paint_ms.clear();
    view.resolve_ms.clear();
    frames = 0;
    QElapsedTimer sync_clock;
    sync_clock.start();
    // Stops at 60 frames, or after 60 seconds on a renderer too slow to reach them.
    while (frames < 60 && sync_clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // At least 1, so that no swap at all does not divide by zero.
    out.frame_ms = double(sync_clock.nsecsElapsed()) / 1e6 / std::max(frames, 1);
    view.sync = false;
    view.blit_resolve = false;
    timing = false;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // Lets an update requested by the last swap be painted with the flags off, before the medians
    // are taken.
    wait_ms(100);
    out.paint_ms = median(view.paint_ms);
    out.resolve_ms = median(view.resolve_ms);
    out.compose_ms = median(compose_ms);
    return out;
}

// Returns a view that is ready to draw, or ends the program. The format has to be set before
// show(), because the GL context is created from it.
std::unique_ptr<TimedView> make_view(int samples) {
    auto view = std::make_unique<TimedView>();
    QSurfaceFormat fmt = ShaderStudioViewerWidget::preview_format();
    fmt.setSamples(samples);
    view->setFormat(fmt);
    view->samples = samples;
    view->resize(WIDTH, HEIGHT);
    view->show();
    // windowHandle() is null until the native window exists, and isValid() holds only once the GL
    // context has been set up, so all three are polled for up to 5 seconds.
    if (!wait_for(
            [&] { return view->windowHandle() && view->windowHandle()->isExposed() && view->isValid(); },
            5000)) {
        std::fprintf(stderr, "no OpenGL surface: run under xvfb-run -s \"-screen 0 1920x1080x24\"\n");
        std::exit(1);
    }
    return view;
}

std::string f2(double v) { return format_fixed(v, 2); }

std::string json_figures(const Figures& f) {
    return "{\"fps\": " + f2(f.fps) + ", \"paint_ms\": " + f2(f.paint_ms) +
           ", \"resolve_ms\": " + f2(f.resolve_ms) + ", \"compose_ms\": " + f2(f.compose_ms) +
           ", \"synced_frame_ms\": " + f2(f.frame_ms) + "}";
}

void print_case(const char* name, int samples, const Figures& f) {
    std::printf(
        "%-8s %d samples: %6s fps (%d frames); synced frame %s ms = paintGL %s + resolve %s + composition %s "
        "ms\n",
        name, samples, f2(f.fps).c_str(), f.frames, f2(f.frame_ms).c_str(), f2(f.paint_ms).c_str(),
        f2(f.resolve_ms).c_str(), f2(f.compose_ms).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    QString shot;
    // An option in last place has no value and is ignored. ++i below steps over the value;
    // anything under 1 second, including text that atof reads as 0, becomes 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (std::string(argv[i]) == "--shot")
            shot = QString::fromLocal8Bit(argv[++i]);
    }
    QApplication app(argc, argv);
    // Checked on the platform Qt actually chose, which is known only after the QApplication
    // exists.
    if (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal") {
        std::fprintf(stderr, "the material preview needs a display: run under xvfb-run\n");
        return 1;
    }
    // Declared ahead of the views, so the folder outlives them and is removed when main returns.
    QTemporaryDir tmp;
    const Maps maps = write_maps(tmp.path());
    const QString bottle = QStringLiteral(BRELVIK_SOURCE_DIR "/examples/bottle.obj");
    const QString warehouse = QStringLiteral(BRELVIK_SOURCE_DIR "/resources/hdri/warehouse.hdr");
    const QString dense = write_dense_model(tmp.path());

    struct Run {
        int samples;
        Figures bottle, dense;
        double smooth_ms = 0;
        size_t dense_vertices = 0;
    };
    std::vector<Run> runs;
    // The JSON line at the end takes runs[0] as the case with 4 samples and runs[1] as the one
    // without, so this order must stay.
    for (const int samples : {4, 0}) {
        Run run{samples, {}, {}};
        // The view lives for one round of the loop, so each sample count starts with a new context
        // and camera.
        auto view = make_view(samples);
        if (!view->_glsl_ok) {
            std::fprintf(stderr, "the preview's programs did not build\n");
            return 1;
        }
        if (const ViewerResult r = view->load_hdri(warehouse); !r.ok) {
            std::fprintf(stderr, "warehouse.hdr: %s\n", qPrintable(r.error.value_or("")));
            return 1;
        }
        view->set_hdri_params(0.7, 0.0);  // the studio's start value
        if (!view->load_obj(bottle).ok) return 1;
        hand_over(*view, maps);
        // Taken before orbit begins to change rotation_y, and in the first round only.
        if (samples == 4 && !shot.isEmpty()) view->grabFramebuffer().save(shot);  // the default camera
        run.bottle = orbit(*view, seconds);
        print_case("bottle", samples, run.bottle);

        if (!view->load_obj(dense).ok) return 1;
        // Counts three vertices per triangle, hence the division by 3 where it is printed: 300,000
        // stands for 100,000 triangles.
        run.dense_vertices = size_t(view->_vert_count);
        run.dense = orbit(*view, seconds);
        print_case("100k", samples, run.dense);
        std::vector<double> rebuild;
        for (int i = 0; i < 5; ++i) {
            // Switched off outside the timed part, so each of the five measurements covers a real
            // change from off to on.
            view->set_smooth_normals(false);
            QElapsedTimer t;
            t.start();
            view->set_smooth_normals(true);
            rebuild.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        run.smooth_ms = median(rebuild);
        std::printf("100k     %d samples: \"Smooth Normals\" rebuild %s ms (%zu triangles)\n", samples,
                    f2(run.smooth_ms).c_str(), run.dense_vertices / 3);
        runs.push_back(run);
    }
    // Reached only when both rounds succeeded, as a failed load returns earlier. The rebuild time
    // given is that of the run with 4 samples; the other appears just in the text above.
    std::printf(
        "{\"size\": [%d, %d], \"environment\": \"warehouse\", \"bottle_4_samples\": %s, "
        "\"bottle_no_samples\": %s, "
        "\"dense_triangles\": %zu, \"dense_4_samples\": %s, \"dense_no_samples\": %s, "
        "\"smooth_normals_rebuild_ms\": %s}\n",
        WIDTH, HEIGHT, json_figures(runs[0].bottle).c_str(), json_figures(runs[1].bottle).c_str(),
        runs[0].dense_vertices / 3, json_figures(runs[0].dense).c_str(), json_figures(runs[1].dense).c_str(),
        f2(runs[0].smooth_ms).c_str());
    return 0;
}
