// pick_bench: picking on a busy label, through the window, offscreen. A generated A4 label holds
// 10,000 elements: a page-sized background, a 3,600-path ink, four inks of 1,550 paths, 89 die-cut
// paths, 10 image placements and 100 text lines, each path in a cell of a 100 x 100 grid. With the
// label open on MASK DESIGNER and ADVANCED open, it times
// - the ELEMENTS tree's rebuild (`populate_from_extractor`, median of 5),
// - 200 clicks on random paths (every fifth with Control), from the press to the highlight handed
//   to the canvas (p95; the first click into a colour group also expands it),
// - a page-wide rubber band in element mode, from its release to the highlights of what it
//   selected (median of 5),
// - selecting the largest ink in the INKS / COLORS list, to its boxes (median of 5),
// and, apart, the canvas's repaint that follows each of them.
// Last line: {"elements", "populate_ms", "click_p95_ms", "band_ms", "band_selected", "ink_ms",
// "ink_boxes", "click_repaint_p95_ms", "band_repaint_ms", "ink_repaint_ms"}.
#include "bench_clock.h"
#include "core/analysis/color_extractor.h"
#include "core/base/console.h"
#include "core/base/py_format.h"
#include "support/pdf_builder.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/element_tree.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace brelvik;
using brelvik::bench::ms_since;

