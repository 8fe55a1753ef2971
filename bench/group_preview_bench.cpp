// group_preview_bench: the Mask designer's group preview, the staging view's texture push and one
// projection step of the PREVIEW PROJECTION page, in the real window with that page shown (run
// under xvfb-run).
//   preview: a group of the sample label's element batch (three elements), its 3,600-path ink and a
//     soft subtracted ellipse, at the compositor width 2048; each run adds one more entry (a
//     rectangle) and times the whole call, until MASK CONSTRUCTION shows the image and the view
//     has it as texture. The first, cold call and the median of adding an ink instead go to the
//     error stream, with the cost of one event pump after a status change.
//   push: a 2048 x 1448 and an 8192 x 5793 preview handed to the visible view (upload included,
//     finished); the same push to the hidden view is reported too.
//   projection step: a spin-box step of the U scale (emission, projection, re-extraction, and the
//     view's UV buffer built and uploaded as a paint does, finished; the drawing itself, on a
//     software rasteriser here, is left out) on cylinders of 100k and 1M triangles, front-only
//     Planar.
//   group_preview_bench ARTWORK [runs]
// Last line: {"preview_ms_median", "push_2048_ms", "push_8192_ms", "projection_step_100k_ms",
// "projection_step_1m_ms", ...}.
#include "bench_clock.h"
#include "bench_meshes.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "ui/app/main_window.h"
#include "ui/canvas/interactive_label.h"
#include "ui/gl/staging_mesh_arrays.h"
#include "ui/gl/staging_texture.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace brelvik;
using brelvik::bench::median;
using brelvik::bench::ms_since;
using brelvik::bench::settle;
using brelvik::bench::wait_for;
using brelvik::bench::write_cylinder;

