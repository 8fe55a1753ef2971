// Lanczos resizing speed on the engine's worker threads (our own filter): shrinks and enlargements
// of page-like images in the layouts the exporters hand in, best of three runs, on
// one thread and on all worker threads.
// With --save DIR each result is written there as a PNG, so that the outputs of two builds can be
// compared pixel for pixel.
//   lanczos_resize_bench [--save DIR]
#include "core/base/parallel.h"
#include "core/base/py_format.h"
#include "core/image/lanczos_resize.h"
#include "core/image/png_io.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Flat inks, gradients, fine strokes and soft shapes, as page renders have.
QImage page_image(int w, int h, QImage::Format format) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(200, 30, 40));
    g.setColorAt(1, QColor(20, 60, 200));
    p.fillRect(QRect(0, 0, w, h / 3), g);
    p.setPen(QPen(Qt::black, 3));
    for (int y = h / 3; y < h; y += 24)
        for (int x = 0; x < w; x += 60) p.drawLine(x, y, x + 40, y + (x / 60) % 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 0, 200));
    for (int i = 0; i < 40; ++i) p.drawEllipse(QPointF((i * 1777) % w, (i * 911) % h), w / 27.0, h / 29.0);
    p.end();
    if (format == QImage::Format_Grayscale8) return img.convertToFormat(format);
    if (format == QImage::Format_RGBA8888) {
        // Alpha falling off across the page, fully transparent in one corner.
        QImage a = img.convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < h; ++y) {
            uchar* row = a.scanLine(y);
            for (int x = 0; x < w; ++x)
                row[4 * x + 3] = static_cast<uchar>(std::max(0, 255 - (x + y) * 300 / (w + h)));
        }
        return a;
    }
    return img;
}

struct Case {
    std::string name;
    QImage source;
    std::function<QImage(const QImage&)> resize;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString save;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--save") save = QString::fromLocal8Bit(argv[i + 1]);
    if (!save.isEmpty()) QDir().mkpath(save);

    const QImage rgb = page_image(8192, 5789, QImage::Format_RGB888);
    const QImage grey = page_image(8192, 5789, QImage::Format_Grayscale8);
    const QImage rgba = page_image(4096, 4096, QImage::Format_RGBA8888);
    const QImage render = page_image(8187, 5785, QImage::Format_RGB888);
    const QImage half = page_image(4096, 2894, QImage::Format_RGB888);
    const std::vector<Case> cases = {
        {"shrink_rgb_4x", rgb, [](const QImage& s) { return resize_lanczos(s, 2048, 1447); }},
        {"shrink_rgb_1.33x", rgb, [](const QImage& s) { return resize_lanczos(s, 6144, 4342); }},
        {"shrink_grey_4x", grey, [](const QImage& s) { return resize_lanczos(s, 2048, 1447); }},
        {"shrink_rgba_4x", rgba, [](const QImage& s) { return resize_lanczos(s, 1024, 1024); }},
        // The cylindrical base texture at 8192: the render laid in the middle of a transparent band
        // pi times its width.
        {"shrink_cylindrical_band", render,
         [](const QImage& s) { return resize_placed_on_transparent(s, 25720, 5785, 8766, 0, 8192, 1843); }},
        {"enlarge_rgb_render_to_8192", render, [](const QImage& s) { return resize_lanczos(s, 8192, 5789); }},
        {"enlarge_rgb_2x", half, [](const QImage& s) { return resize_lanczos(s, 8192, 5789); }},
        {"enlarge_grey_2x", grey.copy(0, 0, 4096, 2894),
         [](const QImage& s) { return resize_lanczos(s, 8192, 5789); }},
    };

    std::string json = "{\"threads\": " + std::to_string(worker_threads());
    // One thread first: the figures that least depend on what else the machine is doing.
    for (const int threads : {1, worker_threads()}) {
        set_worker_threads(threads);
        std::printf("Lanczos resizing, %d worker thread%s (best of 3)\n", threads, threads == 1 ? "" : "s");
        for (const Case& c : cases) {
            double best = 1e9;
            QImage out;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer t;
                t.start();
                out = c.resize(c.source);
                best = std::min(best, t.nsecsElapsed() / 1e9);
            }
            std::printf("  %-28s %5dx%-5d -> %5dx%-5d %s s\n", c.name.c_str(), c.source.width(),
                        c.source.height(), out.width(), out.height(), format_fixed(best, 3).c_str());
            json +=
                ", \"" + c.name + (threads == 1 ? "_1_thread" : "") + "_seconds\": " + format_fixed(best, 4);
            if (!save.isEmpty() && threads != 1)
                write_png(out, QDir(save).filePath(QString::fromStdString(c.name) + ".png"), PngSpeed::Fast);
        }
    }
    set_worker_threads(0);
    std::printf("%s}\n", json.c_str());
    return 0;
}
