#pragma once
// The reader of Radiance RGBE pictures (".hdr"): the header, the resolution line, flat scanlines,
// the old run-length form of repeated pixels and the run-length encoded scanlines, to linear
// radiance.
#include "core/image/float_image.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brelvik {

// A file that is not a Radiance picture or whose data contradicts itself.
class RadianceFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes a whole file's bytes. Every file is read as RGBE scanlines from the top of the picture,
// whatever its FORMAT line and the signs of its resolution line say; the image comes back bottom
// row first. Data that ends at a scanline leaves the remaining rows black. Throws
// RadianceFormatError for a malformed file and ImageSizeError for a size the limits refuse (checked
// before anything is allocated).
FloatImage decode_radiance_hdr(std::string_view bytes, const ImageSizeLimits& limits = {});

// The reader as the material preview calls it: the file's image, or no value. A malformed file
// gives no value quietly; any other failure (an unreadable file, a refused size, no memory) also
// prints "[ShaderViewer] HDR parse: " and its text.
std::optional<FloatImage> _parse_radiance_hdr(const QString& path, const ImageSizeLimits& limits = {});

}  // namespace brelvik