namespace {

constexpr double PAGE_W = 595, PAGE_H = 842;
constexpr int GRID = 100;

struct Cell {
    double nx, ny;  // the centre, normalised
};

// Cells 0..3599 the large ink, then four inks of 1,550, then 89 die-cut paths, 10 images and
// 100 text lines over the rest of the grid.
QByteArray label_pdf(std::vector<Cell>& path_cells) {
    test::PdfBuilder b(PAGE_W, PAGE_H);
    const int cut = b.add_layer("BK_CUT");
    const double cw = PAGE_W / GRID, ch = PAGE_H / GRID;
    const auto cell_rect = [&](int i) {
        const double x0 = (i % GRID) * cw, y0 = (i / GRID) * ch;
        return Rect{x0 + cw * 0.15, y0 + ch * 0.15, x0 + cw * 0.85, y0 + ch * 0.85};
    };
    const auto note = [&](int i) {
        const Rect r = cell_rect(i);
        path_cells.push_back({(r.x0 + r.x1) / 2 / PAGE_W, (r.y0 + r.y1) / 2 / PAGE_H});
    };
    b.fill_rect({0, 0, PAGE_W, PAGE_H}, {0.97, 0.95, 0.9});
    int i = 0;
    const auto paths = [&](int count, test::Rgb ink) {
        for (int n = 0; n < count; ++n, ++i) {
            b.fill_rect(cell_rect(i), ink);
            note(i);
        }
    };
    paths(3600, {0.1, 0.3, 0.6});
    for (const test::Rgb& ink : {test::Rgb{0.8, 0.1, 0.1}, {0.1, 0.6, 0.2}, {0.9, 0.7, 0.1}, {0.4, 0.2, 0.5}})
        paths(1550, ink);
    b.begin_layer(cut);
    for (int n = 0; n < 89; ++n, ++i) b.stroke_rect(cell_rect(i), {1, 0, 1}, 0.3);
    b.end_marked();
    const std::string image = b.add_image(16, 16, {0.2, 0.7, 0.7});
    for (int n = 0; n < 10; ++n, ++i) b.draw_image(image, cell_rect(i));
    // Lines of their own, so that every one is a span.
    for (int n = 0; n < 100; ++n)
        b.text({10.0 + (n % 3) * 190, 40 + n * 7.5}, "Line " + std::to_string(n), 4, {0, 0, 0});
    return b.bytes();
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t k = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(k, v.size() - 1)];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

QPointF on_canvas(const InteractiveLabel& c, double nx, double ny) {
    const QRectF r = c._get_final_rect();
    return {r.x() + nx * r.width(), r.y() + ny * r.height()};
}

bool wait_for_open(BrelvikApp& w) {
    QElapsedTimer t;
    t.start();
    const auto busy = [](const QPointer<QThread>& th) { return th && th->isRunning(); };
    while (t.elapsed() < 120000) {
        if (!(w._document_load_running() || busy(w.loader().load_worker()) ||
              busy(w.loader().preview_worker())))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return w.color_extractor() != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("APPDATA", tmp.filePath("appdata").toUtf8());
    qputenv("HOME", tmp.filePath("home").toUtf8());
    QDir().mkpath(tmp.filePath("appdata/Brelvik/config"));
    QFile hosts(tmp.filePath("appdata/Brelvik/config/dcc_paths.json"));  // no first-start wizard
    if (!hosts.open(QIODevice::WriteOnly) || hosts.write("{}") != 2) return 2;
    hosts.close();
    QApplication app(argc, argv);
    console_to_stderr(true);

    std::vector<Cell> cells;
    const QString path = tmp.filePath("busy_label.pdf");
    {
        QFile f(path);
        const QByteArray pdf = label_pdf(cells);
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return 2;
    }

    BrelvikApp w;
    w.resize(1600, 1000);
    w.show();
    w.load_pdf(path);
    if (!wait_for_open(w)) {
        std::fprintf(stderr, "the label did not open\n");
        return 2;
    }
    MaskDesignerPage* md = w.widgets().mask_designer_page;
    w.widgets().main_tabs->setCurrentWidget(md);
    md->_advanced_group->setChecked(true);
    QCoreApplication::processEvents();
    InteractiveLabel* canvas = md->preview_label;
    canvas->fit_zoom();
    canvas->repaint();
    const ColorExtractor& colours = *w.color_extractor();
    const size_t elements = colours.elements.size();

    std::vector<double> populate;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        md->element_tree->populate_from_extractor(&colours);
        populate.push_back(ms_since(t));
    }
    md->element_tree->repaint();

    // Clicks: every fifth with Control, which adds to the selection.
    std::mt19937 random(23);
    std::uniform_int_distribution<size_t> pick(0, cells.size() - 1);
    std::vector<double> clicks, click_paints;
    for (int n = 0; n < 200; ++n) {
        const Cell c = cells[pick(random)];
        const QPointF at = on_canvas(*canvas, c.nx, c.ny);
        const Qt::KeyboardModifiers mods = n % 5 == 4 ? Qt::ControlModifier : Qt::NoModifier;
        QElapsedTimer t;
        t.start();
        send_mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        send_mouse(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
        clicks.push_back(ms_since(t));
        t.restart();
        canvas->repaint();
        click_paints.push_back(ms_since(t));
    }

    // A page-wide band, pressed at the lower right (the rulers lie over the upper left edges).
    std::vector<double> bands, band_paints;
    size_t band_selected = 0;
    for (int run = 0; run < 5; ++run) {
        md->element_tree->clearSelection();
        const QPointF from = on_canvas(*canvas, 0.999, 0.999), to = on_canvas(*canvas, 0.001, 0.001);
        send_mouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send_mouse(canvas, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send_mouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        QElapsedTimer t;
        t.start();
        send_mouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        bands.push_back(ms_since(t));
        t.restart();
        canvas->repaint();
        band_paints.push_back(ms_since(t));
        band_selected = md->element_tree->get_selected_element_ids().size();
        QCoreApplication::processEvents();
    }

    // The largest ink, chosen in the ink list.
    md->element_tree->clearSelection();
    md->source_tabs->setCurrentWidget(md->color_list);
    QCoreApplication::processEvents();
    QListWidgetItem* largest = md->color_list->item(0);
    std::vector<double> inks, ink_paints;
    size_t ink_boxes = 0;
    for (int run = 0; run < 5 && largest; ++run) {
        md->color_list->clearSelection();
        canvas->repaint();
        QElapsedTimer t;
        t.start();
        largest->setSelected(true);
        inks.push_back(ms_since(t));
        t.restart();
        canvas->repaint();
        ink_paints.push_back(ms_since(t));
        ink_boxes = canvas->highlights.size();
    }

    const std::string populate_ms = format_fixed(median(populate), 2);
    const std::string click_p95 = format_fixed(percentile(clicks, 0.95), 2);
    const std::string band_ms = format_fixed(median(bands), 2), ink_ms = format_fixed(median(inks), 2);
    const std::string click_paint = format_fixed(percentile(click_paints, 0.95), 2);
    const std::string band_paint = format_fixed(median(band_paints), 2);
    const std::string ink_paint = format_fixed(median(ink_paints), 2);
    std::fprintf(stderr,
                 "%zu elements; populate median %s ms (max %s); click p95 %s ms (max %s), the canvas's "
                 "repaint after it p95 %s ms; page-wide band %s ms for %zu elements, repaint %s ms; largest "
                 "ink (%s) %s ms for %zu boxes, repaint %s ms\n",
                 elements, populate_ms.c_str(),
                 format_fixed(*std::max_element(populate.begin(), populate.end()), 2).c_str(),
                 click_p95.c_str(), format_fixed(*std::max_element(clicks.begin(), clicks.end()), 2).c_str(),
                 click_paint.c_str(), band_ms.c_str(), band_selected, band_paint.c_str(),
                 largest ? largest->text().toStdString().c_str() : "none", ink_ms.c_str(), ink_boxes,
                 ink_paint.c_str());
    std::printf(
        "{\"elements\": %zu, \"populate_ms\": %s, \"click_p95_ms\": %s, \"band_ms\": %s, \"band_selected\": "
        "%zu, "
        "\"ink_ms\": %s, \"ink_boxes\": %zu, \"click_repaint_p95_ms\": %s, \"band_repaint_ms\": %s, "
        "\"ink_repaint_ms\": %s}\n",
        elements, populate_ms.c_str(), click_p95.c_str(), band_ms.c_str(), band_selected, ink_ms.c_str(),
        ink_boxes, click_paint.c_str(), band_paint.c_str(), ink_paint.c_str());
    return 0;
}
