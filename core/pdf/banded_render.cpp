/*
 * Renders a page in horizontal bands on several threads, straight into one shared raster. The page
 * is first recorded as a display list, which each band then replays clipped to its own rows.
 * Recording comes first because the bands need just the list, not the page.
 */
#include "banded_render.h"

#include "core/base/parallel.h"
#include "core/image/image_limits.h"

#include <algorithm>
#include <string>

namespace brelvik {
namespace {
constexpr int BAND_ROWS = 128;
}

void check_render_size(std::int64_t width, std::int64_t height) {
    // A render of exactly the limit passes.
    if (width * height > IMAGE_PIXEL_LIMIT)
        throw MupdfError("a render of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is larger than the " + std::to_string(IMAGE_PIXEL_LIMIT) +
                         " pixels a render may have");
}

// The caller owns the returned list and has to drop it.
fz_display_list* record_page(fz_context* ctx, fz_page* page) {
    fz_display_list* list = nullptr;
    mu_try(ctx, [&] { list = fz_new_display_list_from_page(ctx, page); });
    return list;
}

Raster render_display_list(fz_display_list* list, fz_matrix ctm, fz_irect area, bool grey, bool alpha,
                           int background) {
    // In 64 bits: the corners of a huge page lie near the ends of the int range.
    const std::int64_t wide = std::int64_t(area.x1) - area.x0, high = std::int64_t(area.y1) - area.y0;
    // An empty or inverted area gives an empty raster, not an error.
    if (wide <= 0 || high <= 0) return {};
    check_render_size(wide, high);
    const int w = static_cast<int>(wide), h = static_cast<int>(high);
    const int n = (grey ? 1 : 3) + (alpha ? 1 : 0);
    Raster out = Raster::allocate(w, h, n);
    // Bands of a fixed height: clipping changes the antialiasing of edges slightly, so the band
    // layout must not depend on the thread count for renders to come out the same every time.
    const int rows = BAND_ROWS;
    // Rounded up so the last band takes the remainder: 300 rows make 3 bands, 0-128, 128-256 and
    // 256-300.
    const int bands = (h + rows - 1) / rows;
    parallel_for(bands, [&](int b) {
        const int y0 = b * rows, y1 = std::min(h, y0 + rows);
        if (y0 >= y1) return;
        // Fetched inside the band, since a MuPDF context must not be used by two threads at once.
        fz_context* ctx = thread_context();
        fz_pixmap* pix = nullptr;
        unsigned char* samples = out.row(y0);
        const auto stride = static_cast<int>(out.stride);
        mu_try(ctx, [&] {
            fz_colorspace* cs = grey ? fz_device_gray(ctx) : fz_device_rgb(ctx);
            // The pixmap draws into the raster's own memory and does not own it. Bands cover
            // separate rows, so their writes need no lock.
            pix = fz_new_pixmap_with_data(ctx, cs, w, y1 - y0, nullptr, alpha ? 1 : 0, stride, samples);
        });
        PixmapPtr owned = mu_own<PixmapPtr>(ctx, pix);
        // A new pixmap starts at 0, 0; moving it puts the band at its place in the full render.
        // With area.y0 at 50, band 1 starts at 50 + 128 = 178.
        pix->x = area.x0;
        pix->y = area.y0 + y0;
        // Lets the replay skip objects that lie outside this band.
        const fz_rect scissor{static_cast<float>(area.x0), static_cast<float>(area.y0 + y0),
                              static_cast<float>(area.x1), static_cast<float>(area.y0 + y1)};
        mu_try(ctx, [&] {
            if (alpha)
                fz_clear_pixmap(ctx, pix);
            else
                fz_clear_pixmap_with_value(ctx, pix, background);
            fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
            fz_try(ctx) {
                fz_run_display_list(ctx, list, dev, ctm, scissor, nullptr);
                fz_close_device(ctx, dev);
            }
            fz_always(ctx) { fz_drop_device(ctx, dev); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
    });
    return out;
}

}  // namespace brelvik
