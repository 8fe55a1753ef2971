#pragma once
#include <QByteArray>
#include <QString>

namespace brelvik {

// Writes through a temporary file and a rename, so a failure leaves any old file whole.
// Creates the parent folder. Throws std::runtime_error naming the path and the reason.
void write_file_atomically(const QString& path, const QByteArray& data);

}  // namespace brelvik
