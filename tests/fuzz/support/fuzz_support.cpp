/*
 * Builds one private environment per process and hands out paths inside it. Control runs from
 * write_input through scratch_dir to setup, so even a target that only writes an input has the
 * redirected environment first. The work sits in the initializer of a function-local static, so
 * later calls only return the stored path.
 */
#include "support/fuzz_support.h"

#include "core/base/parallel.h"
#include "core/image/image_limits.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace brelvik::fuzz {

QString setup() {
    static const QString root = [] {
        // In memory where there is a memory file system: every input writes files.
        const QFileInfo shm("/dev/shm");
        const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        static QTemporaryDir dir(base + "/brelvik-fuzz-XXXXXX");
        const QByteArray path = QFile::encodeName(dir.path());
        // The environment is in place before the application object below is built, because Qt
        // picks its platform plugin during construction.
        for (const char* name : {"APPDATA", "HOME", "XDG_CONFIG_HOME"}) ::setenv(name, path.constData(), 1);
        QDir().mkpath(dir.filePath("tmp"));
        QDir().mkpath(dir.filePath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime")).constData(), 1);
        ::setenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")).constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QGuiApplication keeps references to argc and argv, so both have to live as long as it
        // does.
        static int argc = 1;
        static char name[] = "brelvik-fuzz";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
        raise_image_allocation_limit();
        set_worker_threads(1);
        return dir.path();
    }();
    return root;
}

QString scratch_dir() {
    const QString dir = QDir(setup()).filePath("input");
    QDir().mkpath(dir);
    return dir;
}

QString write_input(const QString& name, const uint8_t* data, size_t size) {
    const QString path = QDir(scratch_dir()).filePath(name);
    QFile f(path);
    // A short write counts as failure too; the QFile destructor flushes and closes before the
    // caller uses the path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();  // the harness itself is broken
    return path;
}

}  // namespace brelvik::fuzz
