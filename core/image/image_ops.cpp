/*
 * Resizes, combines and encodes 8-bit QImages. In-memory resizing goes through resize_from, which
 * reads QImage memory directly with tap tables from lanczos_taps. Files instead flow from
 * combine_grey_file through lazy libvips pipelines, held by Img and built by run, to resample or
 * straight to a row callback that writes the canvas; ensure_vips has to come before any of that.
 * The grey functions share luma_grey for conversion and overlap for clipping. PNG output takes its
 * layout from working_form and hands rows to the encoder one at a time.
 */
#include "core/image/image_ops.h"

#include "core/base/atomic_file.h"
#include "core/base/parallel.h"
#include "core/image/png_writer.h"

#include <QFile>
#include <QImageReader>

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

namespace brelvik {

namespace {

// Starts libvips once for the process. When the start throws, call_once leaves its flag unset, so
// the next call tries again. The thread count is compared on each call, outside the once block, so
// a later change of worker_threads() still reaches the library.
void ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("brelvik")) throw ImageError("the image library failed to start");
        // Wrapped QImage memory must never come back from the operation cache under a reused address.
        vips_cache_set_max(0);
    });
    // The library's own threads follow the engine's thread count.
    if (vips_concurrency_get() != worker_threads()) vips_concurrency_set(worker_threads());
}

// Turns libvips's error text into an ImageError. The buffer gathers messages until it is cleared,
// so without the clearing a later failure would repeat this one's text.
[[noreturn]] void vips_fail(const char* what) {
    std::string msg = what;
    const char* detail = vips_error_buffer();
    if (detail && *detail) msg += std::string(": ") + detail;
    // Cleared only after the text has been copied, because detail points into that same buffer.
    vips_error_clear();
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    throw ImageError(msg);
}

