// Any bytes as a Radiance picture: the reader never crashes and fails only with its own two errors;
// what it accepts has the size its resolution line gives, holds finite non-negative values that the
// half-float form keeps finite, and reads the same a second time.
#include "core/image/float_image.h"
#include "core/image/radiance_hdr.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "radiance_hdr fuzz check failed: %s\n", what);
    std::abort();
}

// Small enough for a sanitised process, large enough for every seed.
constexpr brelvik::ImageSizeLimits LIMITS{2048, 2048 * 1024};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brelvik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FloatImage img;
    try {
        img = decode_radiance_hdr(bytes, LIMITS);
    } catch (const RadianceFormatError&) {
        return 0;
    } catch (const ImageSizeError&) {
        return 0;
    }
    check(img.width > 0 && img.height > 0, "an accepted picture without pixels");
    check(img.width <= LIMITS.max_side && img.height <= LIMITS.max_side, "a side beyond the limit");
    check(img.pixels.size() == size_t(img.width) * size_t(img.height) * 3, "pixels and size disagree");
    for (const float v : img.pixels)
        check(std::isfinite(v) && v >= 0.0f, "a value that is not finite or negative");
    for (const uint16_t h : half_float_pixels(img))
        check((h & 0x7c00u) != 0x7c00u, "an infinity in the half floats");
    check(decode_radiance_hdr(bytes, LIMITS).pixels == img.pixels, "a second reading differs");
    return 0;
}
