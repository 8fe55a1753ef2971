/*
 * Runs one export job and reports how long it took. Options are taken out of the argument list
 * first, so that what remains must be the single job file. Only then is the job read, its artwork
 * opened, and both extractors built on the same document for the scene export. The result goes to
 * stdout as one JSON line with the scene folder, the total time and the stage times.
 */
#include "commands.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/elapsed.h"
#include "core/base/json_io.h"
#include "core/base/parallel.h"
#include "core/export/export_job.h"
#include "core/export/pbr_exporter.h"
#include "core/pdf/pdf_document.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace brelvik::cli {
namespace {

// from_chars stops at the first character it cannot use, so the end pointer is checked too: "8x"
// parses as 8 but is refused, as are "0" and "65".
int thread_count(const QString& text) {
    const std::string s = text.toStdString();
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 1 || v > 64)
        throw std::runtime_error("--threads needs a whole number from 1 to 64, not \"" + s + "\"");
    return v;
}

}  // namespace

int cmd_export(const QStringList& in) {
    QStringList args = in;
    const QString out = take_option(args, "-o");
    const QString threads = take_option(args, "--threads");
    require_no_options(args);
    if (args.size() != 1) throw std::runtime_error("export needs one JOB.json");
    if (out.isEmpty()) throw std::runtime_error("export needs -o SCENE_DIR");
    if (!threads.isEmpty()) set_worker_threads(thread_count(threads));

    QElapsedTimer total;
    total.start();
    ExportJobFile job = read_export_job_file(args.first());
    SceneExportArgs& a = job.args;
    Json& layers = job.layers;
    // cleanPath drops a trailing slash, which the next line relies on: "/work/out/scene/" becomes
    // "/work/out/scene" with "/work/out" as its parent. With the slash kept, absolutePath would
    // return the scene folder itself.
    a.scene_dir_override = QDir::cleanPath(QFileInfo(out).absoluteFilePath());
    a.output_dir = QFileInfo(a.scene_dir_override).absolutePath();

    QElapsedTimer step;
    step.start();
    auto doc = PdfDocument::open(job.pdf_path);
    AIExtractor extractor(doc);
    ColorExtractor colors(doc);
    const double open_seconds = elapsed_seconds(step);

    SceneExportStats stats;
    const QString scene_dir = export_pbr_scene_v2(extractor, colors, layers, a, &stats);

    Json stages = Json::object();
    stages["open"] = open_seconds;
    for (const auto& [name, s] : stats.stages) stages[name] = s;
    Json result = Json::object();
    result["scene_dir"] = scene_dir.toStdString();
    result["seconds"] = elapsed_seconds(total);
    result["stages"] = stages;
    const std::string line = write_json(result) + "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

}  // namespace brelvik::cli
