#pragma once
// An image file combined into a grey canvas the way written masks combine their files.
#include "core/image/grey_ops.h"

#include <QImage>
#include <QString>

namespace brelvik {

// Combines an image file with a Grayscale8 canvas: laid over black and reduced to grey (AlphaOver
// keeps the file's alpha for the blend), fitted into the canvas keeping its aspect ratio with
// Lanczos filtering, centred, then combined. The file is decoded in strips through libvips, so no
// full-size copy of it is held. Throws ImageError for unreadable or oversized files.
void combine_grey_file(QImage& canvas, const QString& path, GreyCombine mode);

}  // namespace brelvik
