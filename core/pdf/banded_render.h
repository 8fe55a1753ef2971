#pragma once
// Drawing a display list in horizontal bands on the worker threads, each band through the thread's
// own context, straight into one raster. The bands have a fixed height, so a render comes out the
// same whatever the thread count; against one pass over the whole area, antialiased edge pixels
// may differ by a few levels (the renderer clips edges to each band). Private to core/*.cpp.
#include "core/image/raster.h"
#include "mupdf_support.h"

#include <cstdint>

namespace brelvik {

// Renders are held to the export image limit (IMAGE_PIXEL_LIMIT pixels): a page of absurd size
// fails with MupdfError naming the size instead of taking the machine's memory.
void check_render_size(std::int64_t width, std::int64_t height);

// `area` in device pixels (after `ctm`). Without alpha the raster starts filled with
// `background` (0 black, 255 white); with alpha it starts transparent. Throws MupdfError.
Raster render_display_list(fz_display_list* list, fz_matrix ctm, fz_irect area, bool grey, bool alpha,
                           int background = 255);

// The page's contents and annotations recorded once, as they show with the document's current
// layer states. The caller holds the document's lock.
fz_display_list* record_page(fz_context* ctx, fz_page* page);

inline void drop_list(fz_context* ctx, fz_display_list* l) { fz_drop_display_list(ctx, l); }
using DisplayListPtr = MuPtr<fz_display_list, drop_list>;

}  // namespace brelvik
