// The studio's batch export of three sample products (the sample job's cylindrical bottle, the same
// label projected planar, and a box-unwrap product) at 4096: through BKWorker with a 10 ms timer on
// the calling thread, against the three scene exports called one after the other in-process. Every
// run is its own child process, so that its peak resident memory is its own.
//   batch_export_bench [JOB.json] [--res R] [--repeat N] [--only 0,2]
// (--only: just those products one after the other in one process, for looking into the peaks.)
// Targets: ratio (worker / in sequence) <= 1.05; peak_mb <= 1.25 x single_peak_mb (the largest peak of
// one product alone); max_stall_ms (the longest gap between two ticks of the 10 ms timer) <= 100.
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/elapsed.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/base/worker.h"
#include "core/export/batch_export.h"
#include "core/image/image_limits.h"
#include "core/mask/box_unwrap.h"
#include "core/pdf/pdf_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

struct Product {
    ExportJob job;
    bool box_unwrap = false;
};

struct Sample {
    QString pdf;
    std::vector<Product> products;
    std::vector<QRectF> box_rects;
};

Sample load_sample(const QString& path, const QString& out_dir) {
    const Json j = read_json_file(path);
    const QDir base = QFileInfo(path).absoluteDir();
    Sample s;
    s.pdf = base.absoluteFilePath(QString::fromStdString(value_or(j, "pdf_path", "")));
    ExportJob job;
    job.layers_for_export = j.value("layers_for_export", Json::array());
    std::vector<std::string> order;
    for (const Json& o : j.value("shader_layers_order", Json::array())) order.push_back(o.get<std::string>());
    job.shader_layers_order = order;
    job.roi = norm_rect_from_json(j.value("roi", Json()));
    job.mesh = MeshRecord::from_json(j.value("mesh", Json::object()));
    job.base_material = j.value("base_material", Json::object());
    job.proj_type = value_or(j, "proj_type", "Planar");
    job.proj_params = j.value("proj_params", Json::object());
    job.uv_source_mode = value_or(j, "uv_source_mode", "Original");
    job.obj_path = base.absoluteFilePath(QString::fromStdString(value_or(j, "obj_path", "")));
    for (const Json& g : j.value("selected_groups", Json::array()))
        job.selected_groups.push_back(g.get<std::string>());

    Product cylinder{job, false};
    cylinder.job.asset_name = "Cylindrical";
    Product planar{job, false};
    planar.job.asset_name = "Planar";
    planar.job.proj_type = "Planar";
    planar.job.proj_params =
        Json{{"type", "Planar"}, {"axis", "+Z"},    {"scale_u", 1.0},  {"scale_v", 1.0},
             {"offset_x", 0.0},  {"offset_y", 0.0}, {"rotation", 0.0}, {"planar_front_only", true}};
    Product box{planar.job, true};
    box.job.asset_name = "Box_unwrap";
    s.products = {cylinder, planar, box};
    s.box_rects = {QRectF(0.05, 0.1, 0.3, 0.8), QRectF(0.35, 0.1, 0.3, 0.8), QRectF(0.65, 0.1, 0.3, 0.8)};
    for (Product& p : s.products)
        p.job.asset_out_dir = QDir(out_dir).filePath(QString::fromStdString(p.job.asset_name));
    return s;
}

long peak_kb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// Runs `fn` in a child process that reports through a pipe; returns what it wrote.
template <typename Fn>
std::string in_child(Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);  // the export's progress lines are not ours
        if (null >= 0) dup2(null, STDOUT_FILENO);
        const std::string out = fn();
        (void)!write(fds[1], out.data(), out.size());
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

struct Run {
    double seconds = 0;
    double peak_mb = 0;
    double stall_ms = 0;
};

Run parse_run(const std::string& text) {
    Run r;
    std::istringstream in(text);
    in >> r.seconds >> r.peak_mb >> r.stall_ms;
    return r;
}