// Owns one reference to a VipsImage and drops it on destruction. It moves but does not copy, so
// each reference is given back once. The size accessors dereference the pointer and need an image
// to be held.
class Img {
public:
    Img() = default;
    explicit Img(VipsImage* p) : p_(p) {}
    Img(Img&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // The old image is released before the new one is taken over. That still works for f = run(...
    // f.get() ...): run has finished by then, and a libvips output keeps its own hold on its
    // inputs.
    Img& operator=(Img&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Img(const Img&) = delete;
    Img& operator=(const Img&) = delete;
    ~Img() { reset(); }
    void reset() {
        if (p_) g_object_unref(p_);
        p_ = nullptr;
    }
    VipsImage* get() const { return p_; }
    int width() const { return p_->Xsize; }
    int height() const { return p_->Ysize; }
    int bands() const { return p_->Bands; }

private:
    VipsImage* p_ = nullptr;
};

// Wraps one libvips operation: op gets the address for its output and returns non-zero on failure,
// which becomes an ImageError starting with `what`. The operation is mostly only set up here; its
// pixels are computed when rows are pulled, so decoding errors can surface later, in stream_any or
// resample_own.
template <typename F>
Img run(const char* what, F&& op) {
    VipsImage* out = nullptr;
    if (op(&out) != 0 || !out) vips_fail(what);
    return Img(out);
}

// Changes the number type but not the range: bytes stay 0 to 255 and 16-bit values 0 to 65535, so
// a caller scales the latter itself.
Img to_float(const Img& in) {
    return run("converting to float",
               [&](VipsImage** o) { return vips_cast(in.get(), o, VIPS_FORMAT_FLOAT, nullptr); });
}

using RowSink = std::function<void(int y, const float* row)>;
using ByteRowSink = std::function<void(int y, const std::uint8_t* row)>;

// Passed through libvips as a plain pointer, it brings the sink to the callback and carries an
// exception back. It lives on stream_any's stack, which is long enough because vips_sink_disc
// returns only when the work is over.
struct SinkContext {
    const std::function<void(int, const void*)>* sink;
    std::exception_ptr error;
};

// Called by libvips with finished strips from top to bottom. A C++ exception must not unwind
// through the library's C frames, so it is stored here and -1 tells libvips to stop.
int sink_rows(VipsRegion* region, VipsRect* area, void* a) {
    auto* ctx = static_cast<SinkContext*>(a);
    try {
        for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y)
            (*ctx->sink)(y, VIPS_REGION_ADDR(region, area->left, y));
    } catch (...) {
        ctx->error = std::current_exception();
        return -1;
    }
    return 0;
}

// Pulls the whole image through the pipeline, one row at a time to the sink.
void stream_any(const Img& img, const std::function<void(int, const void*)>& sink) {
    SinkContext ctx{&sink, nullptr};
    const int rc = vips_sink_disc(img.get(), sink_rows, &ctx);
    // Looked at before rc, because a stopped sink makes rc non-zero too. The caller then gets the
    // sink's own exception instead of a general libvips message.
    if (ctx.error) {
        vips_error_clear();
        std::rethrow_exception(ctx.error);
    }
    if (rc) vips_fail("computing image");
}

// The cast is unchecked: the image must hold floats, as it does after to_float. The row has width
// x bands values, with the bands of a pixel side by side.
void stream_rows(const Img& img, const RowSink& sink) {
    stream_any(img, [&](int y, const void* row) { sink(y, static_cast<const float*>(row)); });
}

// The counterpart for 8-bit images; any other band format would be misread.
void stream_byte_rows(const Img& img, const ByteRowSink& sink) {
    stream_any(img, [&](int y, const void* row) { sink(y, static_cast<const std::uint8_t*>(row)); });
}

// The Lanczos-3 kernel, sinc(x) times sinc(x / 3), zero from 3 outwards. x = 0 is handled apart
// because the formula would give 0 / 0. It goes negative between 1 and 2, about -0.135 at 1.5,
// which is why filtered values can leave 0 to 255 and to_byte has to clamp.
double lanczos3(double x) {
    if (x == 0.0) return 1.0;
    if (x <= -3.0 || x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Centre-aligned Lanczos weights for one axis; the support widens with the shrink factor.
struct Taps {
    std::vector<int> first, count;
    std::vector<float> weights;  // `span` per output pixel
    int span = 0;
};

// Lists, for each output pixel, the input pixels it draws on and their weights. Shrinking 4 to 2
// gives scale 2, support 6 and span 13; output 0 has its centre at 1, so its range runs from -4 to
// 7 and is cut to the inputs 0 to 3. When enlarging, fs stays 1 and the kernel keeps its natural
// width.
Taps lanczos_taps(int in, int out) {
    Taps t;
    const double scale = static_cast<double>(in) / out;
    const double fs = std::max(scale, 1.0);
    const double support = 3.0 * fs;
    t.span = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(static_cast<size_t>(out) * t.span, 0.0f);
    std::vector<double> w(t.span);
    for (int o = 0; o < out; ++o) {
        // Pixel centres lie at half positions, so both images share the same outer edges and the
        // result does not shift.
        const double centre = (o + 0.5) * scale;
        const int lo = std::max(static_cast<int>(centre - support + 0.5), 0);
        const int hi = std::min(static_cast<int>(centre + support + 0.5), in);
        const int n = std::min(std::max(hi - lo, 1), t.span);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += (w[i] = lanczos3((i + lo - centre + 0.5) / fs));
        // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value even
        // at a border where taps were cut off. A zero sum falls back to the first tap alone.
        for (int i = 0; i < n; ++i)
            t.weights[static_cast<size_t>(o) * t.span + i] = static_cast<float>(sum ? w[i] / sum : (i == 0));
        // Keeps the first index inside the input, so that the single tap guaranteed above has a
        // pixel to read.
        t.first[o] = std::min(lo, in - 1);
        t.count[o] = n;
    }
    return t;
}

int worker_count() { return worker_threads(); }

// Our own separable Lanczos, used where libvips cannot filter (it enlarges with bicubic
// interpolation whatever kernel it is given). Source rows are pulled from the lazy image in order,
// a window at a time, so the source is never held whole.
void resample_own(const Img& src, int ow, int oh, const RowSink& sink) {
    // Both tables are made up front: ty tells which source rows each block of output needs, tx is
    // used again for every row.
    const int sw = src.width(), sh = src.height(), bands = src.bands();
    const Taps tx = lanczos_taps(sw, ow), ty = lanczos_taps(sh, oh);
    const size_t row_len = static_cast<size_t>(sw) * bands;
    VipsRegion* region = vips_region_new(src.get());
    if (!region) vips_fail("preparing image region");
    // Declared right after the region is made, so that the region is released on each way out,
    // exceptions included.
    struct RegionGuard {
        VipsRegion* r;
        ~RegionGuard() { g_object_unref(r); }
    } guard{region};

    std::vector<float> window;  // source rows [w0, w1)
    int w0 = 0, w1 = 0;
    // Output rows are handled in blocks of 256. A block's source rows are loaded first by this
    // thread alone, then filtered in parallel, so the region is never touched by two threads.
    const int chunk = 256;
    const int workers = worker_count();
    for (int c0 = 0; c0 < oh; c0 += chunk) {
        const int c1 = std::min(oh, c0 + chunk);
        // Finds the source rows [need0, need1) that the whole block draws on, from the smallest
        // first tap to the largest end.
        int need0 = ty.first[c0], need1 = 0;
        for (int o = c0; o < c1; ++o) {
            need0 = std::min(need0, ty.first[o]);
            need1 = std::max(need1, ty.first[o] + ty.count[o]);
        }
        need1 = std::min(need1, sh);
        // Rows above need0 are not used again, as later output rows only look further down. With a
        // window of [0, 100) and need0 = 150, all 100 rows are dropped and both ends move to 150;
        // with need0 = 90, the rows 90 to 99 stay for reuse.
        if (need0 > w0) {
            const int drop = std::min(need0, w1) - w0;
            window.erase(window.begin(), window.begin() + static_cast<ptrdiff_t>(drop * row_len));
            w0 += drop;
            if (w0 == w1) w0 = w1 = need0;  // nothing kept: read on from the first row needed
        }
        if (need1 > w1) {
            // Only the rows not yet held are computed. They are copied out because the region's
            // buffer is reused by the next prepare, and row by row because the region's line
            // spacing can differ from row_len.
            VipsRect r{0, w1, sw, need1 - w1};
            if (vips_region_prepare(region, &r)) vips_fail("computing image");
            window.resize(static_cast<size_t>(need1 - w0) * row_len);
            for (int y = w1; y < need1; ++y)
                std::memcpy(window.data() + static_cast<size_t>(y - w0) * row_len,
                            VIPS_REGION_ADDR(region, 0, y), row_len * sizeof(float));
            w1 = need1;
        }

        // The sink may throw on any worker, and an exception leaving a std::thread would end the
        // process. The first one is kept under the lock and rethrown after the join.
        std::exception_ptr error;
        std::mutex error_lock;
        auto work = [&](int part) {
            std::vector<float> column(row_len), out(static_cast<size_t>(ow) * bands);
            // Rows are dealt out in turn: with 4 workers, part 1 of the first block takes rows 1,
            // 5, 9 and so on. The window is only read here, and each worker has its own buffers,
            // so filtering needs no lock; the sink must cope with calls from several threads.
            for (int o = c0 + part; o < c1; o += workers) {
                std::fill(column.begin(), column.end(), 0.0f);
                const float* wy = &ty.weights[static_cast<size_t>(o) * ty.span];
                for (int k = 0; k < ty.count[o]; ++k) {
                    // ty counts source rows from the top of the image, the window from w0, hence
                    // the subtraction.
                    const float* srow = window.data() + static_cast<size_t>(ty.first[o] + k - w0) * row_len;
                    const float wk = wy[k];
                    for (size_t i = 0; i < row_len; ++i) column[i] += wk * srow[i];
                }
                // The vertical pass has reduced the taps to one row of source width; this pass
                // reduces it to output width, band by band.
                for (int x = 0; x < ow; ++x) {
                    const float* wx = &tx.weights[static_cast<size_t>(x) * tx.span];
                    const float* s = column.data() + static_cast<size_t>(tx.first[x]) * bands;
                    for (int b = 0; b < bands; ++b) {
                        float acc = 0;
                        for (int k = 0; k < tx.count[x]; ++k) acc += wx[k] * s[k * bands + b];
                        out[static_cast<size_t>(x) * bands + b] = acc;
                    }
                }
                try {
                    sink(o, out.data());
                } catch (...) {
                    std::lock_guard lock(error_lock);
                    if (!error) error = std::current_exception();
                    // This worker gives up its remaining rows; the others finish theirs unless
                    // their own sink call throws.
                    return;
                }
            }
        };
        std::vector<std::thread> threads;
        // The calling thread does part 0 itself, so one thread fewer is started. All must be
        // joined before the next block, which moves the window's memory.
        for (int p = 1; p < workers; ++p) threads.emplace_back(work, p);
        work(0);
        for (auto& t : threads) t.join();
        if (error) std::rethrow_exception(error);
    }
}

// Lanczos-3 from a float image to ow x oh, rows handed to `sink` (possibly from several threads,
// each row once). libvips shrinks; our own filter enlarges.
void resample(Img src, int ow, int oh, const RowSink& sink) {
    if (ow < 1 || oh < 1) throw ImageError("cannot resize to an empty image");
    // The width goes first, so the vertical step has fewer pixels to work on. Reassigning src
    // drops the earlier stage's reference, while the new image keeps what it needs alive.
    if (ow < src.width()) {
        const double shrink = static_cast<double>(src.width()) / ow;
        VipsImage* out = nullptr;
        // The library's own rounding decides its output width, so the result counts only when it
        // is exactly ow. Otherwise it is released and resample_own does this axis.
        if (vips_reduceh(src.get(), &out, shrink, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0 && out &&
            out->Xsize == ow)
            src = Img(out);
        else {
            if (out) g_object_unref(out);
            vips_error_clear();  // extreme factors: our own filter widens its support instead
        }
    }
    if (oh < src.height()) {
        const double shrink = static_cast<double>(src.height()) / oh;
        VipsImage* out = nullptr;
        if (vips_reducev(src.get(), &out, shrink, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0 && out &&
            out->Ysize == oh)
            src = Img(out);
        else {
            if (out) g_object_unref(out);
            vips_error_clear();
        }
    }
    // One axis can be shrunk here and the other still need enlarging: 400 x 100 to 200 x 300 is
    // halved in width by libvips and tripled in height by resample_own. For the finished axis its
    // scale is 1, where the kernel is 1 at the centre and practically 0 at whole steps, so that
    // axis passes through unchanged.
    if (src.width() == ow && src.height() == oh)
        stream_rows(src, sink);
    else
        resample_own(src, ow, oh, sink);
}

// Rounds halves upwards and clamps: 127.5 gives 128, -3 gives 0 and 260 gives 255. The clamp has
// to come before the cast, because converting an out-of-range float to a byte is undefined.
inline std::uint8_t to_byte(float v) {
    const float r = std::floor(v + 0.5f);
    return static_cast<std::uint8_t>(r <= 0.0f ? 0 : r >= 255.0f ? 255 : r);
}

// Decides how many bands are filtered or encoded: one, three or four.
enum class Layout { Grey, Opaque, Alpha };

// The working form of an image for the image library, and the layout it has there.
QImage working_form(const QImage& image, Layout& layout) {
    if (image.format() == QImage::Format_Grayscale8) {
        layout = Layout::Grey;
        return image;
    }
    // RGBA8888 holds straight alpha in a fixed byte order, so premultiplied inputs are divided
    // back here and the loops that use it do their own premultiplying.
    if (image.hasAlphaChannel()) {
        layout = Layout::Alpha;
        return image.format() == QImage::Format_RGBA8888 ? image
                                                         : image.convertToFormat(QImage::Format_RGBA8888);
    }
    layout = Layout::Opaque;
    // RGB888 (as renders come) is read as it is, three bytes a pixel; anything else as RGBX.
    if (image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGBX8888) return image;
    return image.convertToFormat(QImage::Format_RGBX8888);
}

// Sums the taps k0 to k1 - 1 for one output pixel. The band count is a template argument so that
// the inner loop has a fixed length. With k0 >= k1 nothing is read and the result is zero.
template <int B>
inline void horizontal_taps(const float* wx, const float* c, int k0, int k1, float* acc) {
    float a[B] = {};
    for (int k = k0; k < k1; ++k)
        for (int b = 0; b < B; ++b) a[b] += wx[k] * c[k * B + b];
    for (int b = 0; b < B; ++b) acc[b] = a[b];
}

// Lanczos-3 straight from the image's memory, as if it lay at (x, y) on a canvas_w x canvas_h canvas
// of zero pixels; only the pixels of the image itself are ever read. For every output row the
// source rows under its vertical taps are summed into one float row (premultiplied when the image
// has alpha), then each output pixel sums its horizontal taps of that row. Output rows are shared
// out among the worker threads; each is computed the same way whatever the thread count.
QImage resize_from(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width, int height,
                   bool placed, bool transparent_surround = false) {
    raise_image_allocation_limit();
    if (image.isNull() || width < 1 || height < 1) throw ImageError("cannot resize an empty image");
    Layout source_layout;
    const QImage src = working_form(image, source_layout);
    const int sw = src.width(), sh = src.height();
    // Without a placement the image is its own canvas, so the tap tables cover it exactly and none
    // of the clipping below takes effect.
    if (!placed) {
        canvas_w = sw;
        canvas_h = sh;
        x = y = 0;
    }
    // 1 for grey, 3 for RGB888 and 4 for the other two forms; the opaque loops step by this and so
    // read RGB888 and RGBX alike.
    const int step = src.depth() / 8;  // bytes a pixel in the source
    // An opaque image on a transparent canvas is filtered as an image with alpha, all of it opaque.
    const bool opaque_in_transparent = transparent_surround && source_layout == Layout::Opaque;
    const Layout layout = opaque_in_transparent ? Layout::Alpha : source_layout;
    const int bands = layout == Layout::Grey ? 1 : layout == Layout::Opaque ? 3 : 4;
    // Built for the whole canvas and not just the image, so the placed image lands at the same
    // sub-pixel position as if the canvas had really been drawn and then resized.
    const Taps tx = lanczos_taps(canvas_w, width), ty = lanczos_taps(canvas_h, height);

    QImage out(width, height,
               layout == Layout::Grey     ? QImage::Format_Grayscale8
               : layout == Layout::Opaque ? QImage::Format_RGBX8888
                                          : QImage::Format_RGBA8888);
    if (out.isNull()) throw ImageError("not enough memory for a resized image");
    const int rows_per_task = 8;
    // Rounded up so that a part block counts: 20 rows make 3 tasks, the last with rows 16 to 19.
    // Tasks write separate output rows and share only data they read.
    parallel_for((height + rows_per_task - 1) / rows_per_task, [&](int task) {
        std::vector<float> column(static_cast<size_t>(sw) * bands);
        for (int o = task * rows_per_task, end = std::min(height, o + rows_per_task); o < end; ++o) {
            std::fill(column.begin(), column.end(), 0.0f);
            bool any = false;
            const float* wy = &ty.weights[static_cast<size_t>(o) * ty.span];
            for (int k = 0; k < ty.count[o]; ++k) {
                const int sy = ty.first[o] + k - y;
                // A tap beside the image would add zero, so it is skipped. Its weight is not
                // shared out among the others, which is what makes the image fade into the empty
                // canvas at its edges.
                if (sy < 0 || sy >= sh) continue;
                any = true;
                const float wk = wy[k];
                const uchar* __restrict row = src.constScanLine(sy);
                float* __restrict c = column.data();
                if (layout == Layout::Grey) {
                    for (int i = 0; i < sw; ++i) c[i] += wk * row[i];
                } else if (layout == Layout::Opaque) {
                    for (int i = 0; i < sw; ++i, c += 3, row += step) {
                        c[0] += wk * row[0];
                        c[1] += wk * row[1];
                        c[2] += wk * row[2];
                    }
                } else if (opaque_in_transparent) {
                    // The source has no alpha to read, so 255 stands in for it. Colour and alpha
                    // get the same weights, and where the kernel hangs over the edge both drop
                    // together.
                    for (int i = 0; i < sw; ++i, c += 4, row += step) {
                        c[0] += wk * row[0];
                        c[1] += wk * row[1];
                        c[2] += wk * row[2];
                        c[3] += wk * 255.0f;
                    }
                } else {
                    for (int i = 0; i < sw; ++i, c += 4, row += step) {
                        // Colour is weighted by its alpha before it is summed, so the hidden
                        // colour of transparent pixels cannot bleed into visible neighbours. Red
                        // 200 at alpha 128 adds about 100 times the tap's weight.
                        const float wa = wk * row[3] * (1.0f / 255.0f);
                        c[0] += wa * row[0];
                        c[1] += wa * row[1];
                        c[2] += wa * row[2];
                        c[3] += wk * row[3];
                    }
                }
            }
            uchar* d = out.scanLine(o);
            // No tap met the image, so the row is empty canvas: black and opaque for an opaque
            // layout, otherwise all zero.
            if (!any) {
                std::memset(d, 0, static_cast<size_t>(out.bytesPerLine()));
                if (layout == Layout::Opaque)
                    for (int i = 0; i < width; ++i) d[4 * i + 3] = 255;
                continue;
            }
            for (int i = 0; i < width; ++i) {
                float acc[4] = {0, 0, 0, 0};
                const float* wx = &tx.weights[static_cast<size_t>(i) * tx.span];
                // Only the taps that fall on the image: the canvas around it is zero.
                const int k0 = std::max(0, x - tx.first[i]);
                // With x = 10, sw = 5, first = 7 and count = 6, k0 is 3 and k1 is min(6, 8) = 6,
                // so the taps 3 to 5 read the image's columns 0 to 2.
                const int k1 = std::min(tx.count[i], x + sw - tx.first[i]);
                // The offset is negative when the taps begin left of the image; adding k0 brings
                // it back to column 0 or beyond.
                const float* c = column.data() + static_cast<ptrdiff_t>(tx.first[i] - x) * bands;
                if (bands == 1)
                    horizontal_taps<1>(wx, c, k0, k1, acc);
                else if (bands == 3)
                    horizontal_taps<3>(wx, c, k0, k1, acc);
                else
                    horizontal_taps<4>(wx, c, k0, k1, acc);
                if (layout == Layout::Grey) {
                    d[i] = to_byte(acc[0]);
                } else if (layout == Layout::Opaque) {
                    d[4 * i] = to_byte(acc[0]);
                    d[4 * i + 1] = to_byte(acc[1]);
                    d[4 * i + 2] = to_byte(acc[2]);
                    d[4 * i + 3] = 255;
                } else {
                    uchar* p = d + 4 * i;
                    const std::uint8_t a = to_byte(acc[3]);
                    // Leaves out pixels whose alpha rounds to zero, or is negative through
                    // overshoot. From here on acc[3] is at least 0.5, so the division below stays
                    // bounded.
                    if (a == 0) {
                        p[0] = p[1] = p[2] = p[3] = 0;
                        continue;
                    }
                    // Undoes the premultiplying with the unrounded alpha, which loses less than
                    // the byte would: a sum of 100.4 at alpha 128 gives back 200.
                    const float inv = 255.0f / acc[3];
                    p[0] = to_byte(acc[0] * inv);
                    p[1] = to_byte(acc[1] * inv);
                    p[2] = to_byte(acc[2] * inv);
                    p[3] = a;
                }
            }
        }
    });
    // An opaque image on a transparent canvas comes back as RGBA8888, because its own format could
    // not hold the new alpha. In other cases the result returns to the format of the input.
    if (opaque_in_transparent || out.format() == image.format()) return out;
    return out.convertToFormat(image.format());
}

}  // namespace

// 400,000,000 pixels at 8 bytes make 3,200,000,000 bytes, or 3051 whole megabytes, and the 1
// covers the part cut off. The product exceeds 32 bits, so it relies on IMAGE_PIXEL_LIMIT being a
// 64-bit value.
int export_allocation_limit_mb() {
    // Room for a 16-bit RGBA decode (8 bytes a pixel) of the largest accepted render.
    return static_cast<int>((IMAGE_PIXEL_LIMIT * 8 >> 20) + 1);
}

void raise_image_allocation_limit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt takes 0 as no limit, so it is left alone, as is a limit that is already higher; the
        // value only goes up.
        if (QImageReader::allocationLimit() != 0 &&
            QImageReader::allocationLimit() < export_allocation_limit_mb())
            QImageReader::setAllocationLimit(export_allocation_limit_mb());
    });
}

// Resizes the image by itself; the zeros are placeholders that resize_from replaces with the
// image's own size.
QImage resize_lanczos(const QImage& image, int width, int height) {
    return resize_from(image, 0, 0, 0, 0, width, height, false);
}

// Gives the result of drawing the image on a black or transparent canvas and resizing that,
// without building the canvas. The canvas size is checked here because resize_from tests only the
// image and the output size.
QImage resize_placed_lanczos(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                             int height) {
    if (canvas_w < 1 || canvas_h < 1) throw ImageError("cannot resize an empty image");
    return resize_from(image, canvas_w, canvas_h, x, y, width, height, true);
}

// Differs from resize_placed_lanczos only for opaque colour images, which gain an alpha channel so
// that the area around them is transparent instead of black. Grey images stay grey.
QImage resize_placed_on_transparent(const QImage& image, int canvas_w, int canvas_h, int x, int y, int width,
                                    int height) {
    if (canvas_w < 1 || canvas_h < 1) throw ImageError("cannot resize an empty image");
    return resize_from(image, canvas_w, canvas_h, x, y, width, height, true, true);
}

// The loop reads premultiplied pixels, which already are the colour over black. The luma601
// weights add up to 65536, so white stays exactly 255.
QImage luma_grey(const QImage& image) {
    if (image.format() == QImage::Format_Grayscale8) return image;
    const QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // over black
    QImage out(src.size(), QImage::Format_Grayscale8);
    if (out.isNull() && !src.isNull()) throw ImageError("not enough memory for a grey image");
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* d = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            d[x] = static_cast<uchar>(luma601(qRed(s[x]), qGreen(s[x]), qBlue(s[x])));
    }
    return out;
}

