#pragma once
// Pixel work shared by the texture and mask exporters: Lanczos resizing and PNG writing through
// libvips on the QImage's own memory, BT.601 grey, and the grey combining loops of written masks.
#include "core/image/png_writer.h"

#include <QByteArray>
#include <QImage>
#include <QString>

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

// Lanczos resampling (a = 3) to width x height. Colour with alpha is premultiplied around the
// filter, so transparent pixels lend no colour to their neighbours. The result has the input's
// format. Throws ImageError.
QImage resize_lanczos(const QImage& image, int width, int height);

// Resizes the image as if it lay at (x, y) on a canvas_w x canvas_h canvas of zero pixels
// (black, or transparent with alpha), without building that canvas.
QImage resize_placed_lanczos(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                             int height);

// An opaque image laid at (x, y) on a transparent canvas and resized with it: the result has
// alpha, transparent where only the canvas was, and lends no black to the image's edges.
QImage resize_placed_on_transparent(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                                    int height);

// BT.601 luma (0.299 R + 0.587 G + 0.114 B, in 16-bit fixed point) of the image laid over opaque
// black, as Grayscale8. A Grayscale8 input is returned as it is.
QImage luma_grey(const QImage& image);
inline int luma601(int r, int g, int b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }

// Grey combining on Grayscale8 canvases; `layer` lies at (x, y) and is clipped to the canvas.
void grey_max(QImage& canvas, const QImage& layer, int x = 0, int y = 0);
// a x b / 255; canvas pixels outside the layer count as multiplied by black.
void grey_multiply(QImage& canvas, const QImage& layer, int x = 0, int y = 0);
// The layer's BT.601 grey over the canvas through the layer's alpha.
void grey_alpha_over(QImage& canvas, const QImage& layer, int x = 0, int y = 0);

// Copies `source` into `target` at (x, y), replacing pixels (alpha included), clipped to the
// target. The source is converted to the target's format first.
void paste(QImage& target, const QImage& source, int x, int y);

enum class GreyCombine { Maximum, Multiply, AlphaOver };

// Combines an image file with a Grayscale8 canvas the way written masks do: laid over black and
// reduced to grey (AlphaOver keeps the file's alpha for the blend), fitted into the canvas keeping
// its aspect ratio with Lanczos filtering, centred, then combined. The file is decoded in strips,
// so no full-size copy of it is held. Throws ImageError for unreadable or oversized files.
void combine_grey_file(QImage& canvas, const QString& path, GreyCombine mode);

// Archive: for files the user keeps (scene textures, written masks); the zlib level and filter
// were chosen by measurement (bench/png_write_bench) for at least 40 megapixels a second a core.
// Fast: zlib level 1 without row filters (faster and smaller than with them on renders), for
// work files and previews.
enum class PngSpeed { Archive, Fast };

inline constexpr int ARCHIVE_PNG_LEVEL = 6;
inline constexpr PngFilter ARCHIVE_PNG_FILTER = PngFilter::None;
PngOptions png_options(PngSpeed speed);

// Grey images are written as grey PNG, images with alpha as RGBA, others as RGB; the rows are
// compressed in strips on the worker threads.
QByteArray encode_png(const QImage& image, PngSpeed speed = PngSpeed::Archive);
// Written atomically: a failed write leaves any old file whole. Throws ImageError.
void write_png(const QImage& image, const QString& path, PngSpeed speed = PngSpeed::Archive);

}  // namespace brelvik