std::string report(double seconds, double stall_ms) {
    return format_fixed(seconds, 4) + " " + format_fixed(peak_kb() / 1024.0, 2) + " " +
           format_fixed(stall_ms, 1);
}

struct Analysers {
    std::shared_ptr<AIExtractor> extractor;
    std::shared_ptr<ColorExtractor> colors;
};

Analysers open_artwork(const QString& pdf) {
    auto doc = PdfDocument::open(pdf);
    return {std::make_shared<AIExtractor>(doc), std::make_shared<ColorExtractor>(doc)};
}

SceneExportArgs direct_args(const Product& p, const QString& out_dir, int res,
                            const std::vector<QRectF>& rects) {
    SceneExportArgs a;
    a.roi_rect_data = p.job.roi;
    a.res_val = res;
    a.mesh_data = p.job.mesh;
    a.output_dir = out_dir;
    a.base_material = p.job.base_material;
    a.projection_type = p.job.proj_type;
    a.projection_params = p.job.proj_params;
    a.uv_source_mode = p.job.uv_source_mode;
    a.obj_source_path = p.job.obj_path;
    a.dcc_target = "Universal";
    a.scene_dir_override = p.job.asset_out_dir;
    a.asset_name = p.job.asset_name;
    a.selected_groups = p.job.selected_groups;
    if (p.box_unwrap) a.multi_rois = rects;
    a.shader_layers_order = p.job.shader_layers_order;
    return a;
}

// The products given, called one after the other on this thread.
std::string run_direct(const QString& job_path, const std::vector<int>& which, int res) {
    int argc = 1;
    char name[] = "batch_export_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    raise_image_allocation_limit();
    QTemporaryDir out;
    const Sample s = load_sample(job_path, out.path());
    const Analysers an = open_artwork(s.pdf);
    QElapsedTimer t;
    t.start();
    for (int i : which) {
        const Product& p = s.products[static_cast<size_t>(i)];
        Json layers = p.job.layers_for_export;
        export_pbr_scene_v2(*an.extractor, *an.colors, layers, direct_args(p, out.path(), res, s.box_rects));
    }
    return report(elapsed_seconds(t), 0);
}

// The studio's way: one BKWorker runs the batch (the box-unwrap product in its own batch, as the
// rectangles belong to the whole batch) while a 10 ms timer ticks on this thread.
std::string run_worker(const QString& job_path, int res) {
    int argc = 1;
    char name[] = "batch_export_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    raise_image_allocation_limit();
    QTemporaryDir out;
    const Sample s = load_sample(job_path, out.path());
    const Analysers an = open_artwork(s.pdf);
    const BatchContext plain{an.extractor, an.colors, {}};
    const BatchContext boxed{an.extractor, an.colors, s.box_rects};
    const std::vector<ExportJob> first = {s.products[0].job, s.products[1].job};
    const std::vector<ExportJob> second = {s.products[2].job};
    const QString out_dir = out.path();
    BKWorker worker([&](const ProgressCallback& cb) {
        _run_export_batch(first, out_dir, out_dir, res, "Universal", plain, {}, cb);
        return _run_export_batch(second, out_dir, out_dir, res, "Universal", boxed, {}, cb);
    });
    // The calling thread idles in its event loop, as the interface thread does.
    QEventLoop loop;
    QObject::connect(&worker, &BKWorker::finished, &loop, [&](const QVariant&) { loop.quit(); });
    QObject::connect(&worker, &BKWorker::error, &loop, [&](const QString& m) {
        std::fprintf(stderr, "batch failed: %s\n", qPrintable(m));
        loop.quit();
    });
    QElapsedTimer since_tick;
    qint64 max_gap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { max_gap = std::max(max_gap, since_tick.restart()); });
    QElapsedTimer t;
    t.start();
    since_tick.start();
    ticker.start();
    worker.start();
    loop.exec();
    const double seconds = elapsed_seconds(t);
    worker.wait();
    return report(seconds, static_cast<double>(max_gap));
}

