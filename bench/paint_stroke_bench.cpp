// paint_stroke_bench: the eraser of MASK CONSTRUCTION at the largest compositor canvas, and the
// mask-only texture generation. The canvas shows an A4-portrait composed mask at the export
// resolution 8192 (a layer of 8192 x 11585 pixels, shown fitted in 600 x 800); 100 strokes of 20
// segments of 40 layer pixels each are drawn with the default brush, every move followed by a
// repaint (timed together: move to painted), every release too (timed: the flattening, the undo
// step and the repaint). Then Ctrl+Z 100 times. Resident memory is read after 40 and after 100
// strokes. Last, "Generate Textures mask only" of examples/label.pdf for two products (the label's
// ROI planar, the whole page cylindrical) with three groups each (an ink of 3,600 paths; an ink,
// a subtracted shape and three elements; three text elements) at 4096.
// Run under xvfb-run.
// Last line: {"layer", "segment_p95_ms", "release_p95_ms", "undo_steps", "undo_mb", "rss_40_mb",
// "rss_100_mb", "mask_only_s"}.
#include "bench_clock.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/export/mask_only_export.h"
#include "core/mask/box_unwrap.h"
#include "core/pdf/pdf_document.h"
#include "ui/canvas/canvas_shortcuts.h"
#include "ui/canvas/interactive_label.h"
#include "ui/widgets/graphics_blur.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace brelvik;
using brelvik::bench::ms_since;

