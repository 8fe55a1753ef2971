// panel_drag_bench: what one step of the material panel's Metallic slider costs in SHADER STUDIO, up to
// the material preview's frame that shows the new maps, and how long the preset gallery takes to open.
//   - The studio (`step_ms`): SHADER STUDIO in a window of its own, prepared for the sample product
//     (the label examples/label.pdf, the job's five groups with their preview masks, the bottle
//     examples/bottle.obj and "warehouse"), "Gold Foil" selected by a click on its row; then 100 key
//     steps (Page Down, 0.01 each) move the panel's Metallic slider from 1.0 to 0.0. Each step is
//     timed from the key (the value change) to the preview's first frameSwapped after it. The step
//     holds the studio's whole answer before the key returns (the panel's `changed`, the warm
//     composition of the ten maps, their PNG writes and their hand-off to the view, which uploads the
//     one map that changed) and then the paint of the view and the window's composition. Its medians
//     are split into those stages (`step_profile_median`); the upload of one changed map and the
//     hand-off of ten unchanged ones are timed alone after the steps.
//   - The panel alone (`panel_alone`): the same steps on a bare panel that has shown the sample job's
//     five layers (examples/job.json) in turn, timed to its `changed` and to the repaint of the value
//     box and the title.
//   - The gallery is opened with the shipped catalogue, the first time (thumbnails read from disk)
//     and again.
// Run it under xvfb-run: without a display the panel draws offscreen and the studio part is left out.
// The last line is one JSON object.
#include "bench_clock.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/atomic_file.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/export/pbr_exporter.h"
#include "core/image/png_io.h"
#include "core/material/material_presets_catalog.h"
#include "core/pdf/pdf_document.h"
#include "support/sample_product.h"
#include "ui/app/main_window_style.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/layer_item_widget.h"
#include "ui/studio/material_preset_gallery.h"
#include "ui/studio/param_spin_box.h"
#include "ui/studio/shader_studio.h"
#include "ui/studio/standard_material_panel.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace brelvik;
using brelvik::bench::ms_since;

