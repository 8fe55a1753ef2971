#include "core/base/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brelvik {

void write_file_atomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error("cannot create folder " + info.absolutePath().toStdString());
    QSaveFile file(path);
    // Unbuffered: a short write (a full disk, a file size limit) shows in write() itself. Buffered,
    // the last chunk is written by the flush inside commit(), whose failure commit() does not see,
    // and a cut file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const qint64 written = file.write(data);
    if (written != data.size()) {
        const std::string reason = file.error() != QFileDevice::NoError
                                       ? file.errorString().toStdString()
                                       : "only " + std::to_string(std::max<qint64>(written, 0)) + " of " +
                                             std::to_string(data.size()) + " bytes were written";
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + reason);
    }
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

}  // namespace brelvik
