#pragma once
// Small model files written by the tests themselves.
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace brelvik::test {

// Writes `text` as dir/name and returns the path.
QString write_text_file(const QTemporaryDir& dir, const QString& name, const std::string& text);

// An axis-aligned box from (0, 0, 0) to (w, h, d): 8 shared points, 6 outward-facing quads in the
// order +z, -z, +x, -x, +y, -y, each preceded by "g <prefix><side>" when `group_prefix` is set.
std::string box_obj_text(double w, double h, double d, const std::string& group_prefix = "");

}  // namespace brelvik::test