std::string f2(double v) { return format_fixed(v, 2); }

}  // namespace

int main(int argc, char** argv) {
    QString job_path = source_tree_dir() + "/examples/job.json";
    int res = 4096, repeat = 5;
    std::vector<int> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc) {
            for (const QString& n : QString(argv[++i]).split(','))
                only.push_back(std::clamp(n.toInt(), 0, 2));
        } else if (a == "--res" && i + 1 < argc)
            res = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            job_path = QString::fromLocal8Bit(argv[i]);
    }
    if (!QFileInfo::exists(job_path)) {
        std::fprintf(stderr, "no job at %s\n", qPrintable(job_path));
        return 2;
    }

    if (!only.empty()) {
        const Run r = parse_run(in_child([&] { return run_direct(job_path, only, res); }));
        std::printf("{\"seconds\": %s, \"peak_mb\": %s}\n", f2(r.seconds).c_str(), f2(r.peak_mb).c_str());
        return 0;
    }
    double single_peak = 0;
    for (int i = 0; i < 3; ++i) {
        const Run r = parse_run(in_child([&] { return run_direct(job_path, {i}, res); }));
        std::printf("product %d alone: %s s, peak %s MB\n", i, f2(r.seconds).c_str(), f2(r.peak_mb).c_str());
        single_peak = std::max(single_peak, r.peak_mb);
    }
    Run sequence{1e9, 0, 0}, worker{1e9, 0, 0};
    std::vector<double> paired;
    for (int k = 0; k < repeat; ++k) {
        // Alternating which of the two goes first keeps a change in the machine's load from
        // favouring one of them.
        Run s, w;
        if (k % 2 == 0) {
            s = parse_run(in_child([&] { return run_direct(job_path, {0, 1, 2}, res); }));
            w = parse_run(in_child([&] { return run_worker(job_path, res); }));
        } else {
            w = parse_run(in_child([&] { return run_worker(job_path, res); }));
            s = parse_run(in_child([&] { return run_direct(job_path, {0, 1, 2}, res); }));
        }
        std::printf(
            "run %d: in sequence %s s (peak %s MB), through BKWorker %s s (peak %s MB, longest stall %s "
            "ms)\n",
            k + 1, f2(s.seconds).c_str(), f2(s.peak_mb).c_str(), f2(w.seconds).c_str(), f2(w.peak_mb).c_str(),
            f2(w.stall_ms).c_str());
        if (s.seconds < sequence.seconds) sequence = s;
        if (w.seconds < worker.seconds) worker.seconds = w.seconds;
        worker.peak_mb = std::max(worker.peak_mb, w.peak_mb);
        worker.stall_ms = std::max(worker.stall_ms, w.stall_ms);
        if (s.seconds > 0) paired.push_back(w.seconds / s.seconds);
    }
    std::sort(paired.begin(), paired.end());
    const double median_pair = paired.empty() ? 0 : paired[paired.size() / 2];
    const double ratio = sequence.seconds > 0 ? worker.seconds / sequence.seconds : 0;
    // ratio: the fastest run of each; paired_ratio: the median of the runs' own ratios.
    std::printf(
        "{\"res\": %d, \"products\": 3, \"repeat\": %d, \"seconds_worker\": %s, \"seconds_sequence\": %s, "
        "\"ratio\": %s, \"paired_ratio\": %s, \"peak_mb\": %s, \"single_peak_mb\": %s, \"peak_ratio\": %s, "
        "\"max_stall_ms\": %s}\n",
        res, repeat, f2(worker.seconds).c_str(), f2(sequence.seconds).c_str(), format_fixed(ratio, 3).c_str(),
        format_fixed(median_pair, 3).c_str(), f2(worker.peak_mb).c_str(), f2(single_peak).c_str(),
        format_fixed(single_peak > 0 ? worker.peak_mb / single_peak : 0, 3).c_str(),
        f2(worker.stall_ms).c_str());
    return 0;
}
