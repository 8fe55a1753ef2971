// product_switch_bench: products and variants in the real window on the sample label (run under
// xvfb-run).
//   duplicate: "+ Duplicate Default" on a product whose mesh cache holds 1M triangles, the name
//     dialog answered at once; the whole call, the start of the full switch to the variant included.
//   reshow: SHADER STUDIO shown again with nothing changed, on a product of 200k triangles (a
//     cylinder read from its OBJ file): the deferred preparation on its own; and the whole tab
//     change until its busy level ends (the 50 ms delay left out; the page's repaint and the painted
//     mask's store at the tab change included).
//   full switch: the Mask designer combo between two products of the sample project; the whole
//     switch until the busy state ends, less the 10 ms delay and the group preview's own render
//     (timed on its own right after).
//   fast switch: the studio combo between the same two products, until the busy state ends.
//   product_switch_bench [ARTWORK [runs]]   (default: examples/label.pdf beside the sources)
// Last line: {"duplicate_1m_ms", "reshow_200k_ms", "reshow_tab_200k_ms", "full_switch_own_ms",
// "fast_switch_ms", ...}.
#include "bench_clock.h"
#include "bench_meshes.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/mask/shader_group.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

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

// A mesh cache record of about `triangles` triangles (a grid), naming `obj_path`.
Json grid_mesh_cache(const std::string& obj_path, int triangles) {
    const int side = static_cast<int>(std::sqrt(triangles / 2.0));
    Json points = Json::array(), counts = Json::array(), indices = Json::array();
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            points.push_back(Json::array({double(x) / side, double(y) / side, 0.0}));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
            for (int v : {a, b, d, a, d, c}) indices.push_back(v);
            counts.push_back(3);
            counts.push_back(3);
        }
    return Json{{"obj_path", obj_path},         {"points", std::move(points)},
                {"face_vertex_counts", counts}, {"face_vertex_indices", std::move(indices)},
                {"uvs", Json::array()},         {"uv_indices", nullptr},
                {"projection_params", nullptr}};
}

Json group(const char* name, const char* ink) {
    return Json{{"name", name},
                {"type", "Group"},
                {"layers", Json::array({Json{{"id", ink}, {"name", ink}, {"type", "Color"}}})}};
}

Json product(const char* id, const char* name, const QString& model, double roi_x) {
    return Json{{"id", id},
                {"name", name},
                {"obj_path", model.toStdString()},
                {"all_groups", Json::array({"Bottle_Body", "Cap"})},
                {"selected_groups", Json::array({"Bottle_Body"})},
                {"roi", Json::array({roi_x, 0.1, 0.5, 0.6})},
                {"shader_groups", Json::array({group("Gold Foil", "Fill (0.85,0.65,0.13)"),
                                               group("Silver", "Fill (0.75,0.75,0.75)"),
                                               group("Varnish", "Fill (0.12,0.32,0.55)")})}};
}

