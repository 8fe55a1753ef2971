#pragma once
#include "core/base/atomic_file.h"

#include <QString>

namespace brelvik {

// Copies `from` over `to` byte for byte and gives the copy the source's modification and access
// times. The copy is written beside the target and renamed over it only once its bytes and times
// are complete, so a failure leaves the old target whole. A missing target folder is created.
// Throws std::runtime_error when the source cannot be read, the target cannot be written, or the
// times cannot be set. A link at `to` is replaced unless `link` says to follow it.
void copy_file_keeping_times(const QString& from, const QString& to, TargetLink link = TargetLink::Replace);

}  // namespace brelvik
