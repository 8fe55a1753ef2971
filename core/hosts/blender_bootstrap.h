#pragma once
// The Blender start-up script "_bk_bootstrap.py" that the host launch writes into a batch folder:
// the template resources/dcc/blender_bootstrap.py with the manifest's path in place of its
// placeholder.
#include <QString>

#include <string>

namespace brelvik {

inline constexpr const char* BLENDER_BOOTSTRAP_NAME = "_bk_bootstrap.py";

// `value` as a Python string literal in double quotes: "\", '"' and control characters escaped,
// everything else as raw UTF-8.
std::string python_string_literal(const QString& value);

// The template's path among the program's data files.
QString blender_bootstrap_template();

// Writes "_bk_bootstrap.py" into `batch_dir` atomically (replacing an earlier one) with
// `manifest_path`, "/" as its separator, as the script's manifest; returns the script's path.
// Throws std::runtime_error when the template is missing or damaged or the write fails.
QString write_blender_bootstrap(const QString& batch_dir, const QString& manifest_path);

}  // namespace brelvik
