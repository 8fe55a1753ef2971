#pragma once
#include <QString>

namespace brelvik {

// Copies `from` over `to` byte for byte and gives the copy the source's modification and access
// times. The target is replaced only once the copy is complete. Throws std::runtime_error.
void copy_file_keeping_times(const QString& from, const QString& to);

}  // namespace brelvik
