/*
 * Builds a cylinder as OBJ text and saves it in the caller's temporary directory, under a name
 * made from its triangle count. Two meshes with equal counts, such as 64 x 32 and 32 x 64,
 * therefore share one file name in the same directory.
 */
#pragma once
// Generated models for the window benchmarks.
#include "core/base/py_format.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <string>

namespace brelvik::bench {

// The OBJ text of a cylinder of segments x rings quads, two triangles each, without UVs.
inline std::string cylinder_obj(int segments, int rings, const char* object = "Cylinder") {
    std::string s = std::string("o ") + object + "\n";
    s.reserve(static_cast<size_t>(segments + 1) * (rings + 1) * 40 +
              static_cast<size_t>(segments) * rings * 60);
    // Both bounds are inclusive: the last column repeats the first one's positions under new
    // indices, so the faces need no wrap-around at the seam.
    for (int r = 0; r <= rings; ++r)
        for (int c = 0; c <= segments; ++c) {
            const double a = 2 * std::numbers::pi * c / segments;
            s += "v ";
            append_fixed(s, std::cos(a), 6);
            s += ' ';
            append_fixed(s, 3.0 * r / rings - 1.5, 6);
            s += ' ';
            append_fixed(s, std::sin(a), 6);
            s += '\n';
        }
    // OBJ indices start at 1 and follow the vertex loop's order; with 4 segments, column 1 of ring
    // 2 is 2 * 5 + 1 + 1 = 12.
    auto corner = [&](int c, int r) { s += ' ' + std::to_string(r * (segments + 1) + c + 1); };
    for (int r = 0; r < rings; ++r)
        for (int c = 0; c < segments; ++c) {
            s += 'f';
            corner(c, r), corner(c + 1, r), corner(c + 1, r + 1);
            s += "\nf";
            corner(c, r), corner(c + 1, r + 1), corner(c, r + 1);
            s += '\n';
        }
    return s;
}

// That cylinder written as "cylinder_<triangles>.obj" into `dir`.
inline QString write_cylinder(const QTemporaryDir& dir, int segments, int rings) {
    const std::string s = cylinder_obj(segments, rings);
    const QString path = dir.filePath(QString("cylinder_%1.obj").arg(segments * rings * 2));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.data(), qint64(s.size())) != qint64(s.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

}  // namespace brelvik::bench
