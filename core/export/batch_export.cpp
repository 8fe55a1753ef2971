/*
 * Runs a project's batch export and supplies the naming, folder, progress and manifest helpers
 * around it. A batch folder is made first and each job names its product folder inside it;
 * `_run_export_batch` then turns every job into `SceneExportArgs`, hands it to the exporter and
 * writes the manifest once the loop is through. Jobs stay constant throughout, because each export
 * works on its own copy of the layers. Progress from a single product is rescaled into that
 * product's slice of the whole batch before it reaches the caller.
 */
#include "core/export/batch_export.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <set>
#include <stdexcept>

namespace brelvik {
namespace {

// Folds ASCII letters only, which is enough because sanitised names hold no others. The result
// serves for comparing names; the folder itself keeps its own letter case.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

QString stamp(const QDateTime& when, const char* format) { return QLocale::c().toString(when, format); }

SceneExportArgs scene_args(const ExportJob& job, const QString& output_dir, int res_val,
                           const std::string& target, const BatchContext& context) {
    SceneExportArgs a;
    a.roi_rect_data = job.roi;
    a.res_val = res_val;
    a.mesh_data = job.mesh;
    a.output_dir = output_dir;
    // A material or projection value that is not a record leaves the optional unset, so the
    // exporter sees "none" instead of a null or mistyped value.
    if (job.base_material.is_object()) a.base_material = job.base_material;
    a.projection_type = job.proj_type;
    if (job.proj_params.is_object()) a.projection_params = job.proj_params;
    a.uv_source_mode = job.uv_source_mode;
    a.obj_source_path = job.obj_path;
    a.dcc_target = target;
    // The product folder goes in as the override; `output_dir` matters to the scene export only
    // when no scene folder is named.
    a.scene_dir_override = job.asset_out_dir;
    a.asset_name = job.asset_name;
    a.selected_groups = job.selected_groups;
    a.multi_rois = context.multi_rois;
    a.shader_layers_order = job.shader_layers_order;
    return a;
}

}  // namespace

std::string sanitize_product_name(const std::string& name) {
    std::string out;
    // Going through UCS-4 gives one underscore per code point, not per UTF-8 byte: "Né 1" becomes
    // "N__1", with one underscore for the two-byte letter and one for the space.
    for (char32_t c : QString::fromStdString(name).toUcs4()) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-';
        out += keep ? static_cast<char>(c) : '_';
    }
    return out;
}

std::vector<std::string> unique_product_folders(const std::vector<std::string>& sanitized_names) {
    std::vector<std::string> out;
    std::set<std::string> taken;  // lower case
    for (const std::string& name : sanitized_names) {
        std::string folder = name;
        // Each candidate is tested against every folder handed out so far, including suffixed
        // ones. For "A", "a", "A_2" the result is "A", "a_2", "A_2_2": the third name meets the
        // second in lower case and so gets a suffix of its own.
        for (int n = 2; taken.count(ascii_lower(folder)); ++n) folder = name + "_" + std::to_string(n);
        taken.insert(ascii_lower(folder));
        out.push_back(folder);
    }
    return out;
}

QString batch_output_dir(const QString& project_dir, const QString& artwork_path) {
    if (!project_dir.isEmpty()) return QDir(project_dir).filePath("USD");
    if (!artwork_path.isEmpty())
        return QDir(QFileInfo(artwork_path).absolutePath()).filePath("Brelvik_Output/USD");
    return {};
}

QString create_batch_folder(const QString& output_dir, const QDateTime& now) {
    QDir out(output_dir);
    if (!out.mkpath(".")) throw std::runtime_error("cannot create the folder " + output_dir.toStdString());
    const QString base = QString::fromLatin1(BATCH_FOLDER_PREFIX) + stamp(now, "yyyyMMdd_HHmmss");
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : base + "_" + QString::number(n);
        if (out.exists(name)) continue;
        // mkdir, not mkpath: only the call that makes the folder owns it.
        if (out.mkdir(name)) return out.filePath(name);
        // When mkdir fails but the name now exists, something else made the folder after the test
        // above, so the loop moves on to the next number. A name that still does not exist means a
        // real failure, which another number would not cure.
        if (!out.exists(name))
            throw std::runtime_error("cannot create the batch folder " + out.filePath(name).toStdString());
    }
    throw std::runtime_error("too many batches in one second in " + output_dir.toStdString());
}