namespace {

// The overlap of a layer at (x, y) with the canvas, in canvas coordinates. In 64 bits: a layer
// placed far outside must not wrap around into the canvas.
QRect overlap(const QImage& canvas, const QImage& layer, int x, int y) {
    // A layer 20 wide at x = -5 on a canvas 10 wide covers columns 0 to 9: left is max(-5, 0) and
    // right is min(15, 10). Without an overlap the empty rectangle has bottom -1 and top 0, so
    // loops from top to bottom do not run.
    const qint64 left = std::max<qint64>(x, 0), top = std::max<qint64>(y, 0);
    const qint64 right = std::min<qint64>(qint64(x) + layer.width(), canvas.width());
    const qint64 bottom = std::min<qint64>(qint64(y) + layer.height(), canvas.height());
    if (right <= left || bottom <= top) return {};
    return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
}

// The grey loops treat a scan line as one byte a pixel, so another format would be misread; the
// check comes before any pixel is touched.
void require_grey(const QImage& img, const char* what) {
    if (img.format() != QImage::Format_Grayscale8)
        throw ImageError(std::string(what) + " must be an 8-bit grey image");
}

}  // namespace

// Keeps the brighter value of each pair. Outside the layer nothing is done, which equals a maximum
// with black.
void grey_max(QImage& canvas, const QImage& layer, int x, int y) {
    require_grey(canvas, "the canvas");
    const QImage l = luma_grey(layer);
    const QRect r = overlap(canvas, l, x, y);
    for (int row = r.top(); row <= r.bottom(); ++row) {
        uchar* d = canvas.scanLine(row) + r.left();
        // Turns canvas coordinates into layer coordinates: for a layer at x = -5, column 0 of the
        // canvas reads column 5 of the layer.
        const uchar* s = l.constScanLine(row - y) + (r.left() - x);
        for (int i = 0; i < r.width(); ++i) d[i] = std::max(d[i], s[i]);
    }
}

