// The scene export of the sample job (examples/job.json) at 4096 and 8192: seconds per step on one
// thread and on the default thread count, peak memory, and the time MuPDF alone needs for the same
// renders (rendered and dropped on one thread), against the export's targets. Every run is its own
// child process, so that its peak resident memory is its own; the whole benchmark is held to the
// first 8 processors when the machine has more.
//   scene_export_bench [JOB.json] [--repeat N] [--res R]
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/elapsed.h"
#include "core/base/json_io.h"
#include "core/base/parallel.h"
#include "core/base/py_format.h"
#include "core/export/pbr_exporter.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/shader_group.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "mupdf_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Two decimals, used for every time, size and ratio in the report.
std::string f2(double v) { return format_fixed(v, 2); }

// layers stands apart from args because the export takes it as its own argument. Every run works
// on copies of both, so one loaded Job serves all runs at a resolution.
struct Job {
    QString pdf, obj;
    Json layers;
    SceneExportArgs args;
};

// Relative PDF and OBJ paths are resolved against the job file's folder, so the benchmark can be
// started from any directory. Missing keys fall back to the defaults given here.
Job load_job(const QString& path, int res) {
    const Json j = read_json_file(path);
    const QDir base = QFileInfo(path).absoluteDir();
    Job job;
    job.pdf = base.absoluteFilePath(QString::fromStdString(value_or(j, "pdf_path", "")));
    job.layers = j.value("layers_for_export", Json::array());
    SceneExportArgs& a = job.args;
    a.roi_rect_data = norm_rect_from_json(j.value("roi", Json()));
    a.multi_rois = norm_rects_from_json(j.value("multi_rois", Json::array()));
    // The resolution comes from the caller, not from the job file, so the same job can be measured
    // at each size.
    a.res_val = res;
    a.mesh_data = MeshRecord::from_json(j.value("mesh", Json::object()));
    a.base_material = j.value("base_material", Json::object());
    a.projection_type = value_or(j, "proj_type", "Planar");
    a.projection_params = j.value("proj_params", Json::object());
    a.uv_source_mode = value_or(j, "uv_source_mode", "Original");
    a.obj_source_path = base.absoluteFilePath(QString::fromStdString(value_or(j, "obj_path", "")));
    a.asset_name = value_or(j, "asset_name", "Brelvik");
    std::vector<std::string> groups, order;
    for (const Json& g : j.value("selected_groups", Json::array())) groups.push_back(g.get<std::string>());
    for (const Json& o : j.value("shader_layers_order", Json::array())) order.push_back(o.get<std::string>());
    a.selected_groups = groups;
    a.shader_layers_order = order;
    a.dcc_target = "Universal";
    return job;
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark: it does not fall when memory is
// freed. A difference of two readings is therefore growth above the earlier peak, not above
// current use.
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
    std::fflush(stdout);  // or the child would print what the parent still holds
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The export's progress lines are not the benchmark's.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        // fn sees a copy of the parent's memory as it was at the fork, so nothing it changes
        // reaches the parent; its result has to come back as text. Its local objects are destroyed
        // when it returns, which removes its temporary directories before _exit.
        const std::string out = fn();
        (void)!write(fds[1], out.data(), out.size());
        close(fds[1]);
        // _exit skips the exit handlers and static destructors inherited from the parent, and
        // keeps the child from running on into the caller's code.
        _exit(0);
    }
    // The parent must give up its own write end: while it is open, read would wait for more data
    // instead of reporting end of file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // Drain the pipe before waiting for the child. A child with more output than the pipe holds
    // blocks in write, so waiting first could leave both processes stuck.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaps the child, and makes runs strictly sequential, so no two of them compete for
    // processors.
    waitpid(pid, &status, 0);
    return out;
}

// The renders the export makes, each drawn and dropped on one thread: the engine's own render
// calls, and for the page renders also one pass straight through MuPDF.
struct RenderTimes {
    // Seconds. engine sums all engine renders; engine_page is the share of it spent on the base
    // texture and the layer masks; one_pass_page is the time for those same page renders in
    // one_pass. Only the last two are directly comparable.
    double engine = 0, one_pass_page = 0, engine_page = 0;
    double largest_mb = 0;
    int renders = 0;
};