namespace {

constexpr double A4_W = 595.276, A4_H = 841.89;  // points
constexpr int RES = 8192;
constexpr int STROKES = 100, SEGMENTS = 20;
constexpr double SEGMENT_PX = 40;

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

double rss_mb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The mask-only generation of the example label; seconds, or -1 when it cannot run.
double mask_only_seconds() {
    const QString root = source_tree_dir();
    const QString pdf = root + "/examples/label.pdf";
    QFile job_file(root + "/examples/job.json");
    if (!QFile::exists(pdf) || !job_file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "examples/label.pdf or examples/job.json is missing\n");
        return -1;
    }
    const Json job = Json::parse(job_file.readAll().toStdString());
    Json groups = Json::array();
    for (const Json& layer : job["layers_for_export"]) {
        const std::string name = value_or(layer, "name", "");
        if (name == "Dots" || name == "Varnish" || name == "Emboss Text") groups.push_back(layer["group"]);
    }
    const auto doc = PdfDocument::open(pdf);
    AIExtractor extractor(doc);
    ColorExtractor colors(doc);
    QTemporaryDir out;
    MaskOnlyInput input;
    input.textures_dir = out.filePath("Textures");
    QDir().mkpath(input.textures_dir);
    input.work_dir = private_temp_dir("Brelvik_Preview");
    input.res_val = 4096;
    input.blur_hook = scene_blur_hook();
    MaskOnlyProduct planar;
    planar.name = "Label";
    planar.roi = norm_rect_from_json(job["roi"]);
    planar.groups = groups;
    MaskOnlyProduct bottle;
    bottle.name = "Bottle";
    bottle.cylindrical = true;
    bottle.groups = groups;
    input.products = {planar, bottle};
    QElapsedTimer t;
    t.start();
    MaskOnlyCallbacks cb;
    cb.pump = [] { QCoreApplication::processEvents(); };
    cb.log = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); };
    write_mask_only_textures(extractor, colors, input, cb);
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    console_to_stderr(true);

    const int W = std::max(2048, RES);
    const int H = static_cast<int>(W / (A4_W / A4_H));
    InteractiveLabel canvas;
    canvas.resize(600, 800);
    {
        QImage composed(W, H, QImage::Format_RGB32);
        composed.fill(Qt::white);
        canvas.setPixmap(QPixmap::fromImage(composed));
    }
    canvas._paint_canvas_w = W;
    canvas._paint_canvas_h = H;
    canvas._paint_display_norm = QRectF(0, 0, 1, 1);
    canvas.shape_tool = "erase";
    canvas.show();
    if (!QTest::qWaitForWindowExposed(&canvas)) {
        std::fprintf(stderr, "the canvas was never shown\n");
        return 2;
    }
    canvas.fit_zoom();
    canvas.repaint();
    const QRectF r = canvas._get_final_rect();
    const auto at = [&](double layer_x, double layer_y) {
        return QPointF(r.x() + layer_x / W * r.width(), r.y() + layer_y / H * r.height());
    };

    std::vector<double> segment_ms, release_ms;
    double rss_40 = 0;
    for (int s = 0; s < STROKES; ++s) {
        // Strokes down the page, each 800 layer pixels to the right and a little down.
        const double x0 = 600 + (s % 7) * 800, y0 = 300 + s * 110;
        send_mouse(&canvas, QEvent::MouseButtonPress, at(x0, y0), Qt::LeftButton, Qt::LeftButton);
        canvas.repaint();
        for (int k = 1; k <= SEGMENTS; ++k) {
            const QPointF to = at(x0 + k * SEGMENT_PX * 0.98, y0 + k * SEGMENT_PX * 0.2);
            QElapsedTimer t;
            t.start();
            send_mouse(&canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            canvas.repaint();
            segment_ms.push_back(ms_since(t));
        }
        QElapsedTimer t;
        t.start();
        send_mouse(&canvas, QEvent::MouseButtonRelease, at(x0 + SEGMENTS * SEGMENT_PX * 0.98, y0 + 160),
                   Qt::LeftButton, Qt::NoButton);
        canvas.repaint();
        release_ms.push_back(ms_since(t));
        QCoreApplication::processEvents();
        if (s + 1 == 40) rss_40 = rss_mb();
    }
    const double rss_100 = rss_mb();
    const double undo_mb = double(canvas.paint_undo_bytes()) / (1024.0 * 1024.0);

    // Ctrl+Z with the cursor over MASK CONSTRUCTION.
    CanvasShortcutContext over;
    over.construction = &canvas;
    over.under_cursor = &canvas;
    int undo_steps = 0;
    std::vector<double> undo_ms;
    for (int i = 0; i < STROKES; ++i) {
        const size_t before = canvas._paint_undo_stack.size();
        QElapsedTimer t;
        t.start();
        undo_shortcut(over);
        canvas.repaint();
        undo_ms.push_back(ms_since(t));
        if (canvas._paint_undo_stack.size() < before) ++undo_steps;
    }
    const double mask_only_s = mask_only_seconds();
    std::fprintf(stderr,
                 "layer %dx%d; move to painted p95 %s ms (max %s); release p95 %s ms (max %s); "
                 "%d undos (p95 %s ms), undo history %s MB; RSS after 40 strokes %s MB, after 100 %s MB; "
                 "mask-only %s s\n",
                 W, H, format_fixed(percentile(segment_ms, 0.95), 2).c_str(),
                 format_fixed(*std::max_element(segment_ms.begin(), segment_ms.end()), 2).c_str(),
                 format_fixed(percentile(release_ms, 0.95), 2).c_str(),
                 format_fixed(*std::max_element(release_ms.begin(), release_ms.end()), 2).c_str(), undo_steps,
                 format_fixed(percentile(undo_ms, 0.95), 2).c_str(), format_fixed(undo_mb, 2).c_str(),
                 format_fixed(rss_40, 1).c_str(), format_fixed(rss_100, 1).c_str(),
                 format_fixed(mask_only_s, 2).c_str());
    std::printf(
        "{\"layer\": \"%dx%d\", \"segment_p95_ms\": %s, \"release_p95_ms\": %s, \"undo_steps\": %d, "
        "\"undo_mb\": %s, \"rss_40_mb\": %s, \"rss_100_mb\": %s, \"mask_only_s\": %s}\n",
        W, H, format_fixed(percentile(segment_ms, 0.95), 2).c_str(),
        format_fixed(percentile(release_ms, 0.95), 2).c_str(), undo_steps, format_fixed(undo_mb, 2).c_str(),
        format_fixed(rss_40, 1).c_str(), format_fixed(rss_100, 1).c_str(),
        format_fixed(mask_only_s, 2).c_str());
    return 0;
}
