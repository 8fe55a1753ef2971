#pragma once
// QImages to PNG through our own encoder (png_writer.h), at the two speeds the engine uses.
#include "core/image/image_limits.h"
#include "core/image/png_writer.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace brelvik {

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