namespace {

constexpr int STEPS = 100;
constexpr int GALLERY_RUNS = 10;
constexpr int UPLOAD_RUNS = 10;
// What a step and the gallery must stay within.
constexpr double STEP_MEDIAN_TARGET_MS = 80, STEP_MAX_TARGET_MS = 150, GALLERY_TARGET_MS = 150;

struct Stats {
    double median = 0, p95 = 0, max = 0;
};

// The 95th percentile by nearest rank.
Stats stats(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    const size_t rank = (ms.size() * 95 + 99) / 100;
    return {ms[ms.size() / 2], ms[rank - 1], ms.back()};
}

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
    j["p95"] = py_round(s.p95, 3);
    j["max"] = py_round(s.max, 3);
    return j;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Medians of every stage of the studio's steps.
struct StudioFigures {
    bool ran = false;
    std::string skipped;  // why the studio part did not run
    double prepare_ms = 0;
    int missed = 0, without_upload = 0;
    double metallic_after = -1;
    std::vector<double> to_frame;
    // Per step: the key to the end of the studio's answer (everything before the key returns), the
    // composition and the writes of it, then the wait for the paint, the paint and the composition
    // of the window.
    std::vector<double> answer, read, resize, blend, write, dispatch, paint, window;
    std::vector<double> maps_composed, maps_encoded;
    double handoff_ms = 0;     // the ten maps handed to the view again unchanged, alone
    double one_upload_ms = 0;  // one changed map (Metallic) handed to the view, alone
};

double median_of(std::vector<double> v) { return v.empty() ? 0.0 : stats(std::move(v)).median; }

// Pumps events until `done`; false after `timeout_ms`.
template <typename F>
bool wait_until(F done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

StudioFigures drag_in_studio() {
    StudioFigures out;
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") {
        out.skipped = "no display";
        return out;
    }
    QElapsedTimer prepare;
    prepare.start();
    const Json product = test::sample_studio_product();
    auto assets = std::make_shared<Json>(Json::array({product}));
    ShaderStudioWidget studio;
    studio.setStyleSheet(app_style_sheet());
    studio.resize(1400, 850);
    studio.set_project_assets(assets);
    studio.show();  // the first showing loads "warehouse"
    if (!QTest::qWaitForWindowExposed(&studio) ||
        !wait_until([&] { return studio.viewer->isValid() && studio.viewer->_glsl_ok; }, 5000)) {
        out.skipped = "no OpenGL surface";
        return out;
    }
    settle(100);

    auto doc = PdfDocument::open(QDir(test::examples_dir()).filePath("label.pdf"));
    auto extractor = std::make_shared<AIExtractor>(doc);
    auto colors = std::make_shared<ColorExtractor>(doc);
    const Json& r = product["roi"];
    const QRectF roi(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
    const QString obj = QString::fromStdString(product["obj_path"].get<std::string>());
    const auto groups = product["selected_groups"].get<std::vector<std::string>>();
    studio.set_obj_path(obj, groups);
    studio.on_asset_selected(0, false);
    studio.set_context(extractor, colors, roi, studio._res_val);
    const QString base = QDir(private_temp_dir("Brelvik_Preview")).filePath("base_shader_roi_bench.png");
    export_base_texture(*extractor, roi, 1024, base);
    studio.set_base_path(base);
    studio.set_groups(product["shader_groups"]);
    if (!studio.viewer->load_obj(obj, groups).ok) {
        out.skipped = "the bottle did not load";
        return out;
    }
    studio.set_mesh_from_viewer(studio.viewer, 0);
    studio._refresh_preview();
    const auto row = studio._layer_items.find("Gold Foil");
    if (row == studio._layer_items.end()) {
        out.skipped = "no \"Gold Foil\" row";
        return out;
    }
    QTest::mouseClick(row->second, Qt::LeftButton, {}, QPoint(20, row->second->height() / 2));
    settle(600);
    out.prepare_ms = ms_since(prepare);
    if (studio._selected != std::optional<std::string>("Gold Foil")) {
        out.skipped = "\"Gold Foil\" not selected";
        return out;
    }

    ShaderStudioViewerWidget* view = studio.viewer;
    QElapsedTimer step;
    double answered = -1, paint_start = -1, composing = -1, swapped = -1;
    bool armed = false;
    // The view's paint event starts its paintGL; aboutToCompose follows its end.
    class PaintStart : public QObject {
    public:
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && seen) seen();
            return false;
        }
    } paint_watch;
    paint_watch.seen = [&] {
        if (armed && paint_start < 0) paint_start = ms_since(step);
    };
    view->installEventFilter(&paint_watch);
    QObject::connect(view, &QOpenGLWidget::aboutToCompose, [&] {
        if (armed && composing < 0) composing = ms_since(step);
    });
    QObject::connect(view, &QOpenGLWidget::frameSwapped, [&] {
        if (armed && swapped < 0) swapped = ms_since(step);
    });
    // Connected after the studio's own answer: it runs once the maps are composed and uploaded.
    QObject::connect(studio.mat_panel, &StandardMaterialPanel::changed, [&] { answered = ms_since(step); });

    QSlider* slider = studio.mat_panel->_sl_metallic->slider;
    slider->setFocus();
    for (int i = 0; i < STEPS; ++i) {
        answered = paint_start = composing = swapped = -1;
        armed = false;
        const unsigned int metallic_tex = view->_tex_metallic;
        step.start();
        QTest::keyClick(slider, Qt::Key_PageDown);
        // Every frame from here on is painted with this step's textures.
        armed = true;
        if (answered < 0) {
            ++out.missed;
            continue;
        }
        if (view->_tex_metallic == metallic_tex) ++out.without_upload;
        if (!wait_until([&] { return swapped >= 0; }, 2000)) {
            ++out.missed;
            continue;
        }
        const PreviewMapTimings& t = studio.last_preview_timings;
        out.to_frame.push_back(swapped);
        out.answer.push_back(answered);
        out.read.push_back(t.read_ms);
        out.resize.push_back(t.resize_ms);
        out.blend.push_back(t.blend_ms);
        out.write.push_back(t.write_ms);
        out.maps_composed.push_back(t.maps_composed);
        out.maps_encoded.push_back(t.maps_encoded);
        const double painted = paint_start >= 0 ? paint_start : answered;
        const double composed = composing >= 0 ? composing : swapped;
        out.dispatch.push_back(painted - answered);
        out.paint.push_back(composed - painted);
        out.window.push_back(swapped - composed);
    }
    armed = false;
    out.metallic_after = studio.mat_panel->get_values()["metallic"].get<double>();

