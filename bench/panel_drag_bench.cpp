// panel_drag_bench: what one step of the parameter panel's Metallic slider costs the interface thread,
// and how long the preset gallery takes to open. The panel shows the sample job's five layers in turn
// (examples/job.json), as the studio would, and ends on "Gold Foil"; then 100 key steps (Page Down,
// 0.01 each) move its Metallic slider from 1.0 to 0.0. Each step is timed from the key to the panel's
// `changed` and on to the repaint of the value box and the title that show the new value. The
// gallery is opened with the shipped catalogue, the first time (thumbnails read from disk) and again.
// Run it under xvfb-run for real window repaints; without a display it draws offscreen.
// The last line is one JSON object.
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/material/material_presets_catalog.h"
#include "ui/app/main_window_style.h"
#include "ui/studio/material_preset_gallery.h"
#include "ui/studio/param_spin_box.h"
#include "ui/studio/standard_material_panel.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

using namespace brelvik;

namespace {

constexpr int STEPS = 100;
constexpr int GALLERY_RUNS = 10;

struct Stats {
    double median = 0, max = 0;
};

Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

double ms_since(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Notes the paints of the widgets it watches.
class PaintWatch : public QObject {
public:
    std::set<QObject*> painted;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted.insert(o);
        return false;
    }
    void watch(QWidget* w) { w->installEventFilter(this); }
};

// Pumps events until every widget in `wanted` has painted; false after a second without.
bool wait_for_paint(PaintWatch& watch, const std::vector<QWidget*>& wanted) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (std::all_of(wanted.begin(), wanted.end(), [&](QWidget* w) { return watch.painted.count(w) > 0; }))
            return true;
    }
    return false;
}

Json format(const Stats& s) {
    Json j = Json::object();
    j["median"] = py_round(s.median, 3);
    j["max"] = py_round(s.max, 3);
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QElapsedTimer read_timer;
    read_timer.start();
    const size_t preset_count = load_material_presets()["presets"].size();
    const double catalogue_ms = ms_since(read_timer);

    // The panel in a window with the main window's style, as the studio holds it.
    QWidget window;
    window.setStyleSheet(app_style_sheet());
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new StandardMaterialPanel(&window);
    layout->addWidget(panel);
    window.resize(320, 720);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window not exposed\n");

    const Json job = read_json_file(QStringLiteral(BRELVIK_SOURCE_DIR "/examples/job.json"));
    Json gold;
    for (const Json& layer : job["layers_for_export"]) {
        Json rec = layer;
        rec["diffuse"] = layer["diffuse_rgb"];
        panel->save_current();
        panel->load_layer(layer["name"].get<std::string>(), rec);
        if (layer["name"] == "Gold Foil") gold = rec;
    }
    panel->save_current();
    panel->load_layer("Gold Foil", gold);
    QTest::qWait(50);

    PaintWatch watch;
    ParamSpinBox* box = panel->_sl_metallic;
    watch.watch(box);
    watch.watch(panel->title_lbl);
    QElapsedTimer step;
    double changed_at = -1;
    QObject::connect(panel, &StandardMaterialPanel::changed, [&] { changed_at = ms_since(step); });
    box->slider->setFocus();

    std::vector<double> to_changed, to_repaint;
    int missed = 0;
    for (int i = 0; i < STEPS; ++i) {
        watch.painted.clear();
        changed_at = -1;
        step.start();
        QTest::keyClick(box->slider, Qt::Key_PageDown);
        if (changed_at < 0) {
            ++missed;
            continue;
        }
        to_changed.push_back(changed_at);
        if (!wait_for_paint(watch, {box, panel->title_lbl})) ++missed;
        to_repaint.push_back(ms_since(step));
    }
    const double metallic_after = panel->get_values()["metallic"].get<double>();

    // The gallery: from the button to the dialog's first paint of its last swatch.
    std::vector<double> gallery;
    int swatches = 0;
    DialogHooks hooks;
    QElapsedTimer open;
    hooks.exec = [&](QDialog& d) {
        auto& g = dynamic_cast<MaterialPresetGalleryDialog&>(d);
        const auto buttons = g.findChildren<QToolButton*>();
        swatches = int(buttons.size());
        PaintWatch w;
        std::vector<QWidget*> wanted(buttons.begin(), buttons.end());
        wanted.push_back(&g);
        for (QWidget* b : wanted) w.watch(b);
        g.show();
        // Swatches scrolled out of view never paint; the visible ones and the dialog must.
        std::vector<QWidget*> visible{&g};
        for (QToolButton* b : buttons)
            if (!b->visibleRegion().isEmpty()) visible.push_back(b);
        wait_for_paint(w, visible);
        gallery.push_back(ms_since(open));
        g.hide();
        return int(QDialog::Rejected);
    };
    const ScopedDialogHooks scope(hooks);
    for (int i = 0; i <= GALLERY_RUNS; ++i) {
        open.start();
        panel->_btn_preset_gallery->click();
    }
    const double gallery_first = gallery.front();
    gallery.erase(gallery.begin());

    Json out = Json::object();
    out["platform"] = QGuiApplication::platformName().toStdString();
    out["presets"] = preset_count;
    out["catalogue_read_ms"] = py_round(catalogue_ms, 3);
    out["steps"] = STEPS;
    out["steps_missed"] = missed;
    out["metallic_after"] = metallic_after;
    out["step_to_changed_ms"] = format(stats(to_changed));
    out["step_to_repaint_ms"] = format(stats(to_repaint));
    out["gallery_swatches"] = swatches;
    out["gallery_first_open_ms"] = py_round(gallery_first, 3);
    out["gallery_open_ms"] = format(stats(gallery));
    std::printf("%s\n", write_json(out).c_str());
    return 0;
}
