// canvas_repaint_bench: repaint time of the workspace canvas from the fitted page to the largest
// zoom. A generated A4 label of 7,000 paths is rendered as its 150-dpi base preview and shown with
// 3,001 highlight boxes, 8 guides, 5 box-unwrap faces and 20 shapes (one blurred 30 %). The wheel
// steps in from the fit to 50, with a stop at 6400 % of the page's point size (64 px per point);
// at each zoom the view is panned ten times by 200 px with the right button. Every repaint is
// timed (painting and the flush to the display). Run under xvfb-run.
//   canvas_repaint_bench [width height]
// Last line: {"p95_ms": the worst 95th percentile of the paints at one zoom (the step onto it and
// its pans), "max_ms", "zoom_max", "rss_growth_mb": resident memory growth over the sweep}.
#include "core/base/py_format.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "ui/canvas/interactive_label.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

constexpr double A4_W = 595.28, A4_H = 841.89;
constexpr int PREVIEW_DPI = 150;

std::string n(double v) { return format_fixed(v, 2); }

// 7,000 paths in PDF user space: a white ground, then rectangles, triangles, curved blobs and
// stroked lines in many colours, as a dense label would have.
QByteArray label_pdf() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(0, A4_W), uy(0, A4_H), size(2, 40), c(0, 1);
    std::string ops = "1 1 1 rg 0 0 " + n(A4_W) + " " + n(A4_H) + " re f\n";
    for (int i = 1; i < 7000; ++i) {
        const double x = ux(rng), y = uy(rng), s = size(rng);
        ops += n(c(rng)) + " " + n(c(rng)) + " " + n(c(rng)) + (i % 4 == 3 ? " RG\n" : " rg\n");
        switch (i % 4) {
            case 0:
                ops += n(x) + " " + n(y) + " " + n(s) + " " + n(s * 0.6) + " re f\n";
                break;
            case 1:
                ops += n(x) + " " + n(y) + " m " + n(x + s) + " " + n(y) + " l " + n(x + s / 2) + " " +
                       n(y + s) + " l h f\n";
                break;
            case 2:
                ops += n(x) + " " + n(y) + " m " + n(x + s) + " " + n(y + s) + " " + n(x + 2 * s) + " " +
                       n(y - s) + " " + n(x + s) + " " + n(y - s / 2) + " c " + n(x) + " " + n(y - s) + " " +
                       n(x - s / 2) + " " + n(y) + " " + n(x) + " " + n(y) + " c f\n";
                break;
            default:
                ops += "0.8 w " + n(x) + " " + n(y) + " m " + n(x + 2 * s) + " " + n(y + s / 3) + " l S\n";
        }
    }
    test::PdfBuilder builder(A4_W, A4_H);
    builder.raw(ops);
    return builder.bytes();
}

