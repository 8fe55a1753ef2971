#pragma once
// Environment map files to a float image: Radiance pictures through our own reader, OpenEXR through
// its library, every other picture through Qt's image readers as 8-bit values.
#include "core/image/float_image.h"

#include <QString>

#include <optional>
#include <string>

namespace brelvik {

struct HdrLoadResult {
    std::optional<FloatImage> image;
    std::optional<std::string> error;  // the last reader's failure; no value with an image
};

// Picks the reader: ".hdr" (any case) goes to the Radiance reader ("HDR parser failed" when it
// gives nothing); a file with the OpenEXR signature to the OpenEXR reader, whose own text is the
// error when it fails; what is still unread to Qt's image readers, whose text replaces the
// previous error. 8-bit pictures give value / 255 without conversion from sRGB, sky up. A missing
// path gives "Invalid file: '<path>'".
HdrLoadResult _load_hdr(const QString& path, const ImageSizeLimits& limits = {});

// The path as the error texts quote it: in single quotes, backslashes doubled.
std::string quoted_path(const QString& path);

}  // namespace brelvik
