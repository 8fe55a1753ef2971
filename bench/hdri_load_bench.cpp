// hdri_load_bench: how long an environment map takes to become the material preview's light, for
// each file given and for maps of its own of 2048 x 1024 and 8192 x 4096: the file's size, the
// map's mean value, and the milliseconds of reading, half-float conversion, upload and mipmaps (the
// mipmaps up to a glFinish), with the peak memory of the load against the float image's size.
//
// Usage: hdri_load_bench [FILE...]   (under xvfb-run -s "-screen 0 1920x1080x24")
#include "core/base/py_format.h"
#include "core/image/hdr_loader.h"
#include "ui/gl/shader_viewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Runs the event loop until done() holds. The condition is tested before the clock, so one that
// already holds succeeds even with a timeout of 0. Each pass handles events for at most about 20
// ms, so the timeout can be overrun slightly.
template <typename F>
bool wait_for(F done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Peak resident memory since the last reset, in bytes (Linux).
long long peak_rss() {
    // The kernel gives the figure in kB after the six characters of the label; atoll skips the
    // blanks and stops at the unit, and the factor 1024 makes bytes of it.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}
// Resident memory at this moment, in bytes; main takes it as the baseline that it subtracts from
// peak_rss().
long long current_rss() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}
// Writing 5 to clear_refs sets the peak resident size back to the current one. Without it VmHWM
// would keep the highest value since the process began, and a small map after a large one would
// show the large one's peak.
void reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// A sky-like panorama with fine detail everywhere, as run-length scanlines (detail keeps the
// scanlines mostly literal, the slow case of the reader).
void write_map(const QString& path, int w, int h) {
    std::string out =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    // One scanline, held as four planes of w bytes in the order red, green, blue, exponent,
    // because the format packs each component of a scanline separately.
    std::vector<uint8_t> plane(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        const double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w;
            const double n = 0.5 + 0.5 * std::sin(u * 97.0 + v * 31.0) * std::cos(u * 13.0 - v * 57.0);
            const double r = (v < 0.5 ? 1.6 - v : 0.3) * (0.8 + 0.2 * n), g = r * 1.02,
                         b = (v < 0.5 ? 1.9 : 0.2) * (0.8 + 0.2 * n);
            // The largest component sets the shared exponent. It stays above zero, as red is at
            // least 0.3 * 0.8, so the division below is defined.
            const double m = std::max({r, g, b});
            int e;
            // f comes to 2^(8 - e), which brings the largest component into 128 to 255. For m =
            // 1.0, frexp gives 0.5 and e = 1, so f = 128: the byte is 128 and the stored exponent
            // 129.
            const double f = std::frexp(m, &e) * 256.0 / m;
            plane[size_t(x)] = uint8_t(std::min(255.0, r * f));
            plane[size_t(w + x)] = uint8_t(std::min(255.0, g * f));
            plane[size_t(2 * w + x)] = uint8_t(std::min(255.0, b * f));
            plane[size_t(3 * w + x)] = uint8_t(e + 128);
        }
        // Scanline marker: two bytes of 2, then the width, high byte first; 8192 gives 32 and 0.
        out += {char(2), char(2), char(w >> 8), char(w & 0xff)};
        for (int c = 0; c < 4; ++c) {
            const uint8_t* p = plane.data() + size_t(c) * w;
            int i = 0;
            while (i < w) {
                // Run length at i, capped at 127 so that 128 + r still fits a byte.
                int r = 1;
                while (i + r < w && r < 127 && p[i + r] == p[i]) ++r;
                // Count bytes above 128 mean a run, those up to 128 a literal stretch. The bytes 7
                // 7 7 7 7 9 become 133 7, then 1 9.
                if (r >= 4) {
                    out += char(128 + r);
                    out += char(p[i]);
                    i += r;
                    continue;
                }
                const int s = i;
                // Collects literals until 128 are taken or a run of four begins. The first byte is
                // taken in any case, since a run of four there was handled above, so the outer
                // loop moves on.
                while (i < w && i - s < 128) {
                    int q = 1;
                    while (i + q < w && q < 4 && p[i + q] == p[i]) ++q;
                    if (q >= 4) break;
                    ++i;
                }
                out += char(i - s);
                out.append(reinterpret_cast<const char*>(p + s), size_t(i - s));
            }
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out.data(), qint64(out.size())) != qint64(out.size()))
        std::exit(1);
}