    // The studio's hand-off of the ten maps to the view, alone: what a step spends in the view.
    const QDir maps(private_temp_dir("Brelvik_ShaderStudio"));
    const auto map = [&](PreviewMap m) { return maps.filePath(preview_map_file_name(m, 1024)); };
    std::vector<double> upload;
    for (int i = 0; i < UPLOAD_RUNS; ++i) {
        QElapsedTimer t;
        t.start();
        view->update_texture(map(PreviewMap::Albedo));
        view->set_metallic_texture(map(PreviewMap::Metallic));
        view->set_roughness_texture(map(PreviewMap::Roughness));
        view->set_pbr_textures(map(PreviewMap::Reflection), map(PreviewMap::Coating),
                               map(PreviewMap::Emission),
                               {map(PreviewMap::CoatRoughness), map(PreviewMap::Sheen),
                                map(PreviewMap::SheenRoughness), map(PreviewMap::ThinFilm)});
        upload.push_back(ms_since(t));
        settle(20);
    }
    out.handoff_ms = median_of(upload);

    // One changed map, as in a step: the Metallic map and its inverse by turns, each new to the view.
    const QImage metallic(map(PreviewMap::Metallic));
    QImage inverse = metallic;
    inverse.invertPixels();
    const QString files[2] = {maps.filePath("bench_metallic_a.png"), maps.filePath("bench_metallic_b.png")};
    write_file_atomically(files[0], encode_png(metallic, PngSpeed::Fast));
    write_file_atomically(files[1], encode_png(inverse, PngSpeed::Fast));
    // The inverse first: the Metallic map's own bytes may be what the view already holds.
    std::vector<double> one;
    for (int i = 0; i < UPLOAD_RUNS; ++i) {
        const unsigned int before = view->_tex_metallic;
        QElapsedTimer t;
        t.start();
        view->set_metallic_texture(files[(i + 1) % 2]);
        const double ms = ms_since(t);
        if (view->_tex_metallic != before) one.push_back(ms);
        settle(20);
    }
    out.one_upload_ms = median_of(one);
    out.ran = true;
    return out;
}

std::string text_ms(double v) { return format_fixed(v, 1); }