// Draws the first page in a single pass into one pixmap, drops it and returns the seconds. The
// layer states must be set on doc beforehand. clip is in pixels, counted from the corner of the
// scaled page; without it the whole page is drawn.
double one_pass(const PdfDocument& doc, double dpi, bool grey, bool alpha, std::optional<QRect> clip) {
    // Taken before the timer starts, so waiting for the lock is not measured, and held until the
    // function returns.
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    QElapsedTimer t;
    t.start();
    fz_page* page = nullptr;
    mu_try(ctx, [&] { page = fz_load_page(ctx, &PdfInternals::native(doc)->super, 0); });
    PagePtr owned_page = mu_own<PagePtr>(ctx, page);
    // PDF units are 1/72 inch, so 144 dpi gives a scale of 2.
    const fz_matrix ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
    mu_try(ctx, [&] {
        fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        // QRect::right() is the last pixel inside, while fz_irect ends one past it, hence the + 1:
        // x 10 and width 100 give right() 109 and an end of 110. The intersection keeps the box
        // within the page.
        if (clip)
            box = fz_intersect_irect(box, fz_irect{box.x0 + clip->x(), box.y0 + clip->y(),
                                                   box.x0 + clip->right() + 1, box.y0 + clip->bottom() + 1});
        fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, grey ? fz_device_gray(ctx) : fz_device_rgb(ctx), box,
                                                 nullptr, alpha ? 1 : 0);
        // With alpha the pixmap starts transparent; without it, white like paper.
        if (alpha)
            fz_clear_pixmap(ctx, pix);
        else
            fz_clear_pixmap_with_value(ctx, pix, 255);
        fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        // Closing flushes what the device still holds, so it has to come before the drop and
        // inside the measured time.
        fz_close_device(ctx, dev);
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    });
    return elapsed_seconds(t);
}

// Switches every layer whose name is exactly BK_CUT, also when several share it; a document
// without one is left as it is.
void set_die_cut(PdfDocument& doc, bool on) {
    for (int i = 0; i < doc.ocg_count(); ++i)
        if (doc.ocg_name(i) == "BK_CUT") doc.set_ocg_enabled(i, on);
}

// Repeats the export's render calls one after another, without the rest of its work. It changes
// the process's thread count, so it belongs in a child of its own.
RenderTimes time_renders(const Job& job) {
    set_worker_threads(1);
    auto doc = PdfDocument::open(job.pdf);
    AIExtractor extractor(doc);
    ColorExtractor colors(doc);
    const SceneExportArgs& a = job.args;
    RenderTimes r;
    auto note = [&](const Raster& raster) {
        // Stride times rows, in units of 2^20: a stride of 12,288 and 4,096 rows give 48. The cast
        // comes first so that the product is not computed in int.
        r.largest_mb = std::max(r.largest_mb, static_cast<double>(raster.stride) * raster.height / (1 << 20));
        ++r.renders;
    };
    // Base texture: the crop without the die-cut layer (or the box-unwrap square of the page).
    const int base_dpi = scene_render_dpi(doc->page1(), a.roi_rect_data, a.res_val, a.projection_type);
    const QSize full = page1_pixel_size(*doc, base_dpi);
    const QRectF roi = a.roi_rect_data.value_or(QRectF(0, 0, 1, 1));
    // Fractions of the page become pixels, cut down to whole numbers: 0.25 of 1001 is 250. Without
    // a region the crop is the full page.
    const QRect crop(static_cast<int>(roi.x() * full.width()), static_cast<int>(roi.y() * full.height()),
                     static_cast<int>(roi.width() * full.width()),
                     static_cast<int>(roi.height() * full.height()));
    {
        OcgStateGuard guard(*doc);
        set_die_cut(*doc, false);
        QElapsedTimer t;
        t.start();
        const Raster base = render_page1_raster(*doc, base_dpi, RenderColor::Rgb, false, crop);
        const double s = elapsed_seconds(t);
        r.engine += s;
        r.engine_page += s;
        note(base);
        // Runs while the die cut is still off and with the same dpi and crop, so both timings
        // cover the same drawing. s was read before, so this pass does not count towards engine.
        r.one_pass_page += one_pass(*doc, base_dpi, false, false, crop);
    }
    // Every entry of every layer at the mask dpi (shapes and painted masks are no MuPDF work).
    const int dpi = base_dpi;
    // A layer without a group has no entries and adds nothing.
    for (const Json& layer : job.layers) {
        const Json entries =
            layer.contains("group") ? layer["group"].value("layers", Json::array()) : Json::array();
        std::vector<std::string> ids;
        for (const Json& e : entries) {
            const std::string type = value_or(e, "type", "");
            QElapsedTimer t;
            t.start();
            // Elements are only collected here and drawn together after the loop, so three
            // elements of one layer count as one render.
            if (type == "Element") {
                ids.push_back(entry_id_text(e.value("id", Json())));
                continue;
            }
            if (type == "Color") {
                // A colour that yields no mask adds its time but no render.
                if (auto ink = colors.render_color_mask(value_or(e, "id", ""), dpi)) note(*ink);
                r.engine += elapsed_seconds(t);
            } else if (type == "Layer" || type == "Sub-Layer") {
                const Raster l = extractor.render_layer_mask(e["id"], dpi, RenderColor::Gray);
                const double s = elapsed_seconds(t);
                r.engine += s;
                r.engine_page += s;
                note(l);
                OcgStateGuard guard(*doc);
                const auto items = doc->ui_items();
                // The layer number indexes ui_items. If it is missing (-1) or past the end, the
                // loop below switches every layer off; otherwise only the layer that item points
                // to stays on.
                const long long n = layer_number_of(e["id"]).value_or(-1);
                for (int i = 0; i < doc->ocg_count(); ++i)
                    doc->set_ocg_enabled(i, n >= 0 && n < static_cast<long long>(items.size()) &&
                                                items[static_cast<size_t>(n)].ocg_index == i);
                r.one_pass_page += one_pass(*doc, dpi, true, true, std::nullopt);
            }
        }
        if (!ids.empty()) {
            QElapsedTimer t;
            t.start();
            note(colors.render_elements_batch_mask(ids, dpi));
            r.engine += elapsed_seconds(t);
        }
    }
    return r;
}

