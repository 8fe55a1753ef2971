#include "core/base/file_copy.h"

#include "core/base/atomic_file.h"
#include "core/base/file_kind.h"

#include <QFile>
#include <QFileInfo>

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

void copy_file_keeping_times(const QString& from, const QString& to, TargetLink link) {
    // A device or a pipe could be read forever.
    if (const auto why = not_a_file_reason(from))
        throw std::runtime_error("cannot read " + from.toStdString() + ": " + *why);
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) fail("cannot read", from, in);
#ifndef _WIN32
    // The times as the source has them before this read, to the nanosecond.
    struct stat st {};
    if (::fstat(in.handle(), &st) != 0)
        throw std::runtime_error("cannot read the times of " + from.toStdString());
#endif
    AtomicFile out(to, link);
    QByteArray chunk;
    while (!(chunk = in.read(4 << 20)).isEmpty()) out.write(chunk);
    if (in.error() != QFileDevice::NoError) fail("cannot read", from, in);

        // The times go on before the rename: the target never shows the bytes without them.
#ifdef _WIN32
    const QFileInfo src(from);
    const bool timed = out.set_times(src.fileTime(QFileDevice::FileModificationTime),
                                     src.fileTime(QFileDevice::FileAccessTime));
#else
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    const bool timed = ::futimens(out.handle(), times) == 0;
#endif
    if (!timed) throw std::runtime_error("cannot set the times of " + to.toStdString());
    out.commit();
}

}  // namespace brelvik