// The machine's one-minute load average: llvmpipe draws on every core, so a busy machine slows the
// preview's frames.
Json load_average() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const std::string first = file.readLine().split(' ').value(0).toStdString();
    double value = 0;
    if (std::from_chars(first.data(), first.data() + first.size(), value).ec != std::errc()) return nullptr;
    return py_round(value, 2);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The studio's preview masks and maps go into a temporary folder of this run.
    QTemporaryDir home;
    qputenv("TMPDIR", home.filePath("tmp").toLocal8Bit());
    QDir().mkpath(home.filePath("tmp"));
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

    const StudioFigures studio = drag_in_studio();
    const Stats gallery_stats = stats(gallery);

    Json out = Json::object();
    out["platform"] = QGuiApplication::platformName().toStdString();
    out["load_average"] = load_average();
    out["presets"] = preset_count;
    out["catalogue_read_ms"] = py_round(catalogue_ms, 3);
    out["steps"] = STEPS;

    const bool gallery_ok = gallery_first <= GALLERY_TARGET_MS && gallery_stats.max <= GALLERY_TARGET_MS;
    bool studio_ok = false;
    if (studio.ran && !studio.to_frame.empty()) {
        const Stats frame = stats(studio.to_frame);
        studio_ok = studio.missed == 0 && studio.without_upload == 0 &&
                    frame.median <= STEP_MEDIAN_TARGET_MS && frame.max <= STEP_MAX_TARGET_MS;
        const double answer = median_of(studio.answer), read = median_of(studio.read),
                     resize = median_of(studio.resize), blend = median_of(studio.blend),
                     write = median_of(studio.write);
        const double other = std::max(0.0, answer - read - resize - blend - write - studio.one_upload_ms);
        std::printf(
            "studio: step to the preview's frame median %s ms, p95 %s ms, max %s ms (targets <= %s, "
            "<= %s); %d missed, %d without upload\n",
            text_ms(frame.median).c_str(), text_ms(frame.p95).c_str(), text_ms(frame.max).c_str(),
            text_ms(STEP_MEDIAN_TARGET_MS).c_str(), text_ms(STEP_MAX_TARGET_MS).c_str(), studio.missed,
            studio.without_upload);
        std::printf(
            "  the answer before the key returns %s ms: composition %s (read %s, resize %s, blend %s; "
            "%s maps blended), ten PNG writes %s (%s encoded), one map's upload into the view %s, "
            "the panel and the rest %s\n",
            text_ms(answer).c_str(), text_ms(read + resize + blend).c_str(), text_ms(read).c_str(),
            text_ms(resize).c_str(), text_ms(blend).c_str(), text_ms(median_of(studio.maps_composed)).c_str(),
            text_ms(write).c_str(), text_ms(median_of(studio.maps_encoded)).c_str(),
            text_ms(studio.one_upload_ms).c_str(), text_ms(other).c_str());
        std::printf(
            "  then the wait for the paint %s ms, the paint %s ms, the window's composition %s ms; "
            "the nine unchanged maps cost the view %s ms\n",
            text_ms(median_of(studio.dispatch)).c_str(), text_ms(median_of(studio.paint)).c_str(),
            text_ms(median_of(studio.window)).c_str(), text_ms(studio.handoff_ms).c_str());

        out["step_ms"] = format(frame);
        out["steps_missed"] = studio.missed;
        out["steps_without_upload"] = studio.without_upload;
        out["metallic_after"] = studio.metallic_after;
        out["prepare_ms"] = py_round(studio.prepare_ms, 1);
        Json profile = Json::object();
        profile["answer_ms"] = py_round(answer, 3);
        profile["read_ms"] = py_round(read, 3);
        profile["resize_ms"] = py_round(resize, 3);
        profile["blend_ms"] = py_round(blend, 3);
        profile["maps_blended"] = median_of(studio.maps_composed);
        profile["write_ms"] = py_round(write, 3);
        profile["maps_encoded"] = median_of(studio.maps_encoded);
        profile["one_map_upload_ms"] = py_round(studio.one_upload_ms, 3);
        profile["unchanged_maps_handoff_ms"] = py_round(studio.handoff_ms, 3);
        profile["panel_and_rest_ms"] = py_round(other, 3);
        profile["wait_for_paint_ms"] = py_round(median_of(studio.dispatch), 3);
        profile["paint_ms"] = py_round(median_of(studio.paint), 3);
        profile["window_composition_ms"] = py_round(median_of(studio.window), 3);
        out["step_profile_median"] = profile;
    } else {
        std::printf("studio: left out (%s)\n", studio.skipped.empty() ? "no steps" : studio.skipped.c_str());
        out["step_ms"] = nullptr;
        out["studio_skipped"] = studio.skipped.empty() ? std::string("no steps") : studio.skipped;
    }
    std::printf("the panel alone: step to its changed median %s ms, to its repaint median %s ms, max %s ms\n",
                text_ms(stats(to_changed).median).c_str(), text_ms(stats(to_repaint).median).c_str(),
                text_ms(stats(to_repaint).max).c_str());
    std::printf("gallery opening: first %s ms, again median %s ms, max %s ms (target <= %s)\n",
                text_ms(gallery_first).c_str(), text_ms(gallery_stats.median).c_str(),
                text_ms(gallery_stats.max).c_str(), text_ms(GALLERY_TARGET_MS).c_str());

    Json alone = Json::object();
    alone["steps_missed"] = missed;
    alone["metallic_after"] = metallic_after;
    alone["step_to_changed_ms"] = format(stats(to_changed));
    alone["step_to_repaint_ms"] = format(stats(to_repaint));
    out["panel_alone"] = alone;
    out["gallery_swatches"] = swatches;
    out["gallery_first_open_ms"] = py_round(gallery_first, 3);
    out["gallery_open_ms"] = format(gallery_stats);
    Json targets = Json::object();
    targets["step_median_ms"] = STEP_MEDIAN_TARGET_MS;
    targets["step_max_ms"] = STEP_MAX_TARGET_MS;
    targets["gallery_open_ms"] = GALLERY_TARGET_MS;
    out["targets"] = targets;
    out["targets_met"] = studio_ok && gallery_ok;
    std::printf("%s\n", write_json(out).c_str());
    return 0;
}
