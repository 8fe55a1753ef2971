#pragma once
// OpenEXR pictures as environment maps, through the OpenEXR library.
#include "core/image/float_image.h"

#include <QString>

#include <string_view>

namespace brelvik {

// Whether the bytes begin with the OpenEXR signature.
bool has_exr_signature(std::string_view first_bytes);
bool is_exr_file(const QString& path);

// The picture's data window as linear floats, bottom row first: grey pictures give three equal
// channels, alpha is dropped, negative values become 0. The size is checked against the limits
// before the pixels are read. Throws std::runtime_error (ImageSizeError for a refused size) with
// the library's text.
FloatImage read_exr_image(const QString& path, const ImageSizeLimits& limits = {});

}  // namespace brelvik
