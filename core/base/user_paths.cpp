/*
 * Works out the per-user, temporary and resource folders from the environment, the executable's
 * place on disk and the source path compiled into the program. The resource lookup depends on the
 * run mode: a development run needs the source tree to be there and no program data beside the
 * executable. The user, configuration and temporary folders are the same in both modes. Results
 * are not cached, so a changed environment or a removed tree shows at the next call.
 */
#include "core/base/user_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace brelvik {

QString brelvik_user_dir() {
    const QString appdata = qEnvironmentVariable("APPDATA");
    const QString base = appdata.isEmpty() ? QDir::homePath() : appdata;
    return QDir(base).filePath("Brelvik");
}

QString source_tree_dir() {
#ifdef BRELVIK_SOURCE_DIR
    const QString dir = QStringLiteral(BRELVIK_SOURCE_DIR);
    // Both entries must exist, so a build folder that outlived its sources, or a half-deleted
    // tree, does not count as a source tree.
    if (QFileInfo::exists(dir + "/core") && QFileInfo::exists(dir + "/CMakeLists.txt")) return dir;
#endif
    return {};
}

bool program_data_beside_executable() {
    const QString exe = executable_dir();
    if (exe.isEmpty()) return false;
    for (const QString& root : {exe, QDir(exe).filePath("_internal")})
        for (const char* data : {"src/resources", "HOUDINI_ADDON", "BLENDER_ADDON", "C4D_ADDON"})
            if (QFileInfo(QDir(root).filePath(data)).isDir()) return true;
    return false;
}

bool is_development_run() {
    // Being set is enough, whatever the value: even an empty variable switches development mode
    // off.
    if (qEnvironmentVariableIsSet("BRELVIK_PACKAGED_RUN")) return false;
    // An installed copy uses its own data, even while the tree it was built from is still there.
    return !source_tree_dir().isEmpty() && !program_data_beside_executable();
}

QString executable_dir() {
#ifdef _WIN32
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    // A path that does not fit is cut and reported with n equal to the buffer size, so only a
    // smaller n is a whole path.
    if (n > 0 && n < std::size(buf)) return QFileInfo(QString::fromWCharArray(buf, int(n))).absolutePath();
#else
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
#endif
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return {};
}

QString resources_dir() {
    if (is_development_run()) return QDir(source_tree_dir()).filePath("resources");
    const QString exe = executable_dir();
    const QString internal = QDir(exe).filePath("_internal/src/resources");
    if (QFileInfo(internal).isDir()) return internal;
    return QDir(exe).filePath("src/resources");
}

QString private_temp_root() {
#ifdef _WIN32
    const QString root = QDir(QDir::tempPath()).filePath("Brelvik");
    QDir().mkpath(root);
    return root;
#else
    // A fixed name in the shared /tmp could be planted by another local user, so the root carries
    // the uid and is checked to be our own real directory before anything is put in it.
    const QString root = QDir(QDir::tempPath()).filePath(QString("brelvik-%1").arg(getuid()));
    const QByteArray native = QFile::encodeName(root);
    // EEXIST is the normal case after the first run; the checks below then decide whether the
    // existing entry may be used.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create temporary folder " + root.toStdString() + ": " +
                                 std::strerror(errno));
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the S_ISDIR test even when it points
    // to a folder of this user.
    if (lstat(native.constData(), &st) != 0)
        throw std::runtime_error("cannot inspect temporary folder " + root.toStdString());
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        throw std::runtime_error("temporary folder " + root.toStdString() +
                                 " is not a private folder of this user");
    // 0077 selects the group and other bits: mode 0755 leaves 0055 and is tightened to 0700, while
    // 0700 leaves 0 and needs no chmod.
    if ((st.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0)
        throw std::runtime_error("cannot make temporary folder " + root.toStdString() + " private");
    return root;
#endif
}

QString private_temp_dir(const QString& name) {
    const QString dir = QDir(private_temp_root()).filePath(name);
    QDir().mkpath(dir);
    return dir;
}

QString brelvik_config_dir() {
    const QString dir = QDir(brelvik_user_dir()).filePath("config");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace brelvik
