/*
 * Renders page 1 in two steps: the page is recorded into a display list under the document's lock,
 * then the list is drawn at a given dpi without it. Copies of a recording share one list, so it
 * can be drawn again at other sizes or clips. Sizes come from rounding the scaled page box outward
 * to whole pixels.
 */
#include "core/pdf/page_render.h"

#include "banded_render.h"
#include "core/base/atomic_file.h"
#include "core/pdf/pdf_document.h"
#include "mupdf_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace brelvik {
namespace {

// PDF space has 72 points to the inch, so 144 dpi gives a scale of 2.
fz_matrix dpi_matrix(double dpi) {
    return fz_scale(static_cast<float>(dpi / 72.0), static_cast<float>(dpi / 72.0));
}

PagePtr load_page1(fz_context* ctx, const PdfDocument& doc) {
    fz_page* page = nullptr;
    mu_try(ctx, [&] { page = fz_load_page(ctx, &PdfInternals::native(doc)->super, 0); });
    return mu_own<PagePtr>(ctx, page);
}

}  // namespace

QSize page1_pixel_size(const PdfDocument& doc, double dpi) {
    const Rect& r = doc.page1().rect;
    fz_rect fr{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
               static_cast<float>(r.y1)};
    const fz_irect b = fz_round_rect(fz_transform_rect(fr, dpi_matrix(dpi)));
    // Widened before subtracting so that extreme edges cannot overflow int, and checked before
    // narrowing again. A page 595.28 points wide at 150 dpi spans 1240.17 pixels and gives 1241.
    const std::int64_t w = std::int64_t(b.x1) - b.x0, h = std::int64_t(b.y1) - b.y0;
    check_render_size(w, h);
    return {static_cast<int>(w), static_cast<int>(h)};
}

struct RecordedPage::List {
    fz_display_list* list = nullptr;
    fz_rect bounds{};
    ~List() {
        // The last holder may be on another thread than the recorder, so the context is fetched at
        // this point.
        if (list) fz_drop_display_list(thread_context(), list);
    }
};

RecordedPage record_page1(const PdfDocument& doc) {
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    PagePtr page = load_page1(ctx, doc);
    // The owner exists before the recording, so the list is dropped if reading the bounds throws.
    auto list = std::make_shared<RecordedPage::List>();
    list->list = record_page(ctx, page.get());
    fz_page* p = page.get();
    mu_try(ctx, [&] { list->bounds = fz_bound_page(ctx, p); });
    RecordedPage out;
    out.list_ = std::move(list);
    return out;
}

Raster RecordedPage::render(double dpi, RenderColor color, bool alpha, std::optional<QRect> clip) const {
    if (!list_) return {};
    fz_irect area = fz_round_rect(fz_transform_rect(list_->bounds, dpi_matrix(dpi)));
    if (clip) {
        // The clip counts from the page's top left pixel. On a page 1000 pixels wide, a clip at x
        // 900 with width 200 is cut to 100 columns.
        const fz_irect want{area.x0 + clip->x(), area.y0 + clip->y(), area.x0 + clip->x() + clip->width(),
                            area.y0 + clip->y() + clip->height()};
        area = fz_intersect_irect(area, want);
        if (fz_is_empty_irect(area)) return {};
    }
    return render_display_list(list_->list, dpi_matrix(dpi), area, color == RenderColor::Gray, alpha);
}

Raster render_page1_raster(const PdfDocument& doc, double dpi, RenderColor color, bool alpha,
                           std::optional<QRect> clip) {
    // Only the recording needs the document; the drawing works from the recording.
    return record_page1(doc).render(dpi, color, alpha, clip);
}

QImage render_page1(const PdfDocument& doc, double dpi, RenderColor color, bool alpha,
                    std::optional<QRect> clip) {
    // QImage has no format for grey with alpha, so this is refused before any drawing.
    if (color == RenderColor::Gray && alpha)
        throw MupdfError("grey renders with alpha are written to files only");
    return raster_image(render_page1_raster(doc, dpi, color, alpha, clip));
}

}  // namespace brelvik
