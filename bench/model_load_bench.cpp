// Model loading as the staging view does it (load_usd: parse, stage, extraction, bounds) of a
// 1M-triangle mesh, once as an OBJ with v/vt/vn (about 100 MB) and once as the same mesh in USDA,
// both generated into a temporary folder. Every load runs in its own child process, so that its
// peak resident memory is its own; the best of the runs counts against the 0.6 s goal.
//   model_load_bench [--repeat N] [--keep DIR]
#include "core/base/py_format.h"
#include "core/geometry/mesh_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Corner points number one more than the quads each way: 1001 x 501 = 501,501 points.
constexpr int COLUMNS = 1000, ROWS = 500;  // quads of the grid: two triangles each, 1,000,000 in all
constexpr double GOAL_SECONDS = 0.6;

// Writes through a buffer of its own, so the generator stays small beside the loads it measures.
class Writer {
public:
    // A throwing constructor never runs the destructor, so the destructor can count on an open
    // file.
    explicit Writer(const QString& path) : f_(std::fopen(path.toLocal8Bit().constData(), "wb")) {
        if (!f_) throw std::runtime_error("cannot write " + path.toStdString());
    }
    ~Writer() {
        flush();
        std::fclose(f_);
    }
    std::string& buf() { return buf_; }
    // Callers append first and then call this, so the buffer passes 1 MiB by no more than one
    // appended record. Clearing it leaves the string object in place, so a reference taken from
    // buf() stays valid for the writer's lifetime.
    void maybe_flush() {
        if (buf_.size() > (1 << 20)) flush();
    }

private:
    void flush() {
        std::fwrite(buf_.data(), 1, buf_.size(), f_);
        buf_.clear();
    }
    std::FILE* f_;
    std::string buf_;
};

// Zero-based and row by row, COLUMNS + 1 points to a row: (0, 1) is 1001 and the last point,
// (1000, 500), is 501500. The loops that write points must run in this same order, or the faces
// would join the wrong ones.
int point_index(int c, int r) { return r * (COLUMNS + 1) + c; }

// A bent sheet: points on a half cylinder, UVs over the grid, normals outward.
void grid_point(int c, int r, double* p, double* n, double* t) {
    // The angle runs from 0 to pi: column 0 lies at x = 2, column 500 at z = 2 and column 1000 at
    // x = -2, so the two edges never meet. The normal is the unit direction and the point is twice
    // it.
    const double a = std::numbers::pi * c / COLUMNS;
    n[0] = std::cos(a), n[1] = 0, n[2] = std::sin(a);
    p[0] = 2 * n[0], p[1] = 4.0 * r / ROWS, p[2] = 2 * n[2];
    t[0] = double(c) / COLUMNS, t[1] = double(r) / ROWS;
}

template <typename F>
void each_triangle(F f) {
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            // The quad is split along its a-d diagonal. The first one gives (0, 1, 1002) and (0,
            // 1002, 1001).
            const int a = point_index(c, r), b = point_index(c + 1, r), d = point_index(c + 1, r + 1),
                      e = point_index(c, r + 1);
            f(a, b, d);
            f(a, d, e);
        }
}

void write_obj(const QString& path) {
    Writer w(path);
    std::string& s = w.buf();
    s += "# bench grid\no Sheet\n";
    double p[3], n[3], t[2];
    // One full pass over the grid per record kind, so that positions, UVs and normals share one
    // numbering.
    for (const char* kind : {"v", "vt", "vn"}) {
        for (int r = 0; r <= ROWS; ++r)
            for (int c = 0; c <= COLUMNS; ++c) {
                grid_point(c, r, p, n, t);
                // For "v" the second character is the terminating zero, which selects the
                // position.
                const double* v = kind[1] == 't' ? t : (kind[1] == 'n' ? n : p);
                s += kind;
                for (int k = 0; k < (kind[1] == 't' ? 2 : 3); ++k) {
                    s += ' ';
                    append_fixed(s, v[k], 6);
                }
                s += '\n';
                w.maybe_flush();
            }
    }
    each_triangle([&](int a, int b, int c) {
        s += 'f';
        for (const int i : {a, b, c}) {
            // OBJ counts from 1, and the one number serves v, vt and vn: the first face is "f
            // 1/1/1 2/2/2 1003/1003/1003".
            const std::string k = std::to_string(i + 1);
            s += ' ';
            s += k;
            s += '/';
            s += k;
            s += '/';
            s += k;
        }
        s += '\n';
        w.maybe_flush();
    });
}

