// preview_maps_bench: what the studio's preview maps and preview masks cost the interface thread, on
// the sample label (examples/label.pdf) with the export job's five layers (examples/job.json).
//   - cold composition: the ten maps with nothing cached (masks and label read and resized);
//   - warm composition: one material edit (Gold Foil's metallic, which changes one map; its opacity,
//     which changes all ten), read to hand-off;
//   - set_groups with five stale masks (every mask and the base texture rendered, then composed);
//   - set_groups unchanged: renders nothing; its time beyond one warm composition.
// Each composition is split into reading, resizing, blending and the ten PNG writes. For reference
// it also times decoding the ten written maps, as the view does for its upload.
// Runs without a display (offscreen). The last line is one JSON object.
//
// Usage: preview_maps_bench [--runs N]
#include "bench_clock.h"
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/export/pbr_exporter.h"
#include "core/mask/mask_compositor.h"
#include "core/pdf/pdf_document.h"
#include "support/sample_product.h"
#include "ui/studio/analyser_mask_source.h"
#include "ui/studio/preview_maps.h"
#include "ui/studio/shader_studio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace brelvik;
using brelvik::bench::median;
using brelvik::bench::ms_since;

namespace {

// The analysers' renders, counted.
class CountingSource : public MaskEntrySource {
public:
    explicit CountingSource(std::unique_ptr<MaskEntrySource> inner) : inner_(std::move(inner)) {}
    int renders = 0;
    bool export_color_mask(const std::string& key, const QString& path, int dpi) override {
        ++renders;
        return inner_->export_color_mask(key, path, dpi);
    }
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& path,
                                    int dpi) override {
        ++renders;
        return inner_->export_elements_batch_mask(ids, path, dpi);
    }
    QString export_layer_mask(const Json& id, const QString& path, int dpi) override {
        ++renders;
        return inner_->export_layer_mask(id, path, dpi);
    }

private:
    std::unique_ptr<MaskEntrySource> inner_;
};

std::string ms(double v) { return format_fixed(v, 1); }

struct Composition {
    double total = 0;
    PreviewMapTimings stages;
};

Composition median_of(const std::vector<Composition>& runs) {
    std::vector<double> total, read, resize, blend, write;
    for (const Composition& c : runs) {
        total.push_back(c.total);
        read.push_back(c.stages.read_ms);
        resize.push_back(c.stages.resize_ms);
        blend.push_back(c.stages.blend_ms);
        write.push_back(c.stages.write_ms);
    }
    Composition m;
    m.total = median(total);
    m.stages.read_ms = median(read);
    m.stages.resize_ms = median(resize);
    m.stages.blend_ms = median(blend);
    m.stages.write_ms = median(write);
    return m;
}

std::string stages_json(const Composition& c) {
    return "{\"total_ms\": " + ms(c.total) + ", \"read_ms\": " + ms(c.stages.read_ms) +
           ", \"resize_ms\": " + ms(c.stages.resize_ms) + ", \"blend_ms\": " + ms(c.stages.blend_ms) +
           ", \"write_ms\": " + ms(c.stages.write_ms) + "}";
}

