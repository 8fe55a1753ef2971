#pragma once
// Private to the image module: Lanczos-3 resampling of a lazy libvips float image, shrinking
// through libvips and enlarging through our own filter (lanczos_filter.h).
#include "vips_image.h"

namespace brelvik {

// The one shrink: libvips' Lanczos-3 reduces the width, then the height, wherever the target is
// smaller (in steps where the factor is beyond what the library takes in one). Any band format;
// the image stays lazy. Throws ImageError.
Img shrink_lanczos(Img src, int width, int height);

// Resamples to width x height: libvips reduces each axis that shrinks, then our own filter
// enlarges the axes that grow, reading the source rows in order a window at a time. Rows go to
// `sink` (possibly from several threads, each row once). Throws ImageError.
void resample(Img src, int width, int height, const RowSink& sink);

}  // namespace brelvik
