#pragma once
// A floating-point RGB image as the environment maps hold it, the size limits every reader of one
// checks before it allocates, and the half-float form a texture is filled from.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvik {

// Height x width x 3 floats (red, green, blue); row 0 is the bottom of the picture.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    float* row(int y) { return pixels.data() + size_t(y) * size_t(width) * 3; }
    const float* row(int y) const { return pixels.data() + size_t(y) * size_t(width) * 3; }
    const float* at(int x, int y) const { return row(y) + size_t(x) * 3; }
    size_t value_count() const { return pixels.size(); }
};

// What a map may measure. The side is the graphics driver's largest texture when the viewer knows
// it; the pixel count keeps a hostile header from asking for gigabytes.
struct ImageSizeLimits {
    int max_side = 16384;
    std::int64_t max_pixels = std::int64_t{16384} * 8192;
};

class ImageSizeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ImageSizeError for a zero side, a side above the limit or too many pixels.
void check_image_size(std::int64_t width, std::int64_t height, const ImageSizeLimits& limits);

// The largest finite half-float.
inline constexpr float HALF_FLOAT_MAX = 65504.0f;

// The image as IEEE half-floats, rounded to nearest even. Values above HALF_FLOAT_MAX (infinity
// included) become HALF_FLOAT_MAX and NaN becomes 0, so that no infinity reaches the texture and
// spreads through its mipmaps; negative values keep their sign.
std::vector<std::uint16_t> half_float_pixels(const FloatImage& image);
std::uint16_t float_to_half(float v);
float half_to_float(std::uint16_t h);

// Mean of all values of all channels (0 for an empty image).
double mean_value(const FloatImage& image);

}  // namespace brelvik
