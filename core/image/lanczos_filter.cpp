/*
 * Resizes a zero-filled canvas holding one image by separable Lanczos-3 filtering, vertical pass
 * first. Weight tables for both axes are computed up front and only read afterwards, so the worker
 * threads share them without locking. Output rows go in chunks: the source is asked for the rows a
 * chunk needs, then tasks of eight rows each sum weighted source rows into a float row, filter
 * that horizontally and hand the result to the sink. Taps that fall outside the image are skipped,
 * since they would add zero.
 */
#include "lanczos_filter.h"

#include "core/base/parallel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>

namespace brelvik {
namespace {

// The product sinc(x) * sinc(x / 3), cut to zero from 3 outwards. Zero is handled apart because
// the formula would divide 0 by 0 there; its limit is 1.
double lanczos3(double x) {
    if (x == 0.0) return 1.0;
    if (x <= -3.0 || x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Centre-aligned Lanczos-3 weights for one axis; the support widens with the shrink factor, so a
// shrink averages every source pixel it covers.
struct Taps {
    // For each output pixel, the canvas index of its first tap and how many of its `span` weight
    // slots are in use.
    std::vector<int> first, count;
    std::vector<float> weights;  // `span` per output pixel
    int span = 0;
};

// Halving 8 pixels to 4 gives scale 2, support 6 and span 13. Output 0 is centred at 1.0, so its
// range of -4 to 7 is cut to 0 to 7 and it has 7 taps.
Taps lanczos_taps(int in, int out) {
    Taps t;
    const double scale = static_cast<double>(in) / out;
    const double fs = std::max(1.0, scale);
    const double support = 3.0 * fs;
    t.span = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(static_cast<size_t>(out));
    t.count.resize(static_cast<size_t>(out));
    t.weights.assign(static_cast<size_t>(out) * t.span, 0.0f);
    std::vector<double> w(static_cast<size_t>(t.span));
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * scale;
        const int lo = std::max(static_cast<int>(centre - support + 0.5), 0);
        const int hi = std::min(static_cast<int>(centre + support + 0.5), in);
        const int n = std::min(std::max(hi - lo, 1), t.span);
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += (w[static_cast<size_t>(i)] = lanczos3((i + lo - centre + 0.5) / fs));
        // Dividing by the sum makes the weights add up to one, so a flat area keeps its level even
        // where the canvas edge cuts taps off. With a zero sum the first tap takes all the weight.
        for (int i = 0; i < n; ++i)
            t.weights[static_cast<size_t>(o) * t.span + i] =
                static_cast<float>(sum ? w[static_cast<size_t>(i)] / sum : (i == 0));
        t.first[static_cast<size_t>(o)] = std::min(lo, in - 1);
        t.count[static_cast<size_t>(o)] = n;
    }
    return t;
}

// `c` may point before the row's start; only taps from k0 up to k1 are read. An empty range writes
// zeros.
template <int B>
inline void horizontal_taps(const float* wx, const float* c, int k0, int k1, float* acc) {
    float a[B] = {};
    for (int k = k0; k < k1; ++k)
        for (int b = 0; b < B; ++b) a[b] += wx[k] * c[k * B + b];
    for (int b = 0; b < B; ++b) acc[b] = a[b];
}

}  // namespace

void lanczos_resample(const FilterSource& s, int width, int height, const FilteredRow& sink) {
    if (width < 1 || height < 1 || s.canvas_w < 1 || s.canvas_h < 1)
        throw std::logic_error("the Lanczos filter needs a canvas and a target");
    if (s.bands < 1 || s.bands > 4) throw std::logic_error("the Lanczos filter takes one to four bands");
    const Taps tx = lanczos_taps(s.canvas_w, width), ty = lanczos_taps(s.canvas_h, height);
    const int bands = s.bands;
    // A source read in order is brought in a window of rows at a time, so it is never held whole;
    // the window of a strong shrink covers fewer output rows, so it holds about as many source rows.
    const double row_scale = std::max(1.0, static_cast<double>(s.canvas_h) / height);
    // Shrinking 4000 rows to 1000 gives a row scale of 4 and chunks of 64 output rows, about 256
    // source rows plus the filter's reach. Without `need_rows` one chunk covers everything.
    const int chunk = s.need_rows ? std::max(8, static_cast<int>(256 / row_scale)) : height;
    const int rows_per_task = 8;
    for (int c0 = 0; c0 < height; c0 += chunk) {
        const int c1 = std::min(height, c0 + chunk);
        if (s.need_rows) {
            // Subtracting `s.y` turns canvas rows into image rows. Neighbouring windows can
            // overlap, and a chunk that misses the image asks for an empty range.
            int first = INT_MAX, end = 0;
            for (int o = c0; o < c1; ++o) {
                first = std::min(first, ty.first[static_cast<size_t>(o)] - s.y);
                end =
                    std::max(end, ty.first[static_cast<size_t>(o)] + ty.count[static_cast<size_t>(o)] - s.y);
            }
            first = std::clamp(first, 0, s.height);
            s.need_rows(first, std::clamp(end, first, s.height));
        }
        parallel_for((c1 - c0 + rows_per_task - 1) / rows_per_task, [&](int task) {
            std::vector<float> column(static_cast<size_t>(s.width) * bands);
            std::vector<float> out(static_cast<size_t>(width) * bands);
            for (int o = c0 + task * rows_per_task, end = std::min(c1, o + rows_per_task); o < end; ++o) {
                std::fill(column.begin(), column.end(), 0.0f);
                bool any = false;
                const float* wy = &ty.weights[static_cast<size_t>(o) * ty.span];
                for (int k = 0; k < ty.count[static_cast<size_t>(o)]; ++k) {
                    const int sy = ty.first[static_cast<size_t>(o)] + k - s.y;
                    if (sy < 0 || sy >= s.height) continue;
                    any = true;
                    s.add_row(column.data(), sy, wy[k]);
                }
                // `out` may still hold the task's previous row, so it is cleared before it is
                // sent.
                if (!any) {
                    std::fill(out.begin(), out.end(), 0.0f);
                    sink(o, out.data());
                    continue;
                }
                for (int i = 0; i < width; ++i) {
                    const int first = tx.first[static_cast<size_t>(i)];
                    const float* wx = &tx.weights[static_cast<size_t>(i) * tx.span];
                    // Only the taps that fall on the image: the canvas around it is zero.
                    const int k0 = std::max(0, s.x - first);
                    const int k1 = std::min(tx.count[static_cast<size_t>(i)], s.x + s.width - first);
                    // Shifted so that tap k reads canvas column first + k. With the image at x =
                    // 10 and first = 7 the offset is -3 pixels and k0 is 3, so reading starts at
                    // column 0.
                    const float* c = column.data() + static_cast<std::ptrdiff_t>(first - s.x) * bands;
                    float* acc = out.data() + static_cast<size_t>(i) * bands;
                    // The band count becomes a template argument, giving the inner loops a fixed
                    // length; the check at the top leaves only four for the default.
                    switch (bands) {
                        case 1:
                            horizontal_taps<1>(wx, c, k0, k1, acc);
                            break;
                        case 2:
                            horizontal_taps<2>(wx, c, k0, k1, acc);
                            break;
                        case 3:
                            horizontal_taps<3>(wx, c, k0, k1, acc);
                            break;
                        default:
                            horizontal_taps<4>(wx, c, k0, k1, acc);
                            break;
                    }
                }
                sink(o, out.data());
            }
        });
    }
}

}  // namespace brelvik
