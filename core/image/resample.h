#pragma once
// Private to the image module: Lanczos-3 resampling of a lazy libvips float image (a file decoded a
// strip at a time) through our own filter (lanczos_filter.h).
#include "vips_image.h"

namespace brelvik {

// Resamples to width x height, reading the source rows in order a window at a time. Rows go to
// `sink` (possibly from several threads, each row once). Throws ImageError.
void resample(Img src, int width, int height, const RowSink& sink);

}  // namespace brelvik
