/*
 * Draws the first page of a document with MuPDF at a chosen dpi, either into a QImage or into a
 * PNG file. Both ways take the document's lock, load the page, work out its pixel box and let
 * render_area fill a pixmap; the lock is released before the pixels are copied or written. The
 * size query uses the same scale and rounding, but works from the stored page rectangle without
 * loading the page.
 */
#include "core/page_render.h"

#include "core/mupdf_support.h"
#include "core/pdf_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace brelvik {
namespace {

// Page space counts 72 units to the inch, so 144 dpi gives a scale of 2.
fz_matrix dpi_matrix(double dpi) {
    return fz_scale(static_cast<float>(dpi / 72.0), static_cast<float>(dpi / 72.0));
}

fz_irect full_bbox(fz_context* ctx, fz_page* page, double dpi) {
    fz_irect box{};
    mu_try(ctx, [&] { box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), dpi_matrix(dpi))); });
    return box;
}

// Renders into a new pixmap covering `area` (pixel space of the full render), transparent or white.
PixmapPtr render_area(fz_context* ctx, fz_page* page, double dpi, RenderColor color, bool alpha,
                      fz_irect area) {
    fz_colorspace* cs = color == RenderColor::Gray ? fz_device_gray(ctx) : fz_device_rgb(ctx);
    fz_pixmap* pix = nullptr;
    mu_try(ctx, [&] { pix = fz_new_pixmap_with_bbox(ctx, cs, area, nullptr, alpha ? 1 : 0); });
    // Ownership is taken before anything is drawn, so the pixmap is released if drawing throws.
    PixmapPtr owned = mu_own<PixmapPtr>(ctx, pix);
    const fz_matrix ctm = dpi_matrix(dpi);
    mu_try(ctx, [&] {
        if (alpha)
            fz_clear_pixmap(ctx, pix);
        else
            fz_clear_pixmap_with_value(ctx, pix, 255);
        // The device gets the identity because the dpi scale goes in with fz_run_page; giving it
        // in both places would scale twice. Closing flushes pending drawing and belongs to the
        // successful path, while the drop in fz_always happens on failure too.
        fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_try(ctx) {
            fz_run_page(ctx, page, dev, ctm, nullptr);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx) { fz_drop_device(ctx, dev); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return owned;
}

PagePtr load_page1(fz_context* ctx, const PdfDocument& doc) {
    fz_page* page = nullptr;
    mu_try(ctx, [&] { page = fz_load_page(ctx, &doc.native()->super, 0); });
    return mu_own<PagePtr>(ctx, page);
}

}  // namespace

QSize page1_pixel_size(const PdfDocument& doc, double dpi) {
    const Rect& r = doc.page1().rect;
    // A page of 595 x 842 units at 144 dpi comes out as 1190 x 1684 pixels.
    fz_rect fr{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
               static_cast<float>(r.y1)};
    const fz_irect b = fz_round_rect(fz_transform_rect(fr, dpi_matrix(dpi)));
    return {b.x1 - b.x0, b.y1 - b.y0};
}

QImage render_page1(const PdfDocument& doc, double dpi, RenderColor color, bool alpha,
                    std::optional<QRect> clip) {
    // None of the three QImage formats chosen below holds grey with alpha.
    if (color == RenderColor::Gray && alpha)
        throw MupdfError("grey renders with alpha are written to files only");
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    PagePtr page = load_page1(ctx, doc);
    fz_irect area = full_bbox(ctx, page.get(), dpi);
    if (clip) {
        // The clip counts from the top left of the page box, whose origin need not be 0, and is
        // cut to the page. On a page 1190 pixels wide, a clip at x 1100 with width 200 yields 90
        // columns. A clip wholly outside gives a null image, not an exception.
        const fz_irect want{area.x0 + clip->x(), area.y0 + clip->y(), area.x0 + clip->x() + clip->width(),
                            area.y0 + clip->y() + clip->height()};
        area = fz_intersect_irect(area, want);
        if (fz_is_empty_irect(area)) return {};
    }
    PixmapPtr pix = render_area(ctx, page.get(), dpi, color, alpha, area);
    lock.unlock();

    const int w = fz_pixmap_width(ctx, pix.get());
    const int h = fz_pixmap_height(ctx, pix.get());
    const int n = fz_pixmap_components(ctx, pix.get());  // alpha included
    const auto stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix.get()));
    const unsigned char* src = fz_pixmap_samples(ctx, pix.get());
    QImage::Format fmt = color == RenderColor::Gray ? QImage::Format_Grayscale8
                         : alpha                    ? QImage::Format_RGBA8888_Premultiplied
                                                    : QImage::Format_RGB888;
    QImage img(w, h, fmt);
    if (img.isNull())
        throw MupdfError("not enough memory for a render of " + std::to_string(w) + " x " +
                         std::to_string(h));
    // Rows are copied one by one because the two strides can differ: QImage pads its lines to 4
    // bytes, so 5 RGB pixels take 15 bytes of data in a 16 byte line.
    const size_t row = static_cast<size_t>(w) * static_cast<size_t>(n);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), src + static_cast<size_t>(y) * stride, row);
    return img;
}

void save_page1_png(const PdfDocument& doc, double dpi, RenderColor color, bool alpha, const QString& path) {
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    PagePtr page = load_page1(ctx, doc);
    PixmapPtr pix = render_area(ctx, page.get(), dpi, color, alpha, full_bbox(ctx, page.get(), dpi));
    lock.unlock();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Must stay alive until the save is done, as `name` points into its buffer.
    const QByteArray native = QFile::encodeName(path);
    fz_pixmap* p = pix.get();
    const char* name = native.constData();
    mu_try(ctx, [&] { fz_save_pixmap_as_png(ctx, p, name); });
}

}  // namespace brelvik
