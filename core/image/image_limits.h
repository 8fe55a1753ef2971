#pragma once
// The engine's image error and the size limits of export images.
#include <cstdint>
#include <stdexcept>

namespace brelvik {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Export renders may reach this many pixels; larger files are refused from their header.
inline constexpr std::int64_t IMAGE_PIXEL_LIMIT = 400'000'000;

// Qt refuses images over 256 MB by default. Raised once for the whole process; calling it again
// does nothing. The engine's image functions call it themselves.
void raise_image_allocation_limit();
// Allocation limit in megabytes that fits IMAGE_PIXEL_LIMIT pixels of any decoded PNG.
int export_allocation_limit_mb();

}  // namespace brelvik
