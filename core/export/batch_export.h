#pragma once
// The batch export of every product of a project: the batch folder and its product folders, the
// export job of one product, the batch run on a worker thread and its manifest "Brelvik_Batch.json",
// which the host imports read.
#include "core/base/worker.h"
#include "core/export/pbr_exporter.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

class AIExtractor;
class ColorExtractor;

inline constexpr const char* BATCH_MANIFEST_NAME = "Brelvik_Batch.json";
inline constexpr const char* BATCH_FOLDER_PREFIX = "Universal_";

// Every code point other than A-Z, a-z, 0-9, "_" and "-" becomes "_".
std::string sanitize_product_name(const std::string& name);

// Product folder names of one batch, in product order: each sanitised name, with "_2", "_3", …
// appended where it would meet an earlier folder's name exactly or in another letter case (the
// file systems of Windows and macOS do not tell case apart).
std::vector<std::string> unique_product_folders(const std::vector<std::string>& sanitized_names);

// Where batches go: "USD" in the project folder; without one, "Brelvik_Output/USD" in the artwork's
// folder; empty when neither is known.
QString batch_output_dir(const QString& project_dir, const QString& artwork_path);

// Makes "Universal_" + the local time (year month day "_" hour minute second) inside `output_dir`,
// or "_2", "_3", … after it when a batch of the same second exists. Throws when it cannot.
QString create_batch_folder(const QString& output_dir, const QDateTime& now = QDateTime::currentDateTime());

// The batch folder with the greatest full path in text order among the sub-folders whose name
// holds "Universal_" (the time stamps make it the latest); empty when there is none.
QString newest_batch_folder(const QString& output_dir);

// One product's export, with copies of every record it carries, so the interface may change the
// products while the batch runs.
struct ExportJob {
    std::string asset_name;                                       // the product's name, unsanitised
    Json layers_for_export;                                       // ExportLayer list, bottom first
    std::optional<std::vector<std::string>> shader_layers_order;  // top row first
    std::optional<QRectF> roi;                                    // none: the whole page
    MeshRecord mesh;
    Json base_material;
    std::string proj_type = "Planar";
    Json proj_params;  // a record (empty when the product has none)
    std::string uv_source_mode = "Original";
    QString obj_path;
    QString asset_out_dir;  // the product folder inside the batch folder
    std::vector<std::string> selected_groups;
};

// What the whole batch shares, taken when it starts: the open document's analysers and the
// box-unwrap rectangles. The analysers are shared, so a new load meanwhile leaves them alive.
struct BatchContext {
    std::shared_ptr<AIExtractor> extractor;
    std::shared_ptr<ColorExtractor> color_extractor;
    std::vector<QRectF> multi_rois;
};

// One product's scene export; `export_pbr_scene_v2` unless a test puts another in its place.
using SceneExporter =
    std::function<QString(const BatchContext& context, Json& layers_data, const SceneExportArgs& args)>;
QString export_scene_with_context(const BatchContext& context, Json& layers_data,
                                  const SceneExportArgs& args);

// A product's 0..100 mapped into its share of the batch: product i of n starts at int(i / n x 100)
// and ends before int((i + 1) / n x 100); -1 (no percentage) stays -1.
int batch_percent(int index, int count, int percent);

// The manifest of these jobs: brelvik_batch, version, export_date, asset_count, assets (name,
// recipe_path, obj_path: the paths name each job's own folder).
Json batch_manifest(const std::vector<ExportJob>& jobs, const QDateTime& when);
// "Brelvik_Batch.json" in the batch folder, UTF-8, indented by 2, non-ASCII as it is, written
// atomically. Throws on failure.
QString write_batch_manifest(const QString& batch_dir, const std::vector<ExportJob>& jobs,
                             const QDateTime& when = QDateTime::currentDateTime());

// Exports every job in order into its folder, then writes the manifest; returns the batch folder.
// Runs on a worker thread and touches no widget: it reports through `progress_cb` only. The first
// failing product ends the batch with its error (no further product, no manifest); a failing
// manifest write is printed and the batch still ends well. An empty `exporter` is the scene export.
QString _run_export_batch(const std::vector<ExportJob>& jobs, const QString& batch_dir,
                          const QString& output_dir, int res_val, const std::string& target,
                          const BatchContext& context, const SceneExporter& exporter,
                          const ProgressCallback& progress_cb);

}  // namespace brelvik
