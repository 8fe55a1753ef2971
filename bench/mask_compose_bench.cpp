// The written-mask compositor (scene export's grey site) on full-size canvases: a group of three
// entries (element batch, ink, subtract shape). Renders are prepared beforehand in a child process
// and only copied into place during the run, so the figures are the compositor's own; the peak
// resident memory is the composing process's.
//   a4:  A4 page exported whole at 8192 (700 dpi, 5784 x 8186 canvas)
//   big: 1000 x 1000 pt page with a half-page ROI at 8192 (the full-page budget binds: 788 dpi,
//        10944 x 10944 = 120 megapixels)
#include "core/base/elapsed.h"
#include "core/base/py_format.h"
#include "core/image/export_resolution.h"
#include "core/image/png_io.h"
#include "core/mask/mask_compositor.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace brelvik;

namespace {

// Times compose_group_mask on two page layouts and reports how far the composing process's memory
// rises. main forks one process per case; there run_case derives the canvas size, forks again to
// draw the input renders to PNG, and then composes a three-entry group whose source just copies
// those PNGs. A step callback splits the time by entry, and getrusage readings before and after
// give the memory figures. The exit codes of the processes travel back up into main's own.
struct Case {
    const char* name;
    double page_w, page_h;
    QRectF roi;
};

// Stands in for the real exporters: whatever ids, resolution or other arguments come in, the
// prepared file is copied to the path asked for, so rendering costs only a file copy here.
class PreparedRenders : public MaskEntrySource {
public:
    explicit PreparedRenders(QString dir) : dir_(std::move(dir)) {}
    bool export_color_mask(const std::string&, const QString& out, int) override {
        return copy("ink.png", out);
    }
    bool export_elements_batch_mask(const std::vector<std::string>&, const QString& out, int) override {
        return copy("batch.png", out);
    }
    // The group holds no layer entry, so an empty path is enough.
    QString export_layer_mask(const Json&, const QString&, int) override { return {}; }

private:
    bool copy(const char* name, const QString& out) {
        // QFile::copy refuses to overwrite, so a file left at the target would make the copy fail.
        QFile::remove(out);
        return QFile::copy(QDir(dir_).filePath(name), out);
    }
    QString dir_;
};

void prepare(const QString& dir, QSize size) {
    QImage batch(size, QImage::Format_RGBX8888);
    batch.fill(Qt::black);
    {
        QPainter p(&batch);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Multiplying by large primes scatters the 400 rectangles over the canvas the same way in
        // every run; the largest product, 399 * 104729, still fits an int.
        for (int i = 0; i < 400; ++i)
            p.drawRect(QRectF((i * 7919) % size.width(), (i * 104729) % size.height(), 180, 90));
    }
    write_png(batch, QDir(dir).filePath("batch.png"), PngSpeed::Fast);
    // Frees the first canvas before the second is allocated; at 10944 x 10944 and 4 bytes a pixel
    // each takes about 457 MB.
    batch = QImage();
    QImage ink(size, QImage::Format_RGBA8888);
    ink.fill(Qt::transparent);
    {
        QPainter p(&ink);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 20, 30), 12));
        for (int y = 0; y < size.height(); y += 120) p.drawLine(0, y, size.width(), y + 300);
    }
    write_png(ink, QDir(dir).filePath("ink.png"), PngSpeed::Fast);
}