void print_stages(const char* what, const Composition& c) {
    std::printf("%-34s %7s ms  (read %s, resize %s, blend %s, ten PNG writes %s)\n", what,
                ms(c.total).c_str(), ms(c.stages.read_ms).c_str(), ms(c.stages.resize_ms).c_str(),
                ms(c.stages.blend_ms).c_str(), ms(c.stages.write_ms).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TMPDIR", home.filePath("tmp").toLocal8Bit());
    QDir().mkpath(home.filePath("tmp"));
    QApplication app(argc, argv);
    int runs = 9;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));

    const QString label = QDir(test::examples_dir()).filePath("label.pdf");
    QElapsedTimer t;
    t.start();
    auto doc = PdfDocument::open(label);
    auto extractor = std::make_shared<AIExtractor>(doc);
    auto colors = std::make_shared<ColorExtractor>(doc);
    std::printf("analysis of the label                %7s ms\n", ms(ms_since(t)).c_str());

    const Json product = test::sample_studio_product();
    const Json& roi_json = product["roi"];
    const QRectF roi(roi_json[0].get<double>(), roi_json[1].get<double>(), roi_json[2].get<double>(),
                     roi_json[3].get<double>());
    auto assets = std::make_shared<Json>(Json::array({product}));
    ShaderStudioWidget studio;
    studio.set_project_assets(assets);
    auto source = std::make_shared<CountingSource>(std::make_unique<AnalyserMaskSource>(extractor, colors));
    studio.preview_mask_source = source;
    studio.on_asset_selected(0, false);
    studio.set_obj_path(QString::fromStdString(product["obj_path"].get<std::string>()));
    studio.set_context(extractor, colors, roi, 2048);
    const QString base = QDir(private_temp_dir("Brelvik_Preview")).filePath("base_shader_roi_bench.png");
    export_base_texture(*extractor, roi, 1024, base);
    studio.set_base_path(base);

    // set_groups with five stale masks, as after a product switch or a new ROI.
    std::vector<double> stale_ms, stale_renders;
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
        studio.invalidate_preview_masks();
        studio._force_mask_regeneration = true;
        const int before = source->renders;
        t.restart();
        studio.set_groups(product["shader_groups"]);
        stale_ms.push_back(ms_since(t));
        studio._force_mask_regeneration = false;
        stale_renders.push_back(source->renders - before);
    }
    const double stale = median(stale_ms);
    // Its parts: the base texture of the ROI at 1024, and the whole mask generation.
    std::vector<double> base_ms, generate_ms;
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
        t.restart();
        export_base_texture(*extractor, roi, 1024, base);
        base_ms.push_back(ms_since(t));
        studio.invalidate_preview_masks();
        t.restart();
        studio._generate_missing_masks();
        generate_ms.push_back(ms_since(t));
    }
    studio._refresh_preview();

    // Cold compositions: nothing cached.
    std::vector<Composition> cold_runs, warm_runs;
    for (int i = 0; i < runs; ++i) {
        studio.preview_image_cache().clear();
        t.restart();
        studio._refresh_preview();
        cold_runs.push_back({ms_since(t), studio.last_preview_timings});
    }
    // Warm compositions: one edit of Gold Foil's metallic each.
    for (int i = 0; i < runs; ++i) {
        studio._layer_data["Gold Foil"]["metallic"] = i % 2 ? 1.0 : 0.9;
        t.restart();
        studio._refresh_preview();
        warm_runs.push_back({ms_since(t), studio.last_preview_timings});
    }
    // Warm compositions whose edit reaches every map: Gold Foil's opacity.
    std::vector<Composition> every_runs;
    for (int i = 0; i < runs; ++i) {
        studio._layer_data["Gold Foil"]["opacity"] = i % 2 ? 1.0 : 0.9;
        t.restart();
        studio._refresh_preview();
        every_runs.push_back({ms_since(t), studio.last_preview_timings});
    }
    studio._layer_data["Gold Foil"]["opacity"] = 1.0;
    studio._refresh_preview();
    const Composition cold = median_of(cold_runs), warm = median_of(warm_runs), every = median_of(every_runs);

    // set_groups with nothing changed.
    std::vector<double> same_ms;
    int same_renders = 0;
    for (int i = 0; i < runs; ++i) {
        const int before = source->renders;
        t.restart();
        studio.set_groups(product["shader_groups"]);
        same_ms.push_back(ms_since(t));
        same_renders += source->renders - before;
    }
    const double same = median(same_ms);
    const double beyond = same - warm.total;

    // The view's side of the hand-off, for reference: decoding the ten written maps.
    std::vector<double> decode_ms;
    const QDir maps(private_temp_dir("Brelvik_ShaderStudio"));
    for (int i = 0; i < runs; ++i) {
        t.restart();
        for (int m = 0; m < PREVIEW_MAP_COUNT; ++m)
            QImageReader(maps.filePath(preview_map_file_name(static_cast<PreviewMap>(m), 1024))).read();
        decode_ms.push_back(ms_since(t));
    }

    print_stages("cold composition (target <= 250)", cold);
    print_stages("warm composition (target <= 60)", warm);
    print_stages("  an edit of every map (opacity)", every);
    std::printf("set_groups, five stale masks         %7s ms  (target <= 300; %d renders)\n",
                ms(stale).c_str(), static_cast<int>(median(stale_renders)));
    std::printf("  of which the mask generation       %7s ms  (the base texture at 1024: %s ms)\n",
                ms(median(generate_ms)).c_str(), ms(median(base_ms)).c_str());
    std::printf(
        "set_groups unchanged                 %7s ms  (%d renders; beyond a warm composition %s ms, "
        "target <= 10)\n",
        ms(same).c_str(), same_renders, ms(beyond).c_str());
    std::printf("decoding the ten maps (the view's)   %7s ms\n", ms(median(decode_ms)).c_str());

    const bool ok =
        cold.total <= 250 && warm.total <= 60 && stale <= 300 && same_renders == 0 && beyond <= 10;
    const std::string json =
        "{\"cold\": " + stages_json(cold) + ", \"warm\": " + stages_json(warm) +
        ", \"warm_every_map\": " + stages_json(every) + ", \"set_groups_stale_ms\": " + ms(stale) +
        ", \"set_groups_stale_renders\": " + std::to_string(static_cast<int>(median(stale_renders))) +
        ", \"mask_generation_ms\": " + ms(median(generate_ms)) +
        ", \"base_texture_ms\": " + ms(median(base_ms)) + ", \"set_groups_unchanged_ms\": " + ms(same) +
        ", \"set_groups_unchanged_renders\": " + std::to_string(same_renders) +
        ", \"set_groups_unchanged_beyond_warm_ms\": " + ms(beyond) +
        ", \"decode_ten_maps_ms\": " + ms(median(decode_ms)) + ", \"runs\": " + std::to_string(runs) +
        ", \"targets_met\": " + (ok ? "true" : "false") + "}";
    std::printf("%s\n", json.c_str());
    return 0;
}
