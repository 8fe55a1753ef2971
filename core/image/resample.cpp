/*
 * Resizes a float image with a Lanczos filter while holding a sliding window of source rows
 * instead of the whole picture. The filter asks for a range of rows through need_rows, which drops
 * the rows before the range and reads the missing ones, and then sums weighted rows through
 * add_row.
 */
#include "resample.h"

#include "core/image/image_limits.h"
#include "lanczos_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace brelvik {
namespace {

void resample_streamed(const Img& src, int ow, int oh, const RowSink& sink) {
    const int sw = src.width(), sh = src.height(), bands = src.bands();
    const size_t row_len = static_cast<size_t>(sw) * bands;
    VipsRegion* region = vips_region_new(src.get());
    if (!region) vips_fail("preparing image region");
    struct RegionGuard {
        VipsRegion* r;
        ~RegionGuard() { g_object_unref(r); }
    } guard{region};

    std::vector<float> window;  // source rows [w0, w1)
    int w0 = 0, w1 = 0;
    FilterSource s;
    s.width = s.canvas_w = sw;
    s.height = s.canvas_h = sh;
    s.bands = bands;
    // Ranges must move forward, since dropped rows are not read again. With [0, 6) held and [4,
    // 10) needed, 4 rows go and rows 6 to 9 are read.
    s.need_rows = [&](int need0, int need1) {
        if (need0 > w0) {
            const int drop = std::min(need0, w1) - w0;
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(drop * row_len));
            w0 += drop;
            if (w0 == w1) w0 = w1 = need0;  // nothing kept: read on from the first row needed
        }
        if (need1 > w1) {
            VipsRect r{0, w1, sw, need1 - w1};
            if (vips_region_prepare(region, &r)) vips_fail("computing image");
            // Growing the vector keeps the rows already held at its start, so the new ones are
            // copied in behind them.
            window.resize(static_cast<size_t>(need1 - w0) * row_len);
            for (int y = w1; y < need1; ++y)
                std::memcpy(window.data() + static_cast<size_t>(y - w0) * row_len,
                            VIPS_REGION_ADDR(region, 0, y), row_len * sizeof(float));
            w1 = need1;
        }
    };
    s.add_row = [&](float* column, int sy, float weight) {
        // sy must lie in [w0, w1); the index is not checked.
        const float* row = window.data() + static_cast<size_t>(sy - w0) * row_len;
        for (size_t i = 0; i < row_len; ++i) column[i] += weight * row[i];
    };
    lanczos_resample(s, ow, oh, sink);
}

}  // namespace

void resample(Img src, int width, int height, const RowSink& sink) {
    // The rows are read as floats further on, so another format is a mistake of the caller.
    if (src.get()->BandFmt != VIPS_FORMAT_FLOAT) throw std::logic_error("resampling needs a float image");
    if (width < 1 || height < 1) throw ImageError("cannot resize to an empty image");
    // At an unchanged size the rows pass straight through, without filtering.
    if (src.width() == width && src.height() == height)
        stream_rows(src, sink);
    else
        resample_streamed(src, width, height, sink);
}

}  // namespace brelvik
