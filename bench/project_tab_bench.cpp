// The PROJECT tab's slow steps, best of N runs each:
//   - the artwork thumbnail (open and render page 1 at zoom 0.4) of examples/label.pdf and of a
//     generated page of 15,000 drawings (goals 50 ms and 200 ms);
//   - the group listing of a generated 1M-triangle OBJ with four groups (goal 100 ms);
//   - the model preview on the page, in a visible window (run under xvfb-run without a screen): from
//     selecting the product's row to the first frame that shows it (goal 0.8 s), and from toggling a
//     group to the first frame with the new selection (goal 250 ms). Without OpenGL widgets only the
//     loads are timed.
//   project_tab_bench [--repeat N]
#include "bench_clock.h"
#include "core/base/project_context.h"
#include "core/base/py_format.h"
#include "core/geometry/usd_stage.h"
#include "ui/app/project_model.h"
#include "ui/gl/gl_support.h"
#include "ui/gl/viewer_3d.h"
#include "ui/project/pdf_thumbnail.h"
#include "ui/project/project_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

constexpr int DRAWINGS = 15000;
// The grid has one more vertex than quads each way, 1001 x 501. ROWS has to be a multiple of the
// four names in GROUPS: with 502, ROWS / 4 is still 125 and row 500 would index a fifth name.
constexpr int COLUMNS = 1000, ROWS = 500;  // quads of the grid, two triangles each: 1,000,000
const char* const GROUPS[] = {"Body", "Label", "Shoulder", "Cap"};

// A short write throws as well as a failed open, so no timing runs on a truncated file.
void write_bytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The trailing space separates PDF operands, so calls can be chained and an operator appended
// directly.
void num(std::string& s, double v) {
    append_fixed(s, v, 2);
    s += ' ';
}

// One A4-landscape page: filled squares, stroked curves and even-odd frames in many colours.
QString write_drawings_pdf(const QTemporaryDir& dir) {
    std::string content;
    for (int i = 0; i < DRAWINGS; ++i) {
        // i % 150 is the column and i / 150 the row, so drawing 151 lands at x = 25.3, y = 25.5.
        const double x = 20 + (i % 150) * 5.3, y = 20 + (i / 150) * 5.5;
        // PDF operators follow their operands: these three numbers wait until the case below
        // appends rg for a fill or RG for a stroke. The coprime periods 7, 11 and 13 repeat a
        // colour only after 1001 drawings.
        num(content, (i % 7) / 7.0), num(content, (i % 11) / 11.0), num(content, (i % 13) / 13.0);
        switch (i % 3) {
            case 0:
                content += "rg ";
                num(content, x), num(content, y), num(content, 4), num(content, 4);
                content += "re f\n";
                break;
            case 1:
                content += "RG 0.6 w ";
                num(content, x), num(content, y);
                content += "m ";
                num(content, x + 2), num(content, y + 5), num(content, x + 4), num(content, y - 1);
                num(content, x + 5), num(content, y + 3);
                content += "c S\n";
                break;
            // Both squares belong to one path, and the even-odd fill leaves the inner 3-unit
            // square empty, which gives a frame 1 unit wide.
            default:
                content += "rg ";
                num(content, x), num(content, y), num(content, 5), num(content, 5);
                content += "re ";
                num(content, x + 1), num(content, y + 1), num(content, 3), num(content, 3);
                content += "re f*\n";
        }
    }
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    // The offset is noted before the body is appended, and the new count serves as the object
    // number. The calls below must therefore keep their order, since the bodies refer to objects
    // 2, 3 and 4 by number.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents 4 0 R /Resources << >> >>");
    // Length counts the content alone, not the line break put before endstream.
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const size_t xref = pdf.size();
    // Entry 0 heads the free list, which is why the table and the trailer's Size count one more
    // than the objects written.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t at : offsets) {
        std::string n = std::to_string(at);
        // Each entry must be exactly 20 bytes, the space before the line break included, because
        // readers find entries by multiplication. Object 1 starts right after the 9-byte header,
        // so its offset is padded to 0000000009.
        pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const QString path = dir.filePath("drawings.pdf");
    write_bytes(path, pdf);
    return path;
}

