// The projection gizmo and the product thumbnail under load (run under xvfb-run on a machine
// without a screen):
//  - a corner-handle drag of 200 one-pixel steps on a 100k-triangle model in a visible 1280 x 800
//    staging view: the time each mouse move takes in the view (the projection pass and its
//    bookkeeping; median and worst) and the frames a second of the whole drag, each step shown;
//  - the thumbnail's read of a 1M-triangle OBJ file, the same read again from the cache, and the
//    first paint after a load (buffer filled, finished on the GL side) of 100k and of 1M triangles,
//    the median of five loads each.
//   gizmo_drag_bench [--steps N]
#include "bench_clock.h"
#include "bench_meshes.h"
#include "core/base/py_format.h"
#include "ui/gl/product_thumbnail.h"
#include "ui/gl/viewer_3d.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

void write_file(const QString& path, const std::string& s) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.data(), qint64(s.size())) != qint64(s.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A closed-off tube of segments x rings quads, two triangles each, without UVs of its own.
QString write_tube(const QTemporaryDir& dir, const QString& name, int segments, int rings) {
    const QString path = dir.filePath(name);
    write_file(path, bench::cylinder_obj(segments, rings, "Tube"));
    return path;
}

bool wait_for(const std::function<bool()>& done, int ms) { return bench::wait_for(done, ms, 20); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Drag {
    double step_ms_median = 0, step_ms_max = 0, fps = 0;
    int steps = 0, emitted = 0;
};

Drag drag_corner(USDViewerWidget& view, int steps) {
    Drag d;
    view.grabFramebuffer();  // a paint: the handles where the user sees them
    if (view.gizmo_corners.size() != 9) return d;
    const std::optional<Vec3> w =
        project_to_window(view.gizmo_corners[2], view.modelview, view.projection, view.viewport);
    QPointF at(w->x, view.viewport[3] - w->y);
    int emitted = 0;
    QObject::connect(&view, &USDViewerWidget::projectionChanged, [&](const Json&) { ++emitted; });
    int frames = 0;
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] { ++frames; });

    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    std::vector<double> step_ms;
    QElapsedTimer total, step;
    total.start();
    for (int i = 0; i < steps; ++i) {
        at.ry() -= 1;
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        const int before = frames;
        step.start();
        QApplication::sendEvent(&view, &move);
        step_ms.push_back(double(step.nsecsElapsed()) / 1e6);
        wait_for([&] { return frames > before; }, 2000);  // the step on screen before the next one
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    d.steps = steps;
    d.emitted = emitted;
    d.step_ms_median = median(step_ms);
    d.step_ms_max = step_ms.empty() ? 0 : *std::max_element(step_ms.begin(), step_ms.end());
    d.fps = seconds > 0 ? steps / seconds : 0;
    return d;
}

// The thumbnail with the GL side of each paint timed to its end.
class TimedThumbnail : public _ThumbnailGL {
public:
    double last_paint_ms = 0;
    int paints = 0;

protected:
    void paintGL() override {
        QElapsedTimer t;
        t.start();
        _ThumbnailGL::paintGL();
        QOpenGLContext::currentContext()->functions()->glFinish();
        last_paint_ms = double(t.nsecsElapsed()) / 1e6;
        ++paints;
    }
};

double first_paint_ms(TimedThumbnail& thumb, const QString& path) {
    thumb.load_obj(path);
    const int before = thumb.paints;
    wait_for([&] { return thumb.paints > before; }, 5000);
    return thumb.last_paint_ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    int steps = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--steps") steps = std::max(1, args[i + 1].toInt());

    QTemporaryDir dir;
    const QString tube_100k = write_tube(dir, "tube_100k.obj", 250, 200);
    const QString tube_1m = write_tube(dir, "tube_1m.obj", 1000, 500);

    USDViewerWidget view;
    view.resize(1280, 800);
    view.show();
    if (!wait_for([&] { return view.isValid() && view.isVisible(); }, 5000)) {
        std::fputs("{\"error\": \"no OpenGL surface; run under xvfb-run\"}\n", stdout);
        return 1;
    }
    view.load_usd(tube_100k);  // no UVs of its own: the front-only Planar projection, "Custom"
    view.rotation_x = 15;
    view.rotation_y = 20;
    const size_t triangles = view.mesh_counts.size();
    const Drag drag = drag_corner(view, steps);
    view.hide();

    // The read, then the cache.
    _THUMB_OBJ_PARSE_CACHE.clear();
    _ThumbnailGL reader;
    QElapsedTimer t;
    t.start();
    reader.load_obj(tube_1m);
    const double load_s = double(t.nsecsElapsed()) / 1e9;
    const size_t thumb_triangles = reader._tris->size();
    t.start();
    reader.load_obj(tube_1m);
    const double cached_ms = double(t.nsecsElapsed()) / 1e6;

    TimedThumbnail thumb;
    thumb.show();
    wait_for([&] { return thumb.isValid() && thumb.paints > 0; }, 5000);
    // Each load is followed by its first paint; the median of a few, as the machine allows.
    std::vector<double> paints_100k, paints_1m;
    for (int i = 0; i < 5; ++i) {
        paints_100k.push_back(first_paint_ms(thumb, tube_100k));
        paints_1m.push_back(first_paint_ms(thumb, tube_1m));
    }
    const double paint_ms = median(paints_100k);
    const double paint_ms_1m = median(paints_1m);

    const std::string line = "{\"triangles\": " + std::to_string(triangles) +
                             ", \"steps\": " + std::to_string(drag.steps) +
                             ", \"emitted\": " + std::to_string(drag.emitted) +
                             ", \"step_ms_median\": " + format_fixed(drag.step_ms_median, 2) +
                             ", \"step_ms_max\": " + format_fixed(drag.step_ms_max, 2) +
                             ", \"fps\": " + format_fixed(drag.fps, 1) +
                             ", \"thumb_triangles\": " + std::to_string(thumb_triangles) +
                             ", \"thumb_load_s\": " + format_fixed(load_s, 3) +
                             ", \"thumb_cached_ms\": " + format_fixed(cached_ms, 3) +
                             ", \"thumb_paint_ms\": " + format_fixed(paint_ms, 2) +
                             ", \"thumb_paint_ms_1m\": " + format_fixed(paint_ms_1m, 2) + "}\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}