int run_case(const Case& c) {
    const int res = 8192;
    // The ROI is a fraction of the page, so this gives points: 0.5 of 1000 is 500 for the big
    // case.
    const double roi_w = c.roi.width() * c.page_w, roi_h = c.roi.height() * c.page_h;
    const int dpi =
        target_render_dpi(res, std::max(roi_w, roi_h), c.page_w, c.page_h, "Planar", roi_w, roi_h);
    const QSize canvas = page_pixel_size(c.page_w, c.page_h, dpi);
    QTemporaryDir dir;
    const QString renders = dir.filePath("renders");
    QDir().mkpath(renders);

    // Drawing needs colour canvases larger than the grey ones being measured. In a child they stay
    // out of this process's RUSAGE_SELF peak. _exit leaves without running destructors, so the
    // child does not delete the temporary directory it shares with its parent.
    const pid_t child = fork();
    if (child == 0) {
        prepare(renders, canvas);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal, for example for lack of memory, fails WIFEXITED and ends the
    // case too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;

    RectShape hole(0.3, 0.3, 0.6, 0.5);
    hole.set_blend_mode("subtract");
    MaskCompositeInput in;
    in.layers = Json::array({make_element_entry("path", "elem_1", "Fill (1.00,1.00,1.00)"),
                             make_color_entry("ink"), make_shape_entry(hole.to_dict())});
    in.width = canvas.width();
    in.height = canvas.height();
    in.dpi = dpi;
    // The whole page is expressed by leaving roi unset, so a4 composes without one and big with
    // one.
    if (c.roi != QRectF(0, 0, 1, 1)) in.roi = c.roi;
    in.work_dir = dir.filePath("work");
    MaskCompositeOptions opt = mask_site_options(MaskSite::SceneExport);
    opt.final_resolution = res;
    QElapsedTimer step;
    std::string steps;
    // The callback runs at both ends of an entry: with done false it starts the clock, with done
    // true it appends the time and the peak so far.
    opt.on_step = [&](const EntryStep& s) {
        if (!s.done) {
            step.start();
            return;
        }
        // Indexed by the numeric value of kind, so the order has to follow that enumeration.
        const char* names[] = {"batch", "ink", "layer", "shape", "paint"};
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        // ru_maxrss is in kilobytes on Linux and is a high-water mark: an entry that shows no rise
        // stayed below an earlier peak.
        steps += std::string("  ") + names[static_cast<int>(s.kind)] + " " +
                 format_fixed(elapsed_seconds(step), 2) + " s (" + std::to_string(r.ru_maxrss / 1024) +
                 " MB)";
    };
    PreparedRenders source(renders);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer total;
    total.start();
    const MaskComposite m = compose_group_mask(in, source, opt);
    const double t = elapsed_seconds(total);
    QElapsedTimer w;
    w.start();
    write_png(m.image, dir.filePath("mask.png"), PngSpeed::Archive);
    const double tw = elapsed_seconds(w);
    // Read after the PNG write, so the reported peak covers that write as well as the composing.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // One byte per pixel, in units of 2^20: 10944 x 10944 gives about 114.2, so growth of 228.4 MB
    // prints as 2.00 canvases.
    const double canvas_mb = canvas.width() * static_cast<double>(canvas.height()) / (1 << 20);
    std::printf("%s: %d dpi, canvas %dx%d (%s MP), mask %dx%d\n", c.name, dpi, canvas.width(),
                canvas.height(),
                format_fixed(canvas.width() * static_cast<double>(canvas.height()) / 1e6, 1).c_str(),
                m.image.width(), m.image.height());
    std::printf("  compose (3 entries, crop, final size) %s s;%s\n", format_fixed(t, 2).c_str(),
                steps.c_str());
    std::printf("  final PNG write (archive) %s s\n", format_fixed(tw, 2).c_str());
    const double grown = (ru.ru_maxrss - before.ru_maxrss) / 1024.0;
    std::printf(
        "  peak resident %s MB, %s MB above the %s MB before composing = %s full-size grey canvases\n",
        format_fixed(ru.ru_maxrss / 1024.0, 0).c_str(), format_fixed(grown, 0).c_str(),
        format_fixed(before.ru_maxrss / 1024.0, 0).c_str(), format_fixed(grown / canvas_mb, 2).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {{"a4", 595.0, 842.0, QRectF(0, 0, 1, 1)},
                          {"big", 1000.0, 1000.0, QRectF(0.25, 0.25, 0.5, 0.5)}};
    int rc = 0;
    for (const auto& c : cases) {
        if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
        // Each case in its own process, so its peak memory is its own.
        const pid_t pid = fork();
        if (pid == 0) {
            const int code = run_case(c);
            // _exit skips the stdio flush, so without this line output sent to a pipe or file
            // would be lost.
            std::fflush(stdout);
            _exit(code);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // One failed case is enough for a nonzero result, and a case killed by a signal counts as
        // 1.
        rc |= WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return rc;
}
