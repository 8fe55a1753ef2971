#pragma once
// Copying one image into another, pixels replaced rather than blended.
#include "core/image/image_limits.h"

#include <QImage>

namespace brelvik {

// Copies `source` into `target` at (x, y), replacing pixels (alpha included), clipped to the
// target. The source is converted to the target's format first. Throws ImageError for a target
// of less than 8 bits a pixel.
void paste(QImage& target, const QImage& source, int x, int y);

}  // namespace brelvik
