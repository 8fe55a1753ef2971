#pragma once
// Private to the image module: libvips started once, its images owned by RAII, and their rows
// streamed to our own loops.
#include <cstdint>
#include <functional>
#include <utility>

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

namespace brelvik {

// Starts the library once; its own threads follow the engine's thread count. Throws ImageError.
void ensure_vips();
// Throws ImageError with `what` and the library's message, clearing it.
[[noreturn]] void vips_fail(const char* what);

class Img {
public:
    Img() = default;
    explicit Img(VipsImage* p) : p_(p) {}
    Img(Img&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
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

// Runs one operation writing its output through `op(&out)`; throws ImageError naming `what`.
template <typename F>
Img run(const char* what, F&& op) {
    VipsImage* out = nullptr;
    if (op(&out) != 0 || !out) vips_fail(what);
    return Img(out);
}

Img to_float(const Img& in);

// The image computed on the library's threads, its rows handed to `sink` in order on one thread.
// An exception from the sink stops the computation and is rethrown.
using RowSink = std::function<void(int y, const float* row)>;
using ByteRowSink = std::function<void(int y, const std::uint8_t* row)>;
void stream_rows(const Img& img, const RowSink& sink);           // a float image
void stream_byte_rows(const Img& img, const ByteRowSink& sink);  // an 8-bit image

// The image computed and handed over a tile at a time on the library's threads, several at once:
// `sink(y, x, n, pixels)` gets n pixels of row y from column x on. The first exception from the sink
// stops the computation and is rethrown.
using TileRowSink = std::function<void(int y, int x, int n, const void* pixels)>;
void for_each_tile_row(const Img& img, const TileRowSink& sink);

}  // namespace brelvik
