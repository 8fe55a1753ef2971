// quorvane-engine batch: the studio's batch export over export job files that share one artwork.
#include "commands.h"
#include "core/export/export_job.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/json_io.h"
#include "core/export/batch_export.h"
#include "core/hosts/blender_bootstrap.h"
#include "core/image/export_resolution.h"
#include "core/pdf/pdf_document.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

namespace brelvik::cli {
namespace {

// Refuses text that is not a whole number, such as "2048.5", before the value goes through the
// normalisation shared with the other exports.
int resolution_option(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error("--res needs a whole number, not \"" + text.toStdString() + "\"");
    return normalize_export_resolution(Json(value));
}

// Flushes after each line, since piped output is otherwise buffered and progress would reach the
// reader late.
void print_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int cmd_batch(const QStringList& in) {
    QStringList args = in;
    const QString out = take_option(args, "-o");
    const QString res = take_option(args, "--res");
    // The flag takes no value, so it is removed directly; left in `args`, it would be refused as
    // an unknown option.
    const bool bootstrap = args.removeAll("--bootstrap") > 0;
    require_no_options(args);
    if (args.isEmpty()) throw std::runtime_error("batch needs at least one JOB.json");
    if (out.isEmpty()) throw std::runtime_error("batch needs -o OUT");
    // Standard output carries the progress lines and the result; the export's own lines go aside.
    console_to_stderr(true);

    QElapsedTimer total;
    total.start();
    std::vector<ExportJobFile> files;
    // All job files are read and compared before a folder is created, so an unreadable or
    // mismatched job leaves nothing behind on disk.
    for (const QString& path : args) files.push_back(read_export_job_file(path));
    // This reference stays valid because `files` does not grow after the loop above.
    const ExportJobFile& first = files.front();
    for (const ExportJobFile& f : files) {
        // Absolute paths let a relative and a full spelling of the same file agree.
        if (QFileInfo(f.pdf_path).absoluteFilePath() != QFileInfo(first.pdf_path).absoluteFilePath())
            throw std::runtime_error("the jobs name different artworks; a batch exports one");
        if (f.args.multi_rois != first.args.multi_rois)
            throw std::runtime_error("the jobs name different box-unwrap rectangles; a batch shares one set");
        // Differing resolutions matter only without --res, which replaces them all.
        if (res.isEmpty() && f.args.res_val != first.args.res_val)
            throw std::runtime_error("the jobs ask for different resolutions; give --res for all");
    }
    const int res_val = res.isEmpty() ? first.args.res_val : resolution_option(res);

    const QString output_dir = QDir::cleanPath(QFileInfo(out).absoluteFilePath());
    const QString batch_dir = create_batch_folder(output_dir);
    std::vector<std::string> sanitized;
    for (const ExportJobFile& f : files) sanitized.push_back(sanitize_product_name(f.args.asset_name));
    // Different product names can become equal once sanitized, so the folders are made unique over
    // the whole list. The result runs parallel to `files`: folders[i] belongs to files[i].
    const std::vector<std::string> folders = unique_product_folders(sanitized);

    std::vector<ExportJob> jobs;
    Json products = Json::array();
    for (size_t i = 0; i < files.size(); ++i) {
        const SceneExportArgs& a = files[i].args;
        ExportJob job;
        job.asset_name = a.asset_name;
        job.layers_for_export = files[i].layers;
        job.shader_layers_order = a.shader_layers_order;
        job.roi = a.roi_rect_data;
        job.mesh = a.mesh_data;
        // A job without a base material hands on a null Json; the projection parameters below do
        // the same.
        job.base_material = a.base_material.value_or(Json());
        job.proj_type = a.projection_type;
        job.proj_params = a.projection_params.value_or(Json());
        job.uv_source_mode = a.uv_source_mode;
        job.obj_path = a.obj_source_path;
        job.asset_out_dir = QDir(batch_dir).filePath(QString::fromStdString(folders[i]));
        job.selected_groups = a.selected_groups.value_or(std::vector<std::string>{});
        // mkpath also succeeds when the folder already exists, so only a real failure stops the
        // batch.
        if (!QDir().mkpath(job.asset_out_dir))
            throw std::runtime_error("cannot create the folder " + job.asset_out_dir.toStdString());
        jobs.push_back(std::move(job));
        // The result lists folder names, not the original product names, so a caller can find each
        // product under batch_dir.
        products.push_back(folders[i]);
    }

    BatchContext context;
    // Opened once and shared by both extractors. The checks above made sure that every job names
    // this artwork, so the first job's path and rectangles stand for all.
    auto doc = PdfDocument::open(first.pdf_path);
    context.extractor = std::make_shared<AIExtractor>(doc);
    context.color_extractor = std::make_shared<ColorExtractor>(doc);
    context.multi_rois = first.args.multi_rois;

    int shown = 0;
    const ProgressCallback progress([&shown](const QString& message, int percent) {
        // A negative percentage means a message without new progress, so the last figure is
        // repeated: after 40, a message with -1 still prints "40%".
        if (percent >= 0) shown = percent;
        print_line(std::to_string(shown) + "% " + message.toStdString());
    });
    _run_export_batch(jobs, batch_dir, output_dir, res_val, "Universal", context, {}, progress);
    // Runs after the export and refers to the manifest by its path inside the batch folder.
    if (bootstrap) write_blender_bootstrap(batch_dir, QDir(batch_dir).filePath(BATCH_MANIFEST_NAME));

    Json result = Json::object();
    result["batch_dir"] = batch_dir.toStdString();
    result["seconds"] = elapsed_seconds(total);
    result["products"] = std::move(products);
    // The result is the last line on standard output, after all progress lines; an exception
    // before this point means no result is printed.
    print_line(write_json(result));
    return 0;
}

}  // namespace brelvik::cli
