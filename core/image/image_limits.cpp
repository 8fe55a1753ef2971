#include "core/image/image_limits.h"

#include <QImageReader>

#include <mutex>

namespace brelvik {

int export_allocation_limit_mb() {
    // Room for a 16-bit RGBA decode (8 bytes a pixel) of the largest accepted render.
    return static_cast<int>((IMAGE_PIXEL_LIMIT * 8 >> 20) + 1);
}

void raise_image_allocation_limit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() != 0 &&
            QImageReader::allocationLimit() < export_allocation_limit_mb())
            QImageReader::setAllocationLimit(export_allocation_limit_mb());
    });
}

}  // namespace brelvik
