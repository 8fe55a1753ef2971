#pragma once
#include <QString>

#include <optional>
#include <string>

namespace brelvik {

// Why a path that should name a file does not: "no such file", "it is a folder, not a file" or
// "it is not a regular file" (a device, a pipe). None for a regular file (also through a link).
std::optional<std::string> not_a_file_reason(const QString& path);

// Creates the folder with its parents. A link at `path` itself is replaced by a real folder, so
// that what is written into it stays inside the folder that holds it. Throws std::runtime_error.
void make_real_folder(const QString& path);

}  // namespace brelvik