std::string field(const char* name, double v, bool last = false) {
    return std::string("\"") + name + "\": " + py_float_repr(std::round(v * 100) / 100) + (last ? "" : ", ");
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("APPDATA", QFile::encodeName(home.filePath("appdata")));
    qputenv("HOME", QFile::encodeName(home.filePath("home")));
    qputenv("TMPDIR", QFile::encodeName(home.filePath("tmp")));
    QDir().mkpath(home.filePath("tmp"));
    QDir().mkpath(home.filePath("home"));
    QDir().mkpath(home.filePath("appdata/Brelvik/config"));
    {
        QFile hosts(home.filePath("appdata/Brelvik/config/dcc_paths.json"));
        if (!hosts.open(QIODevice::WriteOnly) || hosts.write("{}") != 2) return 2;
    }
    QApplication app(argc, argv);
    const QString examples = QDir(QStringLiteral(BRELVIK_SOURCE_DIR)).filePath("examples");
    const QString artwork = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir(examples).filePath("label.pdf");
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 7;
    if (!QFile::exists(artwork)) {
        std::fprintf(stderr, "usage: product_switch_bench [ARTWORK [runs]]\n");
        return 2;
    }
    const QString bottle = QDir(examples).filePath("bottle.obj");
    const QString cylinder = write_cylinder(home, 500, 200);  // 200k triangles

    DialogHooks hooks;
    hooks.input_text = [](QWidget*, const QString&, const QString&, const QString& initial) {
        return std::optional<QString>(initial);
    };
    hooks.question = [](QWidget*, const QString&, const QString&) { return true; };
    hooks.message = [](QWidget*, const MessageBoxSpec&) {};
    ScopedDialogHooks scoped(std::move(hooks));

    BrelvikApp window;
    window.resize(1600, 1000);
    window.show();
    ProjectModel& products = window.products();
    products.append(product("A", "Bottle A", bottle, 0.1));
    products.append(product("B", "Bottle B", bottle, 0.3));
    products.append(product("C", "Cylinder", cylinder, 0.2));
    window.load_pdf(artwork);
    const auto idle = [&] { return !window._document_load_running() && window.busy().depth() == 0; };
    if (!wait_for([&] { return idle() && window.current_extractor(); }, 120000)) {
        std::fprintf(stderr, "the artwork did not open\n");
        return 1;
    }
    settle(500);
    QTabWidget* tabs = window.widgets().main_tabs;
    QComboBox* md_combo = window.widgets().mask_designer_page->active_asset_combo;
    QComboBox* studio_combo = window.widgets().shader_studio->active_asset_combo;
    const int md_tab = tabs->indexOf(window.widgets().mask_designer_page);
    const int studio_tab = tabs->indexOf(window.widgets().shader_studio);
    tabs->setCurrentIndex(md_tab);
    wait_for(idle, 30000);

    // The full switch between A and B, and the group preview alone.
    std::vector<double> full_total, full_preview;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        md_combo->setCurrentIndex(i % 2 == 0 ? 1 : 0);
        wait_for(idle, 30000);
        full_total.push_back(ms_since(t));
        t.restart();
        window.update_group_preview(false);
        full_preview.push_back(ms_since(t));
        settle(30);
    }
    std::vector<double> full_own;
    for (size_t i = 0; i < full_total.size(); ++i)
        full_own.push_back(std::max(0.0, full_total[i] - 10.0 - full_preview[i]));

    // The fast switch between A and B from the studio.
    tabs->setCurrentIndex(studio_tab);
    wait_for(idle, 60000);
    settle(400);
    std::vector<double> fast;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        studio_combo->setCurrentIndex(studio_combo->currentIndex() == 0 ? 1 : 0);
        wait_for(idle, 30000);
        fast.push_back(ms_since(t));
        settle(320);  // the preview's own timers
    }

    // Reshowing the studio on the 200k-triangle product.
    tabs->setCurrentIndex(md_tab);
    wait_for(idle, 30000);
    md_combo->setCurrentIndex(2);
    wait_for(idle, 60000);
    tabs->setCurrentIndex(studio_tab);  // the first showing prepares
    wait_for(idle, 60000);
    settle(400);
    std::vector<double> reshow, reshow_tab;
    for (int i = 0; i < runs; ++i) {
        tabs->setCurrentIndex(md_tab);
        wait_for(idle, 30000);
        settle(50);
        QElapsedTimer t;
        t.start();
        tabs->setCurrentIndex(studio_tab);
        wait_for(idle, 30000);
        reshow_tab.push_back(std::max(0.0, ms_since(t) - 50.0));
        settle(350);
        // The deferred preparation on its own, the tab shown and nothing changed.
        t.restart();
        window._load_shader_studio_deferred();
        reshow.push_back(ms_since(t));
        settle(150);
    }

    // Duplicating a product with a 1M-triangle mesh cache.
    tabs->setCurrentIndex(md_tab);
    wait_for(idle, 30000);
    md_combo->setCurrentIndex(0);
    wait_for(idle, 30000);
    products.at(0)["mesh_data"] = grid_mesh_cache(bottle.toStdString(), 1000000);
    std::vector<double> duplicate;
    for (int i = 0; i < std::min(runs, 3); ++i) {
        md_combo->setCurrentIndex(0);
        wait_for(idle, 30000);
        QElapsedTimer t;
        t.start();
        window._duplicate_variant();
        duplicate.push_back(ms_since(t));
        wait_for(idle, 30000);
    }
    const int made = products.size() - 3;

    std::fprintf(stderr,
                 "full switch total median %.1f ms, its group preview %.1f ms; fast switch min %.1f ms\n",
                 median(full_total), median(full_preview), *std::min_element(fast.begin(), fast.end()));
    std::fprintf(stderr, "variants made: %d\n", made);
    std::string out = "{";
    out += field("duplicate_1m_ms", median(duplicate));
    out += field("reshow_200k_ms", median(reshow));
    out += field("reshow_tab_200k_ms", median(reshow_tab));
    out += field("full_switch_own_ms", median(full_own));
    out += field("fast_switch_ms", median(fast));
    out += field("full_switch_total_ms", median(full_total));
    out += field("runs", runs, true);
    out += "}";
    std::printf("%s\n", out.c_str());
    return made == std::min(runs, 3) ? 0 : 1;
}
