/*
 * Runs libvips and turns its error codes into exceptions. Images are computed while their rows are
 * streamed to a sink, either in order or tile by tile from several threads. An exception from a
 * sink is stored in a context, the C callback returns an error to stop the library, and the
 * exception is rethrown once the library call has returned.
 */
#include "vips_image.h"

#include "core/base/parallel.h"
#include "core/image/image_limits.h"

#include <exception>
#include <mutex>
#include <string>

namespace brelvik {

void ensure_vips() {
    static std::once_flag once;
    // A start that throws leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        if (VIPS_INIT("brelvik")) throw ImageError("the image library failed to start");
        // Wrapped QImage memory must never come back from the operation cache under a reused address.
        vips_cache_set_max(0);
    });
    // Kept outside the once block, so a changed thread count takes effect at the next call.
    if (vips_concurrency_get() != worker_threads()) vips_concurrency_set(worker_threads());
}

void vips_fail(const char* what) {
    std::string msg = what;
    const char* detail = vips_error_buffer();
    if (detail && *detail) msg += std::string(": ") + detail;
    // The detail text lives in the library's own buffer, so it is copied into msg before this
    // clears it.
    vips_error_clear();
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    throw ImageError(msg);
}

Img to_float(const Img& in) {
    return run("converting to float",
               [&](VipsImage** o) { return vips_cast(in.get(), o, VIPS_FORMAT_FLOAT, nullptr); });
}

namespace {

struct SinkContext {
    const std::function<void(int, const void*)>* sink;
    std::exception_ptr error;
};

int sink_rows(VipsRegion* region, VipsRect* area, void* a) {
    auto* ctx = static_cast<SinkContext*>(a);
    try {
        for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y)
            (*ctx->sink)(y, VIPS_REGION_ADDR(region, area->left, y));
    } catch (...) {
        // An exception must not pass through the C library's frames, so it waits here for
        // stream_any.
        ctx->error = std::current_exception();
        return -1;
    }
    return 0;
}

void stream_any(const Img& img, const std::function<void(int, const void*)>& sink) {
    SinkContext ctx{&sink, nullptr};
    const int rc = vips_sink_disc(img.get(), sink_rows, &ctx);
    // Checked before rc, since the sink's exception is the real cause of the failed call.
    if (ctx.error) {
        vips_error_clear();
        std::rethrow_exception(ctx.error);
    }
    if (rc) vips_fail("computing image");
}

struct TileContext {
    const TileRowSink* sink;
    std::mutex lock;
    std::exception_ptr error;
};

int sink_tile(VipsRegion* region, void*, void* a, void*, gboolean* stop) {
    auto* ctx = static_cast<TileContext*>(a);
    const VipsRect& r = region->valid;
    try {
        for (int y = r.top; y < VIPS_RECT_BOTTOM(&r); ++y)
            (*ctx->sink)(y, r.left, r.width, VIPS_REGION_ADDR(region, r.left, y));
    } catch (...) {
        std::lock_guard guard(ctx->lock);
        // Tiles can fail on several threads at once; the lock and this test keep the first
        // exception.
        if (!ctx->error) ctx->error = std::current_exception();
        *stop = TRUE;
        return -1;
    }
    return 0;
}

}  // namespace

void for_each_tile_row(const Img& img, const TileRowSink& sink) {
    TileContext ctx{&sink, {}, nullptr};
    const int rc = vips_sink(img.get(), nullptr, sink_tile, nullptr, &ctx, nullptr);
    if (ctx.error) {
        vips_error_clear();
        std::rethrow_exception(ctx.error);
    }
    if (rc) vips_fail("computing image");
}

void stream_rows(const Img& img, const RowSink& sink) {
    // The cast needs an image whose bands are floats; nothing here converts it.
    stream_any(img, [&](int y, const void* row) { sink(y, static_cast<const float*>(row)); });
}

void stream_byte_rows(const Img& img, const ByteRowSink& sink) {
    stream_any(img, [&](int y, const void* row) { sink(y, static_cast<const std::uint8_t*>(row)); });
}

}  // namespace brelvik