// Walks all rows of the canvas and not just the overlap, since the parts around the layer have to
// be cleared. Products are cut down, not rounded: 200 x 100 / 255 gives 78.
void grey_multiply(QImage& canvas, const QImage& layer, int x, int y) {
    require_grey(canvas, "the canvas");
    const QImage l = luma_grey(layer);
    const QRect r = overlap(canvas, l, x, y);
    for (int row = 0; row < canvas.height(); ++row) {
        uchar* d = canvas.scanLine(row);
        if (row < r.top() || row > r.bottom()) {
            std::memset(d, 0, static_cast<size_t>(canvas.width()));
            continue;
        }
        std::memset(d, 0, static_cast<size_t>(r.left()));
        const uchar* s = l.constScanLine(row - y) + (r.left() - x);
        for (int i = 0; i < r.width(); ++i)
            d[r.left() + i] = static_cast<uchar>(d[r.left() + i] * s[i] / 255);
        // QRect's right() is the last column inside the rectangle, so clearing starts one further
        // on; a layer reaching the canvas edge leaves a length of 0.
        std::memset(d + r.right() + 1, 0, static_cast<size_t>(canvas.width() - r.right() - 1));
    }
}

// Blends in bytes with premultiplied colour, so only the canvas is scaled by 255 - a. At a = 0 the
// canvas is kept and at a = 255 the layer replaces it.
void grey_alpha_over(QImage& canvas, const QImage& layer, int x, int y) {
    require_grey(canvas, "the canvas");
    if (layer.format() == QImage::Format_Grayscale8) {
        paste(canvas, layer, x, y);
        return;
    }
    const QImage l = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect r = overlap(canvas, l, x, y);
    for (int row = r.top(); row <= r.bottom(); ++row) {
        uchar* d = canvas.scanLine(row) + r.left();
        const auto* s = reinterpret_cast<const QRgb*>(l.constScanLine(row - y)) + (r.left() - x);
        for (int i = 0; i < r.width(); ++i) {
            const int a = qAlpha(s[i]);
            const int lp = luma601(qRed(s[i]), qGreen(s[i]), qBlue(s[i]));
            d[i] = static_cast<uchar>(std::min(255, lp + (d[i] * (255 - a) + 127) / 255));
        }
    }
}