namespace {

QImage preview_image(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    for (int i = 0; i < 12; ++i) p.fillRect(i * w / 12, h / 4, w / 24, h / 2, QColor(255, 255, 255));
    return img;
}

void finish_gl(USDViewerWidget* view) {
    view->makeCurrent();
    view->context()->functions()->glFinish();
    view->doneCurrent();
}

Json entry(const std::string& id, const std::string& type) {
    return {{"id", id}, {"name", id}, {"type", type}};
}

Json shape_entry(const std::string& id, Json data) {
    Json e = entry(id, "Shape");
    e["shape_data"] = std::move(data);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("APPDATA", QFile::encodeName(home.filePath("appdata")));
    qputenv("TMPDIR", QFile::encodeName(home.filePath("tmp")));
    QDir().mkpath(home.filePath("tmp"));
    QDir().mkpath(home.filePath("appdata/Brelvik/config"));
    {
        QFile hosts(home.filePath("appdata/Brelvik/config/dcc_paths.json"));
        if (!hosts.open(QIODevice::WriteOnly) || hosts.write("{}") != 2) return 2;
    }
    QApplication app(argc, argv);
    if (argc < 2 || !QFile::exists(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: group_preview_bench ARTWORK [runs]\n");
        return 2;
    }
    const QString artwork = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;

    BrelvikApp window;
    window.resize(1400, 850);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;
    window.load_pdf(artwork);
    if (!wait_for([&] { return !window._document_load_running() && window.current_extractor(); }, 120000)) {
        std::fprintf(stderr, "the artwork did not open\n");
        return 2;
    }
    settle(400);
    StagingWidget* tab = window.widgets().staging_tab;
    window.widgets().main_tabs->setCurrentWidget(tab);
    USDViewerWidget* view = tab->viewer;
    if (!wait_for([&] { return view->isValid(); }, 5000)) {
        std::fprintf(stderr, "no OpenGL surface (run under xvfb-run)\n");
        return 2;
    }
    settle(200);

    // What one event pump costs here once the status line changed: the window's composition with
    // the GL view in it, on a software rasteriser. The preview pumps before every second entry.
    {
        std::vector<double> pumps, quiet;
        for (int i = 0; i < 10; ++i) {
            window._show_status("Rendering color mask " + QString::number(i) + "/10...");
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents();
            pumps.push_back(ms_since(t));
            QElapsedTimer q;
            q.start();
            QCoreApplication::processEvents();
            quiet.push_back(ms_since(q));
        }
        std::fprintf(stderr, "event pump after a status change %s ms, without a change %s ms\n",
                     format_fixed(median(pumps), 2).c_str(), format_fixed(median(quiet), 2).c_str());
    }
    // --- preview
    MaskDesignerPage* md = window.widgets().mask_designer_page;
    Json layers = Json::array({entry("elem_3604", "Element"), entry("elem_3605", "Element"),
                               entry("elem_3608", "Element"), entry("Fill (0.12,0.32,0.55)", "Color"),
                               shape_entry("shape_sub", {{"type", "ellipse"},
                                                         {"cx", 0.5},
                                                         {"cy", 0.5},
                                                         {"rx", 0.2},
                                                         {"ry", 0.3},
                                                         {"fading", 0.3},
                                                         {"blend_mode", "subtract"}})});
    auto* item = new QTreeWidgetItem({"Dots"});
    md->group_list->addTopLevelItem(item);
    item->setSelected(true);
    const auto set_layers = [&](const Json& l) {
        set_tree_item_record(item, {{"name", "Dots"}, {"layers", l}});
    };
    const auto timed_preview = [&] {
        QElapsedTimer t;
        t.start();
        window.update_group_preview();
        finish_gl(view);
        return ms_since(t);
    };
    set_layers(layers);
    const double cold_ms = timed_preview();
    std::vector<double> preview_ms;
    for (int i = 0; i < runs; ++i) {
        Json more = layers;
        const double x = 0.05 + 0.01 * i;
        more.push_back(shape_entry("shape_add_" + std::to_string(i),
                                   {{"type", "rect"}, {"x0", x}, {"y0", 0.1}, {"x1", x + 0.1}, {"y1", 0.3}}));
        set_layers(more);
        preview_ms.push_back(timed_preview());
        set_layers(layers);
        timed_preview();  // back to the group as it was
    }
    std::vector<double> add_ink_ms;
    for (int i = 0; i < std::min(runs, 5); ++i) {
        Json more = layers;
        more.push_back(entry(i % 2 ? "Fill (0.90,0.65,0.05)" : "Stroke (0.55,0.60,0.65)", "Color"));
        set_layers(more);
        add_ink_ms.push_back(timed_preview());
        set_layers(layers);
        timed_preview();
    }
    std::fprintf(
        stderr, "preview at W = %d: cold %s ms, one entry more %s ms (median of %d), one ink more %s ms\n",
        window._mask_compositor_width(), format_fixed(cold_ms, 1).c_str(),
        format_fixed(median(preview_ms), 1).c_str(), runs, format_fixed(median(add_ink_ms), 1).c_str());

    // --- push
    const auto timed_push = [&](const QImage& img, int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            QElapsedTimer t;
            t.start();
            view->push_texture(home.filePath("push.png"), img);
            finish_gl(view);
            v.push_back(ms_since(t));
        }
        return median(v);
    };
    const QImage p2048 = preview_image(2048, 1448), p8192 = preview_image(8192, 5793);
    const double push_2048 = timed_push(p2048, runs);
    const double push_8192 = timed_push(p8192, std::max(3, runs / 3));
    {
        std::vector<double> v;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            const QImage px = staging_texture_pixels(p8192, 4096);
            v.push_back(ms_since(t));
        }
        std::vector<double> full;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            const QImage px = staging_texture_pixels(p8192, 8192);
            full.push_back(ms_since(t));
        }
        std::fprintf(stderr, "  texels of the 8192 preview: scaled to 4096 %s ms, unscaled %s ms\n",
                     format_fixed(median(v), 1).c_str(), format_fixed(median(full), 1).c_str());
    }
    window.widgets().main_tabs->setCurrentIndex(0);
    settle(100);
    QElapsedTimer hidden;
    hidden.start();
    view->push_texture(home.filePath("push.png"), p8192);
    const double push_hidden = ms_since(hidden);
    window.widgets().main_tabs->setCurrentWidget(tab);
    settle(300);
    std::fprintf(stderr, "push: 2048 %s ms, 8192 %s ms, 8192 to the hidden view %s ms\n",
                 format_fixed(push_2048, 1).c_str(), format_fixed(push_8192, 1).c_str(),
                 format_fixed(push_hidden, 2).c_str());

    // --- projection step
    QTemporaryDir models;
    const auto timed_steps = [&](int segments, int rings) {
        const QString path = write_cylinder(models, segments, rings);
        tab->load_custom_model(path, std::vector<std::string>{});
        // The view's buffers for the new UVs, built and uploaded as a paint does (the drawing itself,
        // on a software rasteriser here, is left out).
        const StagingGeometry geometry = build_staging_geometry(*view);
        view->makeCurrent();
        QOpenGLFunctions* gl = view->context()->functions();
        GLuint buffer = 0;
        gl->glGenBuffers(1, &buffer);
        view->doneCurrent();
        std::vector<double> v, controls, buffers;
        StagingUvArray uvs;  // kept from step to step, as the view keeps its own
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            tab->spin_scale_u->setValue(1.0 + 0.05 * ((i % 2) + 1));
            controls.push_back(ms_since(t));
            QElapsedTimer b;
            b.start();
            build_staging_uvs(*view, geometry.corners, uvs);
            view->makeCurrent();
            gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
            gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uvs.size() * sizeof(StagingUvColour)),
                             uvs.data(), GL_STATIC_DRAW);
            gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
            gl->glFinish();
            view->doneCurrent();
            buffers.push_back(ms_since(b));
            v.push_back(controls.back() + buffers.back());
        }
        view->makeCurrent();
        gl->glDeleteBuffers(1, &buffer);
        view->doneCurrent();
        view->repaint();
        std::fprintf(stderr, "  %d triangles: emission, projection and extraction %s ms, buffers %s ms\n",
                     segments * rings * 2, format_fixed(median(controls), 1).c_str(),
                     format_fixed(median(buffers), 1).c_str());
        return median(v);
    };
    const double step_100k = timed_steps(250, 200);
    const double step_1m = timed_steps(1000, 500);
    std::fprintf(stderr, "projection step: 100k triangles %s ms, 1M triangles %s ms\n",
                 format_fixed(step_100k, 1).c_str(), format_fixed(step_1m, 1).c_str());

    std::printf(
        "{\"preview_ms_median\": %s, \"push_2048_ms\": %s, \"push_8192_ms\": %s, "
        "\"projection_step_100k_ms\": %s, "
        "\"projection_step_1m_ms\": %s, \"preview_cold_ms\": %s, \"preview_add_ink_ms_median\": %s, "
        "\"push_hidden_ms\": %s}\n",
        format_fixed(median(preview_ms), 1).c_str(), format_fixed(push_2048, 1).c_str(),
        format_fixed(push_8192, 1).c_str(), format_fixed(step_100k, 1).c_str(),
        format_fixed(step_1m, 1).c_str(), format_fixed(cold_ms, 1).c_str(),
        format_fixed(median(add_ink_ms), 1).c_str(), format_fixed(push_hidden, 2).c_str());
    return 0;
}
