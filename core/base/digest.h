#pragma once
#include <QByteArrayView>
#include <QString>

namespace brelvik {

// The MD5 of the bytes (a std::string, QByteArray or text literal) as 32 lower-case hex digits:
// the stable part of work-file names.
QString md5_hex(QByteArrayView bytes);

}  // namespace brelvik