void write_usda(const QString& path) {
    Writer w(path);
    std::string& s = w.buf();
    s += "#usda 1.0\n(\n    upAxis = \"Y\"\n)\n\ndef Mesh \"Sheet\"\n{\n    int[] faceVertexCounts = [";
    for (int i = 0; i < 2 * COLUMNS * ROWS; ++i) {
        s += i ? ", 3" : "3";
        w.maybe_flush();
    }
    s += "]\n    int[] faceVertexIndices = [";
    bool first = true;
    each_triangle([&](int a, int b, int c) {
        for (const int i : {a, b, c}) {
            if (!first) s += ", ";
            first = false;
            s += std::to_string(i);
        }
        w.maybe_flush();
    });
    double p[3], n[3], t[2];
    // Each pass first closes the array before it: the points close the face indices, the UVs close
    // the points.
    for (const bool uv : {false, true}) {
        s += uv ? "]\n    texCoord2f[] primvars:st = [" : "]\n    point3f[] points = [";
        for (int r = 0; r <= ROWS; ++r)
            for (int c = 0; c <= COLUMNS; ++c) {
                grid_point(c, r, p, n, t);
                s += (r || c) ? ", (" : "(";
                const double* v = uv ? t : p;
                for (int k = 0; k < (uv ? 2 : 3); ++k) {
                    if (k) s += ", ";
                    append_fixed(s, v[k], 6);
                }
                s += ')';
                w.maybe_flush();
            }
    }
    s += "] (\n        interpolation = \"faceVarying\"\n    )\n    int[] primvars:st:indices = [";
    // Face-varying UVs need an index per triangle corner, so the 3,000,000 face indices are
    // written again. The flag is reset because a new array must not begin with a comma.
    first = true;
    each_triangle([&](int a, int b, int c) {
        for (const int i : {a, b, c}) {
            if (!first) s += ", ";
            first = false;
            s += std::to_string(i);
        }
        w.maybe_flush();
    });
    s += "]\n}\n";
}

struct Run {
    // Negative seconds mark a load that failed or a child that never reported.
    double seconds = -1;
    long peak_mb = -1;
    size_t triangles = 0;
};

// One load in a child process; the child reports through a pipe.
Run load_in_child(const QString& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        MeshState state;
        QElapsedTimer t;
        t.start();
        const ModelLoadResult r = load_usd(state, path, std::nullopt);
        Run run;
        // The clock is read before the resource query, so the reporting is not timed.
        run.seconds = r.loaded ? double(t.nsecsElapsed()) / 1e9 : -1;
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        // Linux gives ru_maxrss in KiB.
        run.peak_mb = u.ru_maxrss / 1024;
        run.triangles = state.mesh_counts.size();
        const ssize_t written = write(fds[1], &run, sizeof run);
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise be run or flushed twice.
        _exit(written == sizeof run ? 0 : 1);
    }
    // The parent's write end must be closed before the read; otherwise a child that dies without
    // reporting would leave the read waiting forever instead of ending with zero bytes.
    close(fds[1]);
    Run run;
    const ssize_t got = read(fds[0], &run, sizeof run);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof run ? run : Run{};
}

// Decimal megabytes, unlike the peak memory, which is divided by 1024.
std::string mb(const QString& path) { return format_fixed(QFileInfo(path).size() / 1e6, 1); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int repeat = 3;
    QString keep;
    const QStringList args = app.arguments();
    // The bound leaves room for a value, so an option given last without one is ignored. A repeat
    // count that isn't a number parses as 0 and becomes 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--repeat") repeat = std::max(1, args[i + 1].toInt());
        if (args[i] == "--keep") keep = args[i + 1];
    }
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    const QString obj = QDir(dir).filePath("bench_1m.obj"), usda = QDir(dir).filePath("bench_1m.usda");
    QElapsedTimer gen;
    gen.start();
    // Files already in the --keep folder are reused, so delete them after changing the grid or a
    // writer.
    if (!QFileInfo::exists(obj)) write_obj(obj);
    if (!QFileInfo::exists(usda)) write_usda(usda);
    std::fprintf(stderr, "generated %s MB OBJ and %s MB USDA in %s s\n", mb(obj).c_str(), mb(usda).c_str(),
                 seconds_text(double(gen.nsecsElapsed()) / 1e9).c_str());

    std::string json = "{";
    bool ok = true;
    for (const auto& [name, path] : {std::pair{"obj", obj}, std::pair{"usda", usda}}) {
        Run best;
        for (int i = 0; i < repeat; ++i) {
            const Run r = load_in_child(path);
            std::fprintf(stderr, "%s: %s s, peak %ld MB, %zu triangles\n", name,
                         format_fixed(r.seconds, 3).c_str(), r.peak_mb, r.triangles);
            // Time keeps the fastest successful run, while the peak below keeps the highest; the
            // negative time of a failed run must not win.
            if (r.seconds >= 0 && (best.seconds < 0 || r.seconds < best.seconds)) best.seconds = r.seconds;
            best.peak_mb = std::max(best.peak_mb, r.peak_mb);
            best.triangles = r.triangles;
        }
        // Both formats must meet the goal, and one without a successful run fails it.
        ok = ok && best.seconds >= 0 && best.seconds <= GOAL_SECONDS;
        if (json.size() > 1) json += ", ";
        json += std::string("\"") + name + "_mb\": " + mb(path) + ", \"" + name +
                "_seconds\": " + format_fixed(best.seconds, 3) + ", \"" + name +
                "_peak_mb\": " + std::to_string(best.peak_mb) + ", \"" + name +
                "_triangles\": " + std::to_string(best.triangles);
    }
    json += ", \"goal_seconds\": " + format_fixed(GOAL_SECONDS, 1) +
            ", \"within_goal\": " + (ok ? "true" : "false") + "}";
    std::puts(json.c_str());
    // A missed goal doesn't change the exit code; it shows only as "within_goal" in the JSON.
    return 0;
}
