/*
 * Inspects and prepares paths through QFileInfo, whose exists, isDir and isFile look through a
 * link, while isSymLink looks at the link itself.
 */
#include "core/base/file_kind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace brelvik {

std::optional<std::string> not_a_file_reason(const QString& path) {
    const QFileInfo info(path);
    // A link whose target is gone therefore counts as missing.
    if (path.isEmpty() || !info.exists()) return "no such file";
    if (info.isDir()) return "it is a folder, not a file";
    if (!info.isFile()) return "it is not a regular file";
    return std::nullopt;
}

void make_real_folder(const QString& path) {
    const QFileInfo info(path);
    // Removes the link and not its target; mkpath alone would be content with a link to a folder.
    if (info.isSymLink() && !QFile::remove(info.absoluteFilePath()))
        throw std::runtime_error("cannot replace the link " + path.toStdString() + " by a folder");
    if (!QDir().mkpath(info.absoluteFilePath()))
        throw std::runtime_error("cannot create the folder " + path.toStdString());
}

}  // namespace brelvik
