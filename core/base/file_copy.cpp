#include "core/base/file_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace brelvik {

void copy_file_keeping_times(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + from.toStdString() + ": " + in.errorString().toStdString());
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        throw std::runtime_error("cannot create folder for " + to.toStdString());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + to.toStdString() + ": " + out.errorString().toStdString());
    QByteArray chunk;
    while (!(chunk = in.read(4 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            throw std::runtime_error("cannot write " + to.toStdString() + ": " +
                                     out.errorString().toStdString());
    }
    if (in.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + from.toStdString() + ": " + in.errorString().toStdString());
    if (!out.commit())
        throw std::runtime_error("cannot write " + to.toStdString() + ": " + out.errorString().toStdString());

    const QFileInfo src(from);
    QFile copy(to);
    if (!copy.open(QIODevice::ReadWrite) ||
        !copy.setFileTime(src.fileTime(QFileDevice::FileModificationTime),
                          QFileDevice::FileModificationTime) ||
        !copy.setFileTime(src.fileTime(QFileDevice::FileAccessTime), QFileDevice::FileAccessTime))
        throw std::runtime_error("cannot set the times of " + to.toStdString());
}

}  // namespace brelvik
