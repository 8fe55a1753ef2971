#pragma once
// The rule by which a label or mask image becomes the staging view's texture, as plain pixels, and
// the seam through which the group previews hand their image to the view.
#include <QImage>
#include <QString>

namespace brelvik {

// Largest texture side the staging view uploads (also bounded by the driver's own limit).
inline constexpr int STAGING_TEXTURE_MAX_SIZE = 4096;
// What texels whose red, green and blue all lie below DARK_TEXEL_LIMIT show as.
inline constexpr int DARK_TEXEL_LIMIT = 5;
inline constexpr int DARK_TEXEL_GREY = 80;

// The image as the texture holds it: flipped top to bottom (the image's top row lands at v = 1),
// 8-bit RGBA without premultiplication, every dark texel opaque grey 80 (so black and
// transparent-black areas of masks read as mid-grey on the model), and scaled down, its aspect
// kept, when a side exceeds `max_size` (each texel the average of the image area it covers). The
// rows are converted on the worker threads.
QImage staging_texture_pixels(const QImage& image, int max_size = STAGING_TEXTURE_MAX_SIZE);

// Where a composed preview goes: the staging view, or a recorder in the tests. The image is the
// content of the file at `path`, handed over so that nothing reads that file back.
class StagingTextureSink {
public:
    virtual ~StagingTextureSink() = default;
    virtual void push_texture(const QString& path, const QImage& image) = 0;
};

}  // namespace brelvik