// A bent sheet with UVs, its rows in four groups.
QString write_grid_obj(const QTemporaryDir& dir) {
    const QString path = dir.filePath("grid.obj");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    std::string s;
    // Text collects in s and goes out in pieces of about 1 MiB, which avoids a file write for each
    // line without holding the whole model in memory.
    auto flush = [&](bool force) {
        if (force || s.size() > (1 << 20)) {
            f.write(s.data(), qint64(s.size()));
            s.clear();
        }
    };
    s += "# bench grid\n";
    for (int r = 0; r <= ROWS; ++r)
        for (int c = 0; c <= COLUMNS; ++c) {
            // The angle runs from 0 to pi across the columns, bending the sheet into half a
            // cylinder of radius 2 and height 4.
            const double a = std::numbers::pi * c / COLUMNS;
            s += "v ";
            append_fixed(s, 2 * std::cos(a), 6);
            s += ' ';
            append_fixed(s, 4.0 * r / ROWS, 6);
            s += ' ';
            append_fixed(s, 2 * std::sin(a), 6);
            s += '\n';
            flush(false);
        }
    // Same loop order as the vertices, so vertex n and texture coordinate n belong to the same
    // grid point; corner relies on this.
    for (int r = 0; r <= ROWS; ++r)
        for (int c = 0; c <= COLUMNS; ++c) {
            s += "vt ";
            append_fixed(s, double(c) / COLUMNS, 6);
            s += ' ';
            append_fixed(s, double(r) / ROWS, 6);
            s += '\n';
            flush(false);
        }
    auto corner = [&](int c, int r) {
        // OBJ indices start at 1 and a row holds COLUMNS + 1 vertices: corner(0, 1) gives 1 * 1001
        // + 0 + 1 = 1002.
        const std::string i = std::to_string(r * (COLUMNS + 1) + c + 1);
        s += ' ';
        s += i;
        s += '/';
        s += i;
    };
    for (int r = 0; r < ROWS; ++r) {
        // A new group opens at rows 0, 125, 250 and 375, and the faces that follow belong to it.
        if (r % (ROWS / 4) == 0) s += std::string("g ") + GROUPS[r / (ROWS / 4)] + "\n";
        for (int c = 0; c < COLUMNS; ++c) {
            s += 'f';
            // The two triangles of a quad share the diagonal from (c, r) to (c + 1, r + 1) and
            // wind the same way, so their normals agree.
            corner(c, r), corner(c + 1, r), corner(c + 1, r + 1);
            s += "\nf";
            corner(c, r), corner(c + 1, r + 1), corner(c, r + 1);
            s += '\n';
            flush(false);
        }
    }
    // Writes the remainder below the threshold; the file is then closed by its destructor on
    // return, before a caller reads it.
    flush(true);
    return path;
}

bool wait_for(const std::function<bool()>& done, int ms) { return bench::wait_for(done, ms, 1); }

// Keeps the minimum, as other load on the machine can only lengthen a run. With repeat at 0 the
// result would stay infinite; main passes at least 1.
double best_ms(int repeat, const std::function<void()>& step) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

struct PreviewTime {
    double load_ms = std::numeric_limits<double>::infinity();   // the view starts to paint the new state
    double frame_ms = std::numeric_limits<double>::infinity();  // the first frame that shows it
};

// Sees the first paint of the view that draws a new state.
class PaintWatch : public QObject {
public:
    // The clock is held by reference and may be started after construction, but it and the view
    // must outlive this object.
    PaintWatch(USDViewerWidget* view, uint64_t before, QElapsedTimer& clock)
        : view_(view), before_(before), clock_(clock) {
        view->installEventFilter(this);
    }
    ~PaintWatch() override { view_->removeEventFilter(this); }
    double painted_ms = -1;

protected:
    // A filter sees the event before the widget does, so the time is that of the paint's start.
    // Paints at the old revision are passed over, later ones no longer count, and returning false
    // lets the view paint as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && painted_ms < 0 && view_->mesh_revision != before_)
            painted_ms = double(clock_.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    USDViewerWidget* view_;
    uint64_t before_;
    QElapsedTimer& clock_;
};

// Runs `act` and waits for the preview to take the new state and, with GL, for the first frame
// drawn from it: the state arrives on the interface thread, never between a paint and its swap.
PreviewTime time_preview(ProjectPage& page, bool gl, const std::function<void()>& act) {
    USDViewerWidget* view = page._obj_preview;
    // Read before act runs, since a changed revision is the only sign that the new state has
    // arrived. An act that changes nothing would wait out the full timeout.
    const uint64_t before = view->mesh_revision;
    QElapsedTimer t;
    PaintWatch watch(view, before, t);
    bool swapped = false;
    double swapped_ms = 0;
    // Connected before act, so a frame swapped during the first wait below is caught too. The
    // lambda refers to locals of this function, hence the disconnect before either return.
    const auto connection = QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [&] {
        if (swapped || view->mesh_revision == before) return;
        swapped = true;
        swapped_ms = double(t.nsecsElapsed()) / 1e6;
    });
    t.start();
    act();
    wait_for([&] { return view->mesh_revision != before && !page.preview_pending(); }, 60000);
    const double state_ms = double(t.nsecsElapsed()) / 1e6;
    if (gl) wait_for([&] { return swapped; }, 60000);
    QObject::disconnect(connection);
    // Without GL no frame is timed, so both figures are the moment the state was seen to be in
    // place.
    if (!gl) return {state_ms, state_ms};
    return {watch.painted_ms >= 0 ? watch.painted_ms : state_ms, swapped_ms};
}

