/*
 * Hashes the bytes in one call and writes the 16-byte result as hex text.
 */
#include "core/base/digest.h"

#include <QCryptographicHash>

namespace brelvik {

QString md5_hex(QByteArrayView bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

}  // namespace brelvik