std::string f2(double v) { return format_fixed(v, 2); }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // These platforms give the widget no usable OpenGL surface, so stop before the large maps are
    // written.
    if (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal") {
        std::fprintf(stderr, "the upload needs a display: run under xvfb-run\n");
        return 1;
    }
    QTemporaryDir tmp;
    QStringList files;
    for (int i = 1; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
    const QString own2k = QDir(tmp.path()).filePath("own_2048x1024.hdr");
    const QString own8k = QDir(tmp.path()).filePath("own_8192x4096.hdr");
    write_map(own2k, 2048, 1024);
    write_map(own8k, 8192, 4096);
    files << own2k << own8k;

    ShaderStudioViewerWidget view;
    view.resize(64, 64);
    view.show();
    // load_hdri and makeCurrent below need the widget's context, which exists only once the window
    // has been shown and initialised.
    if (!wait_for([&] { return view.windowHandle() && view.windowHandle()->isExposed() && view.isValid(); },
                  5000)) {
        std::fprintf(stderr, "no OpenGL surface\n");
        return 1;
    }
    // One load first, so that the driver's code for half-float textures and their mipmaps exists.
    view.load_hdri(own2k);

    std::string json = "{\"maps\": [";
    bool first = true;
    for (const QString& path : files) {
        malloc_trim(0);  // what earlier loads freed goes back, so that this load's peak shows
        // Baseline first, then the reset: the peak read later minus this value is what the load
        // itself added.
        const long long before = current_rss();
        reset_peak();
        QElapsedTimer t;
        t.start();
        const ViewerResult r = view.load_hdri(path);
        // GL calls may return before their work is done; glFinish makes the total include the
        // upload and mipmaps still pending.
        view.makeCurrent();
        view.context()->functions()->glFinish();
        view.doneCurrent();
        const double total = double(t.nsecsElapsed()) / 1e6;
        // Taken before the second read of the file below, whose float image would otherwise count
        // towards the peak.
        const long long peak = peak_rss() - before;
        // A file that fails is reported and left out of the JSON; first stays as it was, so the
        // commas still come out right.
        if (!r.ok) {
            std::printf("%s: %s\n", qPrintable(path), qPrintable(r.error.value_or("")));
            continue;
        }
        const HdriLoadTimings tm = view.last_hdri_timings();
        // The mipmaps have no timer of their own: they get what remains of the total, including
        // the wait in glFinish and any other overhead of the load.
        const double mips = total - tm.parse_ms - tm.convert_ms - tm.upload_ms;
        // Read again outside the timing, only for the dimensions and the mean value.
        const HdrLoadResult img = _load_hdr(path);
        const int w = img.image->width, h = img.image->height;
        const double mean = mean_value(*img.image);
        // Three 4-byte floats a pixel: 8192 x 4096 makes about 403 MB.
        const double float_bytes = double(w) * h * 12;
        const std::string name = QFileInfo(path).fileName().toStdString();
        std::printf(
            "%-22s %5d x %-5d %9lld bytes, mean %s: read %s + half %s + upload %s + mipmaps %s = %s ms; peak "
            "%s MB "
            "(%s x the float image)\n",
            name.c_str(), w, h, QFileInfo(path).size(), format_fixed(mean, 3).c_str(),
            f2(tm.parse_ms).c_str(), f2(tm.convert_ms).c_str(), f2(tm.upload_ms).c_str(), f2(mips).c_str(),
            f2(total).c_str(), f2(peak / 1e6).c_str(), f2(peak / float_bytes).c_str());
        json += std::string(first ? "" : ", ") + "{\"file\": \"" + name +
                "\", \"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
                ", \"bytes\": " + std::to_string(QFileInfo(path).size()) +
                ", \"mean\": " + format_fixed(mean, 4) + ", \"parse_ms\": " + f2(tm.parse_ms) +
                ", \"half_ms\": " + f2(tm.convert_ms) + ", \"upload_ms\": " + f2(tm.upload_ms) +
                ", \"mip_ms\": " + f2(mips) + ", \"total_ms\": " + f2(total) +
                ", \"peak_over_float_image\": " + f2(peak / float_bytes) + "}";
        first = false;
    }
    std::printf("%s]}\n", json.c_str());
    return 0;
}