// The two minima are taken separately and may come from different runs.
void keep_best(PreviewTime& best, const PreviewTime& run) {
    best.load_ms = std::min(best.load_ms, run.load_ms);
    best.frame_ms = std::min(best.frame_ms, run.frame_ms);
}

std::string ms(double v) { return format_fixed(v, 1); }

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when QApplication is constructed, so this has to come first. A
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    int repeat = 5;
    const QStringList args = app.arguments();
    // Stops one short of the end so that args[i + 1] exists; a trailing --repeat is ignored. Text
    // that is not a number converts to 0 and is raised to 1.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--repeat") repeat = std::max(1, args[i + 1].toInt());

    // Deletes the generated files when main ends, so it must live as long as anything reads them.
    QTemporaryDir dir;
    const QString label = QStringLiteral(BRELVIK_SOURCE_DIR "/examples/label.pdf");
    const QString drawings = write_drawings_pdf(dir);
    const double label_ms = best_ms(repeat, [&] { render_pdf_thumbnail(label); });
    const double drawings_ms = best_ms(repeat, [&] { render_pdf_thumbnail(drawings); });
    std::printf("thumbnail label.pdf: %s ms; %d drawings: %s ms\n", ms(label_ms).c_str(), DRAWINGS,
                ms(drawings_ms).c_str());

    const QString grid = write_grid_obj(dir);
    const double obj_mb = double(QFileInfo(grid).size()) / 1e6;
    size_t groups = 0;
    const double listing_ms = best_ms(repeat, [&] { groups = get_3d_file_groups(grid).size(); });
    std::printf("group listing of %s MB (%zu groups): %s ms\n", format_fixed(obj_mb, 1).c_str(), groups,
                ms(listing_ms).c_str());

    // The page in a window, with the grid and a small second product to switch between.
    ProjectModel model;
    ProjectPage page(&model);
    const bool gl = gl_widgets_supported();
    page.resize(1200, 520);
    page.show();
    model.append(make_project_asset("Grid", grid, get_3d_file_groups(grid)));
    model.append(
        make_project_asset("Bottle", QStringLiteral(BRELVIK_SOURCE_DIR "/examples/bottle.obj"),
                           get_3d_file_groups(QStringLiteral(BRELVIK_SOURCE_DIR "/examples/bottle.obj"))));
    page.add_product_row(0);
    page.add_product_row(1);
    // Starting on the small product leaves the grid's load for the timed selection.
    page.asset_list_widget->setCurrentRow(1);  // shows the model panel
    if (gl && !wait_for([&] { return page._obj_preview->isValid() && !page.preview_pending(); }, 5000)) {
        std::fputs("{\"error\": \"no OpenGL surface; run under xvfb-run\"}\n", stdout);
        return 1;
    }

    PreviewTime selection, toggle;
    for (int i = 0; i < repeat; ++i) {
        // Going back to the small product is not recorded; it makes the selection of row 0 a real
        // change in the next step.
        time_preview(page, gl, [&] { page.asset_list_widget->setCurrentRow(1); });
        keep_best(selection, time_preview(page, gl, [&] { page.asset_list_widget->setCurrentRow(0); }));
    }
    // Read while the grid is still the selected product, as the last timed step left it; the group
    // row below depends on this too.
    const size_t triangles = page._obj_preview->mesh_counts.size();
    QListWidgetItem* cap = page._obj_group_list->item(3);
    // Each run flips the current state, so the default of 5 gives ten toggles, five each way, and
    // the best covers both directions. The even count leaves the check state as it was.
    for (int i = 0; i < 2 * repeat; ++i)
        keep_best(toggle, time_preview(page, gl, [&] {
                      cap->setCheckState(cap->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                  }));
    std::printf(
        "preview of %zu triangles: row selection %s ms (loaded %s ms), group toggle %s ms (loaded %s ms)%s\n",
        triangles, ms(selection.frame_ms).c_str(), ms(selection.load_ms).c_str(), ms(toggle.frame_ms).c_str(),
        ms(toggle.load_ms).c_str(), gl ? "" : " without OpenGL");

    const std::string line =
        "{\"label_thumbnail_ms\": " + ms(label_ms) + ", \"drawings\": " + std::to_string(DRAWINGS) +
        ", \"drawings_thumbnail_ms\": " + ms(drawings_ms) + ", \"obj_mb\": " + format_fixed(obj_mb, 1) +
        ", \"triangles\": " + std::to_string(triangles) + ", \"group_listing_ms\": " + ms(listing_ms) +
        ", \"gl\": " + (gl ? "true" : "false") + ", \"row_selection_ms\": " + ms(selection.frame_ms) +
        ", \"row_selection_load_ms\": " + ms(selection.load_ms) +
        ", \"group_toggle_ms\": " + ms(toggle.frame_ms) +
        ", \"group_toggle_load_ms\": " + ms(toggle.load_ms) + "}\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}