// Copies pixels without blending; the source's alpha is copied along or lost in the conversion to
// the target's format. A null image on either side is no error and changes nothing. Formats that
// pack several pixels into a byte are refused, because columns are addressed in whole bytes.
void paste(QImage& target, const QImage& source, int x, int y) {
    if (target.isNull() || source.isNull()) return;
    const QImage s = source.format() == target.format() ? source : source.convertToFormat(target.format());
    const int bpp = target.depth() / 8;
    if (bpp < 1) throw ImageError("cannot paste into an image of less than 8 bits a pixel");
    const QRect r = overlap(target, s, x, y);
    for (int row = r.top(); row <= r.bottom(); ++row)
        std::memcpy(target.scanLine(row) + static_cast<size_t>(r.left()) * bpp,
                    s.constScanLine(row - y) + static_cast<size_t>(r.left() - x) * bpp,
                    static_cast<size_t>(r.width()) * bpp);
}

namespace {

// The placed rectangle of a file fitted into the canvas keeping its aspect ratio, the written
// masks' way: the full width when the file is relatively wider, else the full height.
QRect fit_in(int w, int h, int cw, int ch) {
    const double r = static_cast<double>(w) / h;
    int fw, fh;
    // Comparing the two ratios finds the side that fills up first. A 100 x 400 file on a 1000 x
    // 1000 canvas takes the other branch and becomes 250 x 1000 at (375, 0).
    if (r > static_cast<double>(cw) / ch) {
        fw = cw;
        fh = std::max(1, static_cast<int>(cw / r));
    } else {
        fh = ch;
        fw = std::max(1, static_cast<int>(ch * r));
    }
    return QRect((cw - fw) / 2, (ch - fh) / 2, fw, fh);
}

// The caller supplies the luma both over black and scaled by 255, and the mode picks. The second
// form avoids rounding twice when alpha blending.
inline std::uint8_t combine(GreyCombine mode, std::uint8_t d, int luma_over_black, int premul_luma_x255,
                            int alpha) {
    switch (mode) {
        case GreyCombine::Maximum:
            return static_cast<std::uint8_t>(std::max<int>(d, luma_over_black));
        case GreyCombine::Multiply:
            return static_cast<std::uint8_t>(d * luma_over_black / 255);
        case GreyCombine::AlphaOver:
            return static_cast<std::uint8_t>(
                std::min(255, (premul_luma_x255 + d * (255 - alpha) + 127) / 255));
    }
    return d;
}

}  // namespace