double rss_mb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void wheel_in(QWidget* w, QPoint pos) {
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int width = argc > 2 ? std::max(200, std::atoi(argv[1])) : 1600;
    const int height = argc > 2 ? std::max(200, std::atoi(argv[2])) : 1000;

    const auto doc = PdfDocument::open_bytes(label_pdf(), "label.pdf");
    const QImage preview = render_page1(*doc, PREVIEW_DPI, RenderColor::Rgb, true);

    InteractiveLabel canvas;
    canvas.resize(width, height);
    canvas.setPixmap(QPixmap::fromImage(preview));
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0, 1), s(0.005, 0.05);
    std::vector<NormBox> boxes;
    for (int i = 0; i < 3001; ++i) {
        const double x = u(rng), y = u(rng);
        boxes.push_back({x, y, x + s(rng), y + s(rng) / 2});
    }
    canvas.set_highlights(boxes);
    canvas.guides_h = {0.1, 0.35, 0.6, 0.85};
    canvas.guides_v = {0.15, 0.4, 0.65, 0.9};
    for (int i = 0; i < 5; ++i) canvas.multi_roi_rects.push_back(QRectF(0.05 + 0.18 * i, 0.3, 0.16, 0.4));
    for (int i = 0; i < 20; ++i) {
        const double x = 0.05 + 0.2 * (i % 5), y = 0.05 + 0.22 * (i / 5);
        std::unique_ptr<MaskShape> shape;
        if (i % 3 == 0)
            shape = std::make_unique<RectShape>(x, y, x + 0.12, y + 0.1);
        else if (i % 3 == 1)
            shape = std::make_unique<EllipseShape>(x + 0.06, y + 0.05, 0.06, 0.05);
        else
            shape = std::make_unique<PolygonShape>(std::vector<QPointF>{
                {x, y}, {x + 0.12, y + 0.02}, {x + 0.08, y + 0.1}, {x + 0.01, y + 0.08}});
        if (auto* p = dynamic_cast<PolygonShape*>(shape.get())) p->closed = true;
        if (i == 7) {  // the blurred one lies over the page centre, in view at every zoom
            shape = std::make_unique<RectShape>(0.3, 0.35, 0.7, 0.65);
            shape->fading = 0.3;
        }
        if (i == 4) shape->selected = true;
        canvas.shapes.push_back(std::move(shape));
    }
    canvas.show();
    if (!QTest::qWaitForWindowExposed(&canvas)) {
        std::fprintf(stderr, "the canvas was never shown\n");
        return 2;
    }
    canvas.fit_zoom();
    canvas.repaint();
    QCoreApplication::processEvents();
    const double rss_start = rss_mb();
    double rss_peak = rss_start;

    std::vector<double> all;
    double worst_p95 = 0;
    const auto timed_repaint = [&](std::vector<double>& level) {
        QElapsedTimer t;
        t.start();
        canvas.repaint();
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        level.push_back(ms);
        all.push_back(ms);
        rss_peak = std::max(rss_peak, rss_mb());
    };
    const QPoint centre(width / 2, height / 2);
    // Ten pans that end where they started, so the view stays over the page centre.
    const QPoint pans[] = {{200, 0},  {0, 200}, {-200, 0}, {0, -200}, {200, 0},
                           {-200, 0}, {0, 200}, {0, -200}, {-200, 0}, {200, 0}};
    // The paints of one zoom: the step onto it (when there was one) and the ten pans.
    const auto measure_level = [&](std::vector<double>& level) {
        const size_t step_paints = level.size();
        const QPoint at = centre;
        for (const QPoint& pan : pans) {
            const QPoint to = at + pan;
            send_mouse(&canvas, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
            send_mouse(&canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
            timed_repaint(level);
            send_mouse(&canvas, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
        }
        const double p95 = percentile(level, 0.95);
        worst_p95 = std::max(worst_p95, p95);
        const std::vector<double> pan_paints(level.begin() + static_cast<long>(step_paints), level.end());
        const QPointF seen = canvas._widget_to_norm(centre.x(), centre.y());
        std::fprintf(
            stderr, "zoom %s  view centre (%s, %s)  step %s ms  pans p95 %s ms  max %s ms  level p95 %s ms\n",
            format_fixed(canvas.zoom_factor, 3).c_str(), format_fixed(seen.x(), 3).c_str(),
            format_fixed(seen.y(), 3).c_str(), step_paints ? format_fixed(level.front(), 2).c_str() : "-",
            format_fixed(percentile(pan_paints, 0.95), 2).c_str(),
            format_fixed(*std::max_element(pan_paints.begin(), pan_paints.end()), 2).c_str(),
            format_fixed(p95, 2).c_str());
    };

    // 64 widget pixels per page point.
    const double zoom_6400 = 64.0 * 72.0 / PREVIEW_DPI;
    bool stopped_at_6400 = false;
    for (int step = 0; step < 100; ++step) {
        std::vector<double> level;
        if (step > 0) {
            const double before = canvas.zoom_factor;
            if (!stopped_at_6400 && before * 1.25 > zoom_6400) {
                // The stop at 6400 %: the zoom set between two wheel steps, the centre kept.
                const QPointF p = (QPointF(centre) - canvas._get_final_rect().topLeft()) / before;
                canvas.zoom_factor = zoom_6400;
                const QRectF r = canvas._get_final_rect();
                const QPointF want = QPointF(centre) - p * zoom_6400;
                canvas.pan_offset += (want - r.topLeft()).toPoint();
                stopped_at_6400 = true;
            } else {
                wheel_in(&canvas, centre);
            }
            timed_repaint(level);
            if (canvas.zoom_factor == before) break;
        }
        measure_level(level);
        if (canvas.zoom_factor >= InteractiveLabel::MAX_ZOOM) break;
    }
    const double max_ms = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    std::fprintf(stderr, "%zu paints, p95 over all of them %s ms\n", all.size(),
                 format_fixed(percentile(all, 0.95), 2).c_str());
    std::printf("{\"p95_ms\": %s, \"max_ms\": %s, \"zoom_max\": %s, \"rss_growth_mb\": %s}\n",
                format_fixed(worst_p95, 2).c_str(), format_fixed(max_ms, 2).c_str(),
                format_fixed(canvas.zoom_factor, 2).c_str(), format_fixed(rss_peak - rss_start, 1).c_str());
    return 0;
}
