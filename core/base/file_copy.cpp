#include "core/base/file_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brelvik {
namespace {

[[noreturn]] void fail(const std::string& what, const QString& path, const QFileDevice& file) {
    throw std::runtime_error(what + " " + path.toStdString() + ": " + file.errorString().toStdString());
}

}  // namespace

void copy_file_keeping_times(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) fail("cannot read", from, in);
#ifndef _WIN32
    // The times as the source has them before this read, to the nanosecond.
    struct stat st {};
    if (::fstat(in.handle(), &st) != 0)
        throw std::runtime_error("cannot read the times of " + from.toStdString());
#endif
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        throw std::runtime_error("cannot create folder for " + to.toStdString());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) fail("cannot write", to, out);
    QByteArray chunk;
    while (!(chunk = in.read(4 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) fail("cannot write", to, out);
    }
    if (in.error() != QFileDevice::NoError) fail("cannot read", from, in);
    if (!out.flush()) fail("cannot write", to, out);

        // The times go on before the rename: the target never shows the bytes without them.
#ifdef _WIN32
    const QFileInfo src(from);
    const bool timed =
        out.setFileTime(src.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime) &&
        out.setFileTime(src.fileTime(QFileDevice::FileAccessTime), QFileDevice::FileAccessTime);
#else
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    const bool timed = ::futimens(out.handle(), times) == 0;
#endif
    if (!timed) throw std::runtime_error("cannot set the times of " + to.toStdString());
    if (!out.commit()) fail("cannot write", to, out);
}

}  // namespace brelvik