void combine_grey_file(QImage& canvas, const QString& path, GreyCombine mode) {
    ensure_vips();
    // Format and header checks all come before the first write, so a refused file leaves the
    // canvas as it was. A decoding error later can leave rows already combined.
    require_grey(canvas, "the canvas");
    const QByteArray name = QFile::encodeName(path);
    Img file(vips_image_new_from_file(name.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!file.get()) vips_fail(("cannot read image " + path.toStdString()).c_str());
    const std::int64_t pixels = static_cast<std::int64_t>(file.width()) * file.height();
    if (pixels > IMAGE_PIXEL_LIMIT)
        throw ImageError("image " + path.toStdString() + " has " + std::to_string(pixels) +
                         " pixels, more than the limit of " + std::to_string(IMAGE_PIXEL_LIMIT));
    const int bands = file.bands();
    if (bands < 1 || bands > 4)
        throw ImageError("image " + path.toStdString() + " has an unsupported band count");
    const VipsBandFormat fmt = file.get()->BandFmt;
    if (fmt != VIPS_FORMAT_UCHAR && fmt != VIPS_FORMAT_USHORT)
        throw ImageError("image " + path.toStdString() + " has an unsupported pixel format");
    const bool has_alpha = bands == 2 || bands == 4;
    const int cw = canvas.width(), ch = canvas.height();
    const QRect fit = fit_in(file.width(), file.height(), cw, ch);
    const int ox = fit.x(), oy = fit.y(), fw = fit.width(), fh = fit.height();
    uchar* bits = canvas.bits();
    const qsizetype bpl = canvas.bytesPerLine();

    // Needs bytes as well as an unchanged size; a 16-bit file of the canvas's size takes the other
    // branch to be scaled down to the byte range.
    if (fmt == VIPS_FORMAT_UCHAR && fw == file.width() && fh == file.height()) {
        // The usual case, a render of the canvas's size: the decoded rows go straight into our
        // loops, with no float stages whose per-thread buffers would cost more than the canvas.
        stream_byte_rows(file, [&](int row, const std::uint8_t* px) {
            uchar* d = bits + (row + oy) * bpl + ox;
            for (int i = 0; i < fw; ++i, px += bands) {
                const int l = bands >= 3 ? luma601(px[0], px[1], px[2]) : px[0];
                const int a = has_alpha ? px[bands - 1] : 255;
                const int lp = l * a;
                d[i] = combine(mode, d[i], (lp + 127) / 255, lp, a);
            }
        });
    } else {
        Img f = to_float(file);
        if (fmt == VIPS_FORMAT_USHORT)
            f = run("scaling 16-bit image",
                    [&](VipsImage** o) { return vips_linear1(f.get(), o, 1.0 / 257.0, 0.0, nullptr); });
        // Grey and alpha are taken apart and multiplied before resampling, so that transparent
        // pixels do not tint their neighbours through the filter.
        Img luma;
        if (bands >= 3) {
            Img rgb = run("reading colour",
                          [&](VipsImage** o) { return vips_extract_band(f.get(), o, 0, "n", 3, nullptr); });
            Img m(vips_image_new_matrixv(3, 1, 19595.0 / 65536, 38470.0 / 65536, 7471.0 / 65536));
            if (!m.get()) vips_fail("building the grey matrix");
            luma = run("reducing to grey",
                       [&](VipsImage** o) { return vips_recomb(rgb.get(), o, m.get(), nullptr); });
        } else {
            luma =
                run("reading grey", [&](VipsImage** o) { return vips_extract_band(f.get(), o, 0, nullptr); });
        }
        Img alpha;
        if (has_alpha) {
            alpha = run("reading alpha",
                        [&](VipsImage** o) { return vips_extract_band(f.get(), o, bands - 1, nullptr); });
            // Over black: the grey counts by its alpha.
            Img prod = run("laying over black",
                           [&](VipsImage** o) { return vips_multiply(luma.get(), alpha.get(), o, nullptr); });
            luma = run("laying over black",
                       [&](VipsImage** o) { return vips_linear1(prod.get(), o, 1.0 / 255.0, 0.0, nullptr); });
        }
        Img src;
        if (mode == GreyCombine::AlphaOver) {
            if (!has_alpha)
                alpha = run("opaque alpha",
                            [&](VipsImage** o) { return vips_linear1(luma.get(), o, 0.0, 255.0, nullptr); });
            VipsImage* pair[2] = {luma.get(), alpha.get()};
            src = run("joining bands", [&](VipsImage** o) { return vips_bandjoin(pair, o, 2, nullptr); });
        } else {
            src = std::move(luma);
        }
        resample(std::move(src), fw, fh, [&](int row, const float* px) {
            uchar* d = bits + (row + oy) * bpl + ox;
            for (int i = 0; i < fw; ++i) {
                if (mode == GreyCombine::AlphaOver) {
                    const float a = std::clamp(px[2 * i + 1], 0.0f, 255.0f);
                    d[i] = to_byte(px[2 * i] + d[i] * (255.0f - a) / 255.0f);
                } else {
                    // The luma already lies over black here, and the last two arguments are
                    // fillers that Maximum and Multiply do not read.
                    d[i] = combine(mode, d[i], to_byte(px[i]), 0, 255);
                }
            }
        });
    }
    // Runs after the rows are combined and touches only pixels outside the fitted rectangle, so no
    // result is overwritten.
    if (mode == GreyCombine::Multiply && (fw != cw || fh != ch)) {
        // The fitted layer lies on black, and black multiplies the canvas away.
        for (int y = 0; y < ch; ++y) {
            uchar* d = bits + y * bpl;
            if (y < oy || y >= oy + fh)
                std::memset(d, 0, static_cast<size_t>(cw));
            else {
                std::memset(d, 0, static_cast<size_t>(ox));
                std::memset(d + ox + fw, 0, static_cast<size_t>(cw - ox - fw));
            }
        }
    }
}

// Maps the speed choice to encoder settings: Archive uses the shared archive constants, Fast the
// lowest compressing level without row filtering.
PngOptions png_options(PngSpeed speed) {
    PngOptions o;
    switch (speed) {
        case PngSpeed::Archive:
            o.level = ARCHIVE_PNG_LEVEL;
            o.filter = ARCHIVE_PNG_FILTER;
            break;
        case PngSpeed::Fast:
            o.level = 1;
            o.filter = PngFilter::None;
            break;
    }
    return o;
}

// Encodes without a second full image where the format allows: rows are fetched from the working
// form one by one. The channel count follows the layout, so grey files have one channel and opaque
// ones carry no alpha.
QByteArray encode_png(const QImage& image, PngSpeed speed) {
    if (image.isNull()) throw ImageError("cannot write an empty image");
    Layout layout;
    const QImage src = working_form(image, layout);
    PngRows rows;
    rows.width = src.width();
    rows.height = src.height();
    rows.channels = layout == Layout::Grey ? 1 : layout == Layout::Opaque ? 3 : 4;
    const size_t len = static_cast<size_t>(rows.width) * static_cast<size_t>(rows.channels);
    // False only for RGBX rows, whose fourth byte has to be dropped. Packed rows are copied by len
    // and not by the line's stored length, which can include padding.
    const bool packed = layout != Layout::Opaque || src.format() == QImage::Format_RGB888;
    // Holds src by reference, so the callback may be used only while this function runs; the
    // encoding below finishes before it returns.
    rows.fetch = [&src, packed, len](int y, std::uint8_t* out) {
        const uchar* line = src.constScanLine(y);
        if (packed) {
            std::memcpy(out, line, len);
            return;
        }
        for (size_t i = 0, j = 0; j < len; i += 4, j += 3) {
            out[j] = line[i];
            out[j + 1] = line[i + 1];
            out[j + 2] = line[i + 2];
        }
    };
    try {
        return encode_png_rows(rows, png_options(speed));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw ImageError(std::string("encoding PNG: ") + e.what());
    }
}

void write_png(const QImage& image, const QString& path, PngSpeed speed) {
    // The whole file is encoded in memory first, so an encoding error is thrown before the path is
    // touched.
    const QByteArray data = encode_png(image, speed);
    try {
        write_file_atomically(path, data);
    } catch (const std::exception& e) {
        throw ImageError(e.what());
    }
}

}  // namespace brelvik