QString newest_batch_folder(const QString& output_dir) {
    QString newest;
    for (const QFileInfo& entry : QDir(output_dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!entry.fileName().contains(QLatin1String(BATCH_FOLDER_PREFIX))) continue;
        const QString path = entry.absoluteFilePath();
        // All entries share one parent folder, so comparing full paths comes down to comparing the
        // folder names.
        if (newest.isEmpty() || path > newest) newest = path;
    }
    return newest;
}

QString export_scene_with_context(const BatchContext& context, Json& layers_data,
                                  const SceneExportArgs& args) {
    if (!context.extractor || !context.color_extractor) throw std::runtime_error("no artwork is open");
    return export_pbr_scene_v2(*context.extractor, *context.color_extractor, layers_data, args);
}

int batch_percent(int index, int count, int percent) {
    if (percent < 0) return -1;
    // Both ends are truncated the same way, so one product's end is the next one's start and the
    // bar never jumps back between products. Product 1 of 3 (counted from 0) at 50 percent: base
    // 33, next 66, result 33 + int(16.5) = 49. `count` must be above zero.
    const int base = static_cast<int>(static_cast<double>(index) / count * 100);
    const int next = static_cast<int>(static_cast<double>(index + 1) / count * 100);
    return base + static_cast<int>(percent / 100.0 * (next - base));
}

Json batch_manifest(const std::vector<ExportJob>& jobs, const QDateTime& when) {
    Json assets = Json::array();
    for (const ExportJob& job : jobs) {
        // The paths use the real folder name, which may carry a suffix such as "_2", while "name"
        // is only sanitised. Two entries can therefore share a name and still point to different
        // folders.
        const std::string folder = QFileInfo(job.asset_out_dir).fileName().toStdString();
        Json entry = Json::object();
        entry["name"] = sanitize_product_name(job.asset_name);
        entry["recipe_path"] = "./" + folder + "/Label_Recipe.json";
        entry["obj_path"] = "./" + folder + "/source.obj";
        assets.push_back(std::move(entry));
    }
    Json manifest = Json::object();
    manifest["brelvik_batch"] = true;
    manifest["version"] = "1.0";
    manifest["export_date"] = stamp(when, "yyyy-MM-dd'T'HH:mm:ss").toStdString();
    manifest["asset_count"] = jobs.size();
    manifest["assets"] = std::move(assets);
    return manifest;
}

QString write_batch_manifest(const QString& batch_dir, const std::vector<ExportJob>& jobs,
                             const QDateTime& when) {
    const QString path = QDir(batch_dir).filePath(BATCH_MANIFEST_NAME);
    write_json_file(path, batch_manifest(jobs, when), 2, false);
    return path;
}

QString _run_export_batch(const std::vector<ExportJob>& jobs, const QString& batch_dir,
                          const QString& output_dir, int res_val, const std::string& target,
                          const BatchContext& context, const SceneExporter& exporter,
                          const ProgressCallback& progress_cb) {
    const int n = static_cast<int>(jobs.size());
    for (int i = 0; i < n; ++i) {
        const ExportJob& job = jobs[static_cast<size_t>(i)];
        progress_cb(
            "Exporting: " + job.asset_name + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")...",
            batch_percent(i, n, 0));
        SceneExportArgs args = scene_args(job, output_dir, res_val, target, context);
        // `progress_cb` is captured by reference and outlives `args`, which lasts for one turn of
        // the loop; the index and count are copied.
        args.status_callback = [&progress_cb, i, n](const std::string& message, int percent) {
            progress_cb(message, batch_percent(i, n, percent));
        };
        // The exporter writes mask paths and texture names into the layers, so it gets a copy and
        // the job's own list stays as it was. Anything but a list counts as no layers.
        Json layers = job.layers_for_export.is_array() ? job.layers_for_export : Json::array();
        if (exporter)
            exporter(context, layers, args);
        else
            export_scene_with_context(context, layers, args);
    }
    try {
        write_batch_manifest(batch_dir, jobs);
    } catch (const std::exception& e) {
        console_tagged("BK EXPORT", std::string("batch manifest error: ") + e.what());
    }
    progress_cb(QStringLiteral("Export complete!"), 100);
    return batch_dir;
}

}  // namespace brelvik