struct Run {
    std::vector<std::pair<std::string, double>> stages;
    double total = 0;
    double baseline_mb = 0, peak_mb = 0;
};

// One export in a fresh child. threads is handed to set_worker_threads; main passes 0 for the
// default count.
Run run_export(const Job& job, int threads) {
    const std::string out = in_child([&] {
        set_worker_threads(threads);
        auto doc = PdfDocument::open(job.pdf);
        AIExtractor extractor(doc);
        ColorExtractor colors(doc);
        // Read once the document and extractors exist, so opening the PDF counts towards the
        // baseline and not towards the export's rise.
        const long before = peak_kb();
        QTemporaryDir dir;
        SceneExportArgs a = job.args;
        a.scene_dir_override = dir.filePath("scene");
        Json layers = job.layers;
        SceneExportStats stats;
        QElapsedTimer t;
        t.start();
        export_pbr_scene_v2(extractor, colors, layers, a, &stats);
        // Stop the clock before the result is put together as JSON.
        const double total = elapsed_seconds(t);
        Json j = Json::object();
        j["total"] = total;
        j["before_kb"] = before;
        j["peak_kb"] = peak_kb();
        Json st = Json::object();
        for (const auto& [k, v] : stats.stages) st[k] = v;
        j["stages"] = st;
        return write_json(j);
    });
    Run r;
    const Json j = parse_json(out);
    r.total = j["total"].get<double>();
    r.baseline_mb = j["before_kb"].get<double>() / 1024;
    r.peak_mb = j["peak_kb"].get<double>() / 1024;
    for (const auto& [k, v] : j["stages"].items()) r.stages.emplace_back(k, v.get<double>());
    return r;
}

// Sorts whole runs by total time and returns the middle one, so its stages and memory belong to
// the same run rather than being medians of their own. Three runs give the second, four the third.
// repeat must be at least 1, which main ensures.
Run median_run(const Job& job, int threads, int repeat) {
    std::vector<Run> runs;
    for (int i = 0; i < repeat; ++i) runs.push_back(run_export(job, threads));
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.total < b.total; });
    return runs[runs.size() / 2];
}

// Each stage brings its own leading space, which is why the report's format has none after the
// semicolon.
std::string stage_line(const Run& r) {
    std::string s;
    for (const auto& [k, v] : r.stages) s += " " + k + " " + f2(v);
    return s;
}

