/*
 * Builds the text of a small OBJ box and writes test text into a temporary folder.
 */
#include "support/mesh_fixtures.h"

#include "core/base/py_format.h"
#include "support/test_env.h"

#include <QDir>

namespace brelvik::test {

QString write_text_file(const QTemporaryDir& dir, const QString& name, const std::string& text) {
    const QString path = QDir(dir.path()).filePath(name);
    write_file(path, text);
    return path;
}

std::string box_obj_text(double w, double h, double d, const std::string& group_prefix) {
    std::string s;
    for (int i = 0; i < 8; ++i) {
        // Point i: bit 0 -> x, bit 1 -> y, bit 2 -> z.
        s += "v " + py_float_repr(i & 1 ? w : 0.0) + " " + py_float_repr(i & 2 ? h : 0.0) + " " +
             py_float_repr(i & 4 ? d : 0.0) + "\n";
    }
    struct Face {
        const char* name;
        const char* corners;
    };
    // OBJ counts points from 1, so corner n is loop index n - 1. Front "5 6 8 7" is (0,0,d),
    // (w,0,d), (w,h,d), (0,h,d), counter-clockwise seen from +z, which makes the face point
    // outward; reversing the corners would flip it.
    const Face faces[] = {{"front", "5 6 8 7"}, {"back", "1 3 4 2"}, {"right", "2 4 8 6"},
                          {"left", "1 5 7 3"},  {"top", "3 7 8 4"},  {"bottom", "1 2 6 5"}};
    for (const Face& f : faces) {
        if (!group_prefix.empty()) s += "g " + group_prefix + f.name + "\n";
        s += std::string("f ") + f.corners + "\n";
    }
    return s;
}

}  // namespace brelvik::test
