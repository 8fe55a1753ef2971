#pragma once
// Private to the image module: our own separable Lanczos-3 filter, the one resizing of the program,
// in both directions. libvips enlarges with bicubic interpolation whatever kernel it is given, and
// measured on the export's images this filter also shrinks 1.3 to 2.5 times faster than libvips'
// reduction on the worker threads, with the same output within a level.
#include <functional>
#include <vector>

namespace brelvik {

// An image lying at (x, y) on a canvas_w x canvas_h canvas of zero pixels; only the image's own
// rows and columns are ever read.
struct FilterSource {
    int width = 0, height = 0, bands = 0;
    int x = 0, y = 0;
    int canvas_w = 0, canvas_h = 0;
    // Adds weight x row `sy` of the image (width x bands floats once converted) into `column`, in
    // column order. Called from several threads at once, for rows made ready by `need_rows`.
    std::function<void(float* column, int sy, float weight)> add_row;
    // For a source read in order: called on the calling thread before the rows [first, end) are
    // added, with `first` never decreasing. Without it every row is ready from the start.
    std::function<void(int first, int end)> need_rows;
};

// One output row, width x bands floats (premultiplied where the source was), possibly from several
// threads at once; each row once.
using FilteredRow = std::function<void(int row, const float* pixels)>;

// Resizes the canvas to width x height, either way along each axis. Each output row is computed the
// same way whatever the thread count: the source rows under its vertical taps summed into one float
// row, then each pixel the sum of its horizontal taps of that row; a shrink widens the taps with its
// factor. Throws std::logic_error for an empty canvas or target.
void lanczos_resample(const FilterSource& source, int width, int height, const FilteredRow& sink);

}  // namespace brelvik