// PNG writing of the export's own textures, one thread: megapixels a second a core.
double png_rate(const Job& job) {
    const std::string out = in_child([&] {
        // The export that makes the textures is not timed and may use the default threads; only
        // the rewriting below is held to one.
        set_worker_threads(0);
        auto doc = PdfDocument::open(job.pdf);
        AIExtractor extractor(doc);
        ColorExtractor colors(doc);
        QTemporaryDir dir;
        SceneExportArgs a = job.args;
        a.scene_dir_override = dir.filePath("scene");
        Json layers = job.layers;
        export_pbr_scene_v2(extractor, colors, layers, a);
        set_worker_threads(1);
        double mp = 0, s = 0;
        for (const QString& name : QDir(dir.filePath("scene/textures")).entryList({"*.png"})) {
            const QImage img(dir.filePath("scene/textures/" + name));
            // The timer starts after the image is decoded, so only write_png is measured.
            QElapsedTimer t;
            t.start();
            write_png(img, dir.filePath("again.png"));
            s += elapsed_seconds(t);
            mp += img.width() * static_cast<double>(img.height()) / 1e6;
        }
        // Total pixels over total seconds, so large textures weigh more: 16.78 MP in 0.5 s is
        // 33.55 MP/s.
        return write_json(Json{{"rate", mp / s}});
    });
    return parse_json(out)["rate"].get<double>();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QGuiApplication is constructed, which picks the platform plugin. A
    // value set by the user wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString job_path = QDir(BRELVIK_SOURCE_DIR).filePath("examples/job.json");
    int repeat = 3;
    std::vector<int> resolutions = {4096, 8192};
    for (int i = 1; i < argc; ++i) {
        // atoi gives 0 for text that is no number; max turns that into one run.
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--res") && i + 1 < argc)
            resolutions = {std::atoi(argv[++i])};
        else
            job_path = QString::fromLocal8Bit(argv[i]);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int c = 0; c < std::min<long>(online, 8); ++c) CPU_SET(c, &cpus);
    // Children inherit the mask over the fork, so setting it once here holds for every run. A
    // failure is reported and the benchmark goes on unpinned.
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) std::perror("sched_setaffinity");
    std::printf("sample job %s, on %ld of %ld processors, default %d threads, median of %d runs\n",
                job_path.toLocal8Bit().constData(), std::min<long>(online, 8), online, worker_threads(),
                repeat);

    // With three repeats, each resolution starts eight children: one for the renders, three
    // exports on one thread, three on the default count, and one for the PNG rate.
    for (int res : resolutions) {
        const Job job = load_job(job_path, res);
        const std::string rt = in_child([&] {
            const RenderTimes r = time_renders(job);
            return write_json(Json{{"engine", r.engine},
                                   {"one_pass_page", r.one_pass_page},
                                   {"engine_page", r.engine_page},
                                   {"largest_mb", r.largest_mb},
                                   {"renders", r.renders}});
        });
        const Json renders = parse_json(rt);
        const double mupdf = renders["engine"].get<double>();
        const Run one = median_run(job, 1, repeat);
        const Run many = median_run(job, 0, repeat);
        const double largest = renders["largest_mb"].get<double>();
        std::printf("\n%d px\n", res);
        std::printf(
            "  MuPDF alone, %d renders on one thread: %s s (page renders %s s in bands, %s s in one pass)\n",
            renders["renders"].get<int>(), f2(mupdf).c_str(),
            f2(renders["engine_page"].get<double>()).c_str(),
            f2(renders["one_pass_page"].get<double>()).c_str());
        std::printf("  export, 1 thread:  %s s;%s\n", f2(one.total).c_str(), stage_line(one).c_str());
        std::printf("  export, %d threads: %s s;%s\n", worker_threads(), f2(many.total).c_str(),
                    stage_line(many).c_str());
        // The export on the default threads is set against renders on a single thread, so a value
        // below 1 is possible: 6 s against 4 s gives 1.50.
        std::printf("  export / MuPDF alone: %s (target at 4096: at most 1.5)\n",
                    f2(many.total / mupdf).c_str());
        std::printf("  1 thread / %d threads: %s (target: at least 3)\n", worker_threads(),
                    f2(one.total / many.total).c_str());
        // Only the rise above the baseline is set against the largest render: a peak of 300 MB
        // over a baseline of 100 MB, with a largest render of 100 MB, gives 2.00.
        std::printf(
            "  peak resident %s MB, %s MB above the %s MB before the export; largest render %s MB: %s of it "
            "(target: at most 2)\n",
            f2(many.peak_mb).c_str(), f2(many.peak_mb - many.baseline_mb).c_str(),
            f2(many.baseline_mb).c_str(), f2(largest).c_str(),
            f2((many.peak_mb - many.baseline_mb) / largest).c_str());
        std::printf("  one thread: peak %s MB, %s MB above the start\n", f2(one.peak_mb).c_str(),
                    f2(one.peak_mb - one.baseline_mb).c_str());
        std::printf("  PNG writing of the textures on one thread: %s MP/s (target: at least 40)\n",
                    f2(png_rate(job)).c_str());
    }
    return 0;
}
