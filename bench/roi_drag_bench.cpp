// roi_drag_bench: ROI editing on a die-cut-heavy label. A generated A4-landscape label carries
// 5,000 die-cut rectangles on its "BK_CUT" layer; the analysis reads them and the window's
// builder turns them into snap rectangles (timed: the colour list read under the document's
// lock and the build). On the workspace canvas, showing the label's 150-dpi render, a box-unwrap
// face is dragged over 200 moves against the 400 snap rectangles and 5 other faces, each move
// followed by a repaint (timed together). Then the single ROI is dragged over 200 moves while a
// group row is selected: every move stores the ROI in the group record and asks for the group
// preview through the window's coalesced refresh. The preview stands in as 4 ms of work that
// pumps events twice, as the compositor does between its masks; moves arrive every 2 ms from a
// timer, so they land inside running previews. The same drag with the preview called directly
// (as each emission would without coalescing) is reported on the error stream for comparison.
// Run under xvfb-run.
// Last line: {"cut_paths", "snap_rects", "build_ms", "move_p95_ms", "refreshes", "max_nesting"}.
#include "core/analysis/color_extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "ui/app/coalesced_refresh.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace brelvik;

namespace {

constexpr double PAGE_W = 842, PAGE_H = 595;
constexpr int CUTS_X = 100, CUTS_Y = 50;  // 5,000 die-cut rectangles

QByteArray label_pdf() {
    test::PdfBuilder b(PAGE_W, PAGE_H);
    const int art = b.add_layer("Artwork");
    const int cut = b.add_layer("BK_CUT");
    b.begin_layer(art);
    for (int i = 0; i < 40; ++i)
        b.fill_rect({20.0 + i * 20, 40, 30.0 + i * 20, 550}, {0.2 + i * 0.02, 0.3, 0.6});
    b.end_marked();
    b.begin_layer(cut);
    const double cw = (PAGE_W - 20) / CUTS_X, ch = (PAGE_H - 20) / CUTS_Y;
    for (int y = 0; y < CUTS_Y; ++y)
        for (int x = 0; x < CUTS_X; ++x) {
            const double x0 = 10 + x * cw, y0 = 10 + y * ch;
            b.stroke_rect({x0 + 1, y0 + 1, x0 + cw - 1, y0 + ch - 1}, {1, 0, 1}, 0.3);
        }
    b.end_marked();
    return b.bytes();
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QPointF on_canvas(const InteractiveLabel& c, double nx, double ny) {
    const QRectF r = c._get_final_rect();
    return {r.x() + nx * r.width(), r.y() + ny * r.height()};
}

// A single-ROI drag of `moves` moves that arrive every 2 ms, the way a pointer's do while the
// interface thread is busy.
void timed_drag(InteractiveLabel& canvas, int moves) {
    send_mouse(&canvas, QEvent::MouseButtonPress, on_canvas(canvas, 0.4, 0.4), Qt::LeftButton,
               Qt::LeftButton);
    int sent = 0;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (sent >= moves) return;
        ++sent;
        const double t = double(sent) / moves;
        // Posted, as the window system's events are: they are delivered wherever events are
        // next processed, also inside a running preview.
        const QPointF pos = on_canvas(canvas, 0.4 + 0.3 * t, 0.4 + 0.1 * std::sin(6 * t));
        QCoreApplication::postEvent(&canvas, new QMouseEvent(QEvent::MouseMove, pos, canvas.mapToGlobal(pos),
                                                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    });
    timer.start();
    QElapsedTimer guard;
    guard.start();
    while (sent < moves && guard.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    timer.stop();
    send_mouse(&canvas, QEvent::MouseButtonRelease, on_canvas(canvas, 0.7, 0.4), Qt::LeftButton,
               Qt::NoButton);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    console_to_stderr(true);

    const auto doc = PdfDocument::open_bytes(label_pdf(), "die_cut_label.pdf");
    const ColorExtractor colours(doc);
    const Rect page = doc->page1().rect;
    QElapsedTimer t;
    t.start();
    std::vector<QRectF> rects;
    size_t cut_paths = 0;
    {
        auto lock = doc->lock();
        const auto list = colours.get_colors();
        for (const auto& [key, entry] : list)
            if (key == "BK_CUT") cut_paths = entry->items.size();
        rects = BrelvikApp::_build_bk_cut_snap_rects(list, colours.elements, page);
    }
    const double build_ms = double(t.nsecsElapsed()) / 1e6;

    InteractiveLabel canvas;
    canvas.resize(1200, 800);
    canvas.setPixmap(QPixmap::fromImage(render_page1(*doc, 150, RenderColor::Rgb, true)));
    canvas.set_snap_lines(rects);
    canvas.show();
    if (!QTest::qWaitForWindowExposed(&canvas)) {
        std::fprintf(stderr, "the canvas was never shown\n");
        return 2;
    }
    canvas.fit_zoom();
    canvas.zoom_factor *= 0.95;

    // A face dragged among five others.
    canvas.set_roi_mode(true);
    canvas.set_multi_roi_mode(true);
    for (int i = 0; i < 6; ++i) canvas.multi_roi_rects.push_back(QRectF(0.05 + 0.15 * i, 0.3, 0.12, 0.3));
    canvas.repaint();
    std::vector<double> move_ms;
    send_mouse(&canvas, QEvent::MouseButtonPress, on_canvas(canvas, 0.41, 0.45), Qt::LeftButton,
               Qt::LeftButton);
    for (int i = 1; i <= 200; ++i) {
        const double s = double(i) / 200;
        const QPointF to = on_canvas(canvas, 0.41 + 0.3 * std::sin(3 * s), 0.45 + 0.25 * std::sin(5 * s));
        QElapsedTimer m;
        m.start();
        send_mouse(&canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        canvas.repaint();
        move_ms.push_back(double(m.nsecsElapsed()) / 1e6);
    }
    send_mouse(&canvas, QEvent::MouseButtonRelease, on_canvas(canvas, 0.41, 0.45), Qt::LeftButton,
               Qt::NoButton);
    const double move_p95 = percentile(move_ms, 0.95);

    // The single ROI with a group selected: the record takes every move, the preview follows.
    canvas.set_multi_roi_mode(false);
    canvas.multi_roi_rects.clear();
    QTreeWidget groups;
    auto* group = new QTreeWidgetItem(&groups, QStringList("Gold"));
    set_tree_item_record(group, Json{{"name", "Gold"}, {"layers", Json::array()}});
    group->setSelected(true);
    int depth = 0, deepest = 0;
    const auto preview = [&] {
        deepest = std::max(deepest, ++depth);
        QElapsedTimer work;
        work.start();
        for (int pump = 0; pump < 2; ++pump) {
            while (work.nsecsElapsed() < (pump + 1) * 2'000'000) {
            }
            QCoreApplication::processEvents();
        }
        --depth;
    };
    CoalescedRefresh coalesced(preview);
    std::function<void()> ask;
    QObject::connect(&canvas, &InteractiveLabel::roi_changed, [&](const QRectF& r) {
        QTreeWidgetItem* row = groups.selectedItems().value(0);
        Json record = tree_item_record(row);
        record["roi_rect"] = Json::array({r.x(), r.y(), r.width(), r.height()});
        set_tree_item_record(row, record);
        ask();
    });

    const QRectF start(0.3, 0.3, 0.2, 0.2);
    canvas.set_roi_rect(start);
    ask = [&] { coalesced.request(); };
    timed_drag(canvas, 200);
    const int refreshes = coalesced.runs(), max_nesting = deepest;

    canvas.set_roi_rect(start);
    depth = deepest = 0;
    int direct_runs = 0;
    ask = [&] {
        ++direct_runs;
        preview();
    };
    timed_drag(canvas, 200);
    std::fprintf(
        stderr,
        "cut paths %zu -> %zu snap rectangles in %s ms; face drag: move + repaint p95 %s ms, max %s ms\n"
        "single-ROI drag, coalesced: %d previews, deepest nesting %d; called directly: %d previews, "
        "deepest nesting %d\n",
        cut_paths, rects.size(), format_fixed(build_ms, 2).c_str(), format_fixed(move_p95, 2).c_str(),
        format_fixed(*std::max_element(move_ms.begin(), move_ms.end()), 2).c_str(), refreshes, max_nesting,
        direct_runs, deepest);
    std::printf(
        "{\"cut_paths\": %zu, \"snap_rects\": %zu, \"build_ms\": %s, \"move_p95_ms\": %s, "
        "\"refreshes\": %d, \"max_nesting\": %d}\n",
        cut_paths, rects.size(), format_fixed(build_ms, 2).c_str(), format_fixed(move_p95, 2).c_str(),
        refreshes, max_nesting);
    return 0;
}
