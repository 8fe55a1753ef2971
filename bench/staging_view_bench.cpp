// The staging 3D view drawing a textured 100k-triangle cylinder that orbits, in a visible 1280 x 800
// window (run under xvfb-run on a machine without a screen): frames a second with the tab's wireframe,
// grid and corner axes, without them (the preview-only drawing), and of an empty view; and the time
// one paint takes on the GL side, finished, for each of the three (the rest of a frame is Qt's
// composition and the swap).
//   staging_view_bench [--seconds S]
#include "bench_clock.h"
#include "core/base/py_format.h"
#include "ui/gl/viewer_3d.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

using namespace brelvik;

namespace {

constexpr int SEGMENTS = 250, RINGS = 200;  // two triangles a quad: 100,000

QString write_cylinder(const QTemporaryDir& dir) {
    std::string s = "o Cylinder\n";
    for (int r = 0; r <= RINGS; ++r)
        for (int c = 0; c <= SEGMENTS; ++c) {
            const double a = 2 * std::numbers::pi * c / SEGMENTS;
            s += "v ";
            append_fixed(s, std::cos(a), 6);
            s += ' ';
            append_fixed(s, 3.0 * r / RINGS - 1.5, 6);
            s += ' ';
            append_fixed(s, std::sin(a), 6);
            s += "\nvt ";
            append_fixed(s, double(c) / SEGMENTS, 6);
            s += ' ';
            append_fixed(s, double(r) / RINGS, 6);
            s += '\n';
        }
    auto corner = [&](int c, int r) {
        const std::string i = std::to_string(r * (SEGMENTS + 1) + c + 1);
        s += ' ' + i + '/' + i;
    };
    for (int r = 0; r < RINGS; ++r)
        for (int c = 0; c < SEGMENTS; ++c) {
            s += 'f';
            corner(c, r), corner(c + 1, r), corner(c + 1, r + 1);
            s += "\nf";
            corner(c, r), corner(c + 1, r + 1), corner(c, r + 1);
            s += '\n';
        }
    const QString path = dir.filePath("cylinder.obj");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.data(), qint64(s.size())) != qint64(s.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

QString write_label(const QTemporaryDir& dir) {
    QImage img(2048, 1024, QImage::Format_RGB32);
    img.fill(QColor(235, 225, 200));
    QPainter p(&img);
    for (int i = 0; i < 16; ++i) p.fillRect(i * 128, 0, 64, 1024, QColor(40 + 12 * i, 90, 160));
    p.fillRect(0, 400, 2048, 224, QColor(20, 20, 20));
    p.end();
    const QString path = dir.filePath("label.png");
    img.save(path);
    return path;
}

bool wait_for(const std::function<bool()>& done, int ms) { return bench::wait_for(done, ms, 20); }

// The view with the GL side of each paint timed to its end.
class TimedView : public USDViewerWidget {
public:
    double paint_seconds = 0;
    int paints = 0;

protected:
    void paintGL() override {
        QElapsedTimer t;
        t.start();
        USDViewerWidget::paintGL();
        QOpenGLContext::currentContext()->functions()->glFinish();
        paint_seconds += double(t.nsecsElapsed()) / 1e9;
        ++paints;
    }
};

struct Rate {
    double fps = 0;
    double paint_ms = 0;
};

// Frames swapped while the model turns half a degree a frame.
Rate measure(TimedView& view, double seconds) {
    int frames = 0;
    QElapsedTimer t;
    const auto connection = QObject::connect(&view, &QOpenGLWidget::frameSwapped, &view, [&] {
        ++frames;
        view.rotation_y += 0.5;
        view.update();
    });
    wait_for([] { return false; }, 200);  // settle: first uploads and buffers
    frames = 0;
    view.paint_seconds = 0;
    view.paints = 0;
    t.start();
    view.update();
    while (t.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double elapsed = double(t.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    return {frames / elapsed, view.paints ? 1000 * view.paint_seconds / view.paints : 0};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    double seconds = 4;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--seconds") seconds = std::max(0.5, args[i + 1].toDouble());

    QTemporaryDir dir;
    TimedView view;
    view.resize(1280, 800);
    view.show();
    if (!wait_for([&] { return view.isValid() && view.isVisible(); }, 5000)) {
        std::fputs("{\"error\": \"no OpenGL surface; run under xvfb-run\"}\n", stdout);
        return 1;
    }
    view.load_usd(write_cylinder(dir));
    view.update_texture(write_label(dir));
    view.rotation_x = 15;
    const size_t triangles = view.mesh_counts.size();
    const Rate tab = measure(view, seconds);
    view.preview_only = true;
    const Rate plain = measure(view, seconds);
    static_cast<MeshState&>(view) = MeshState{};
    view.mesh_changed();
    const Rate empty = measure(view, seconds);

    const std::string line = "{\"triangles\": " + std::to_string(triangles) +
                             ", \"fps\": " + format_fixed(tab.fps, 1) +
                             ", \"fps_no_wireframe\": " + format_fixed(plain.fps, 1) +
                             ", \"fps_empty\": " + format_fixed(empty.fps, 1) +
                             ", \"paint_ms\": " + format_fixed(tab.paint_ms, 2) +
                             ", \"paint_ms_no_wireframe\": " + format_fixed(plain.paint_ms, 2) +
                             ", \"paint_ms_empty\": " + format_fixed(empty.paint_ms, 2) + "}\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}
