/*
 * Empties a folder but keeps the folder itself, counting what went and what stayed.
 * purge_folder_contents deals with the root, where a failure throws; below it, a failure to remove
 * an entry only raises the skipped count. On POSIX systems purge_fd calls itself for sub-folders,
 * with one PurgeCounts shared by the whole descent. On Windows Qt removes a sub-folder in one
 * call, which counts as one entry.
 */
#include "core/base/folder_purge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brelvik {
namespace {

#ifndef _WIN32
// Every step works relative to a descriptor of a folder already opened without following links,
// so swapping an entry for a link between the check and the removal cannot redirect the purge.
void purge_fd(int dir_fd, PurgeCounts& counts) {
    // Once this succeeds the stream owns dir_fd and closedir closes it; after a failure the
    // descriptor is still ours to close.
    DIR* d = fdopendir(dir_fd);
    if (!d) {
        close(dir_fd);
        return;
    }
    // The names are gathered before anything is removed, as POSIX leaves open what readdir returns
    // for entries that change during the walk.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = dirfd(d);
    for (const std::string& name : names) {
        struct stat st {};
        // Looks at a link itself, so a link to a folder is no directory here and is unlinked like
        // a file.
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ++counts.skipped;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) purge_fd(sub, counts);
            // Tried even if the folder could not be opened, since an empty one can still be
            // removed. If anything is left inside, this fails and the folder counts as skipped
            // too.
            if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0)
                ++counts.removed;
            else
                ++counts.skipped;
        } else if (unlinkat(fd, name.c_str(), 0) == 0) {
            ++counts.removed;
        } else {
            ++counts.skipped;
        }
    }
    closedir(d);
}
#endif

}  // namespace

PurgeCounts purge_folder_contents(const QString& dir) {
    PurgeCounts counts;
#ifdef _WIN32
    const QFileInfo root(dir);
    // exists() follows links, so a link without a target needs the second test to reach the
    // refusal below.
    if (!root.exists() && !root.isSymLink()) return counts;
    if (root.isSymLink() || !root.isDir())
        throw std::runtime_error(dir.toStdString() + " is not a folder of its own");
    const QDir folder(dir);
    const auto entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        bool ok = false;
        // A link to a folder may have to be removed as a folder on Windows, hence rmdir after a
        // failed remove.
        if (e.isDir() && !e.isSymLink())
            ok = QDir(e.absoluteFilePath()).removeRecursively();
        else
            ok = QFile::remove(e.absoluteFilePath()) || QDir().rmdir(e.absoluteFilePath());
        ok ? ++counts.removed : ++counts.skipped;
    }
    return counts;
#else
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        // A missing folder is already empty, so both counts stay zero.
        if (errno == ENOENT) return counts;
        throw std::runtime_error("cannot inspect " + dir.toStdString() + ": " + std::strerror(errno));
    }
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + dir.toStdString() +
                                 " as a folder: " + std::strerror(errno));
    // purge_fd takes over the descriptor and closes it, so it must not be closed here.
    purge_fd(fd, counts);
    return counts;
#endif
}

}  // namespace brelvik
