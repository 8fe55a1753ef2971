// Times the UV bake on a generated cylinder of about a million triangles.
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/export/pbr_exporter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

using namespace brelvik;

namespace {

// A cylinder of `rings` x `segments` quads split into triangles, written with v/vt/vn corners.
std::string cylinder_obj(int rings, int segments) {
    std::string s;
    // The cast makes the whole product size_t, so a larger grid does not overflow int here. The
    // figure is only a starting size, and the string still grows past it when the text needs more.
    s.reserve(static_cast<size_t>(rings) * segments * 90);
    // The bound is inclusive because rings rows of quads need rings + 1 rows of vertices: 500 x
    // 1000 writes 501,000 of them.
    for (int r = 0; r <= rings; ++r) {
        for (int k = 0; k < segments; ++k) {
            const double a = 2 * std::numbers::pi * k / segments;
            s += "v ";
            append_fixed(s, std::sin(a), 6);
            s += ' ';
            append_fixed(s, 10.0 * r / rings, 6);
            s += ' ';
            append_fixed(s, std::cos(a), 6);
            s += "\nvt ";
            append_fixed(s, static_cast<double>(k) / segments, 6);
            s += ' ';
            append_fixed(s, static_cast<double>(r) / rings, 6);
            s += "\nvn ";
            append_fixed(s, std::sin(a), 4);
            s += " 0 ";
            append_fixed(s, std::cos(a), 4);
            s += '\n';
        }
    }
    s += "g Label\n";
    // OBJ indices start at 1, and v, vt and vn are written in step, so one number serves all
    // three: corner(0) appends " 1/1/1".
    auto corner = [&s](int i) {
        const std::string n = std::to_string(i + 1);
        s += ' ' + n + '/' + n + '/' + n;
    };
    for (int r = 0; r < rings; ++r) {
        for (int k = 0; k < segments; ++k) {
            // The modulus closes the seam by joining the last column to the first. With 1000
            // segments, r = 0 and k = 999 give a = 999, b = 0, c = 1999, d = 1000.
            const int a = r * segments + k, b = r * segments + (k + 1) % segments;
            const int c = a + segments, d = b + segments;
            s += 'f';
            corner(a), corner(b), corner(d);
            s += "\nf";
            corner(a), corner(d), corner(c);
            s += '\n';
        }
    }
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const int rings = 500, segments = 1000;  // 1,000,000 triangles
    const QString in = dir.filePath("cylinder.obj");
    {
        // The inner block ends the QFile's life, which flushes and closes it before its size is
        // read and the bake opens it.
        const std::string text = cylinder_obj(rings, segments);
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0)
            return 1;
    }
    std::printf("input: %d triangles, %s MB\n", 2 * rings * segments,
                format_fixed(QFileInfo(in).size() / 1e6, 1).c_str());
    const char* records[] = {
        R"({"type": "Cylindrical", "axis": "+Y"})",
        R"({"type": "Planar", "axis": "+Z", "planar_front_only": true})",
    };
    for (const char* rec : records) {
        const Json params = parse_json(rec);
        double best = 1e9;
        // The fastest of three runs is the one least disturbed by other load. Each run writes the
        // same output path, so the size printed below is the last run's.
        for (int run = 0; run < 3; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!_patch_obj_uvs(in, dir.filePath("source.obj"), params, {"Label"})) return 1;
            best = std::min(best, seconds_since(t0));
        }
        std::printf("bake %s: %s s (best of 3), output %s MB\n", rec, format_fixed(best, 3).c_str(),
                    format_fixed(QFileInfo(dir.filePath("source.obj")).size() / 1e6, 1).c_str());
    }
    return 0;
}
