#include "core/pdf/page_render.h"

#include "banded_render.h"
#include "core/analysis/color_extractor.h"
#include "core/base/parallel.h"
#include "core/pdf/pdf_document.h"
#include "mupdf_support.h"
#include "support/pdf_builder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace brelvik;

namespace {

// Edges at every angle, thin strokes, text, an image, half-transparent fills and a clip, so that
// band seams would show if a band drew any pixel differently.
test::PdfBuilder busy_page() {
    test::PdfBuilder b(300, 500);
    b.set_rotate(90);
    for (int i = 0; i < 40; ++i) {
        const double x = 7.3 * i, y = 11.9 * i;
        b.fill_triangle({x, y}, {x + 80, y + 13}, {x + 17, y + 97}, {0.02 * i, 0.5, 1 - 0.02 * i});
        b.stroke_line({0, y + 3.3}, {300, y + 40}, {0.1, 0.1, 0.1}, 0.3 + 0.05 * i);
    }
    b.fill_rect({20, 300, 280, 480}, {1, 0, 0}, 0.4);
    b.save()
        .clip_rect({50, 320, 200, 460})
        .draw_image(b.add_image(8, 8, {0, 1, 0}), {0, 300, 300, 500})
        .restore();
    b.rotated_text({30, 250}, "Banded 0123", 31, {0, 0, 0}, 17);
    return b;
}

// The page drawn in one pass straight from the document, as renders were made before bands.
QImage direct_render(const PdfDocument& doc, double dpi, bool alpha) {
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    fz_page* page = nullptr;
    mu_try(ctx, [&] { page = fz_load_page(ctx, &PdfInternals::native(doc)->super, 0); });
    PagePtr owned_page = mu_own<PagePtr>(ctx, page);
    const fz_matrix ctm = fz_scale(static_cast<float>(dpi / 72), static_cast<float>(dpi / 72));
    fz_pixmap* pix = nullptr;
    mu_try(ctx, [&] {
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, alpha ? 1 : 0);
        if (alpha)
            fz_clear_pixmap(ctx, pix);
        else
            fz_clear_pixmap_with_value(ctx, pix, 255);
        fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
        fz_drop_device(ctx, dev);
    });
    PixmapPtr owned = mu_own<PixmapPtr>(ctx, pix);
    QImage img(pix->w, pix->h, alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
    for (int y = 0; y < pix->h; ++y)
        std::memcpy(img.scanLine(y), pix->samples + y * pix->stride, static_cast<size_t>(pix->w) * pix->n);
    return img;
}

// The largest difference of any byte, -1 when the images do not match in size or format.
int max_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return -1;
    int most = 0;
    const int row = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < row; ++x)
            most = std::max(most, std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]));
    return most;
}

}  // namespace

TEST(PageRender, BandsComeOutTheSameForAnyThreadCount) {
    auto doc = PdfDocument::open_bytes(busy_page().bytes(), "busy.pdf");
    for (const bool alpha : {false, true}) {
        const QImage one_pass = direct_render(*doc, 151, alpha);
        set_worker_threads(1);
        const QImage first = render_page1(*doc, 151, RenderColor::Rgb, alpha);
        // Clipping to the bands moves antialiased edge pixels by a few levels, never more: a band
        // drawn a row off would differ by the full range on the hard edges of this page.
        EXPECT_LE(max_difference(first, one_pass), 24) << "alpha " << alpha;
        EXPECT_GE(max_difference(first, one_pass), 0);
        for (int threads : {3, 8}) {
            set_worker_threads(threads);
            EXPECT_EQ(max_difference(render_page1(*doc, 151, RenderColor::Rgb, alpha), first), 0)
                << threads << " threads, alpha " << alpha;
        }
        const QRect part(37, 101, 500, 211);
        EXPECT_LE(max_difference(render_page1(*doc, 151, RenderColor::Rgb, alpha, part), one_pass.copy(part)),
                  24);
    }
    set_worker_threads(0);
}

TEST(PageRender, InkAndElementMasksDoNotDependOnTheThreadCount) {
    auto doc = PdfDocument::open_bytes(busy_page().bytes(), "busy.pdf");
    ColorExtractor colors(doc);
    std::vector<std::string> ids;
    for (const ElementRecord& e : colors.elements) ids.push_back(e.id);
    const std::string key = colors.get_colors().front().first;
    set_worker_threads(1);
    const QImage ink = raster_image(*colors.render_color_mask(key, 203));
    const QImage elements = raster_image(colors.render_elements_batch_mask(ids, 203));
    for (int threads : {2, 7}) {
        set_worker_threads(threads);
        EXPECT_EQ(max_difference(raster_image(*colors.render_color_mask(key, 203)), ink), 0) << threads;
        EXPECT_EQ(max_difference(raster_image(colors.render_elements_batch_mask(ids, 203)), elements), 0)
            << threads;
    }
    set_worker_threads(0);
    EXPECT_FALSE(colors.render_color_mask("Fill (0.12,0.34,0.56)", 72));
}

// A page of absurd size (found by fuzzing: 200 x 477,218,464 points) took gigabytes for a mask at
// 9 dpi. Renders past the export image limit fail with the size instead.
TEST(PageRender, RendersPastTheImageLimitAreRefused) {
    test::PdfBuilder b(200, 4e8);
    b.fill_rect({0, 0, 100, 100}, {1, 0, 0});
    const auto doc = PdfDocument::open_bytes(b.bytes(), "huge.pdf");
    for (const double dpi : {9.0, 72.0}) {
        try {
            (void)page1_pixel_size(*doc, dpi);
            ADD_FAILURE() << dpi;
        } catch (const MupdfError& e) {
            EXPECT_NE(
                std::string(e.what()).find("pixels is larger than the 400000000 pixels a render may have"),
                std::string::npos)
                << e.what();
        }
        EXPECT_THROW(render_page1(*doc, dpi, RenderColor::Rgb, false), MupdfError);
    }
    // A crop of the page is no problem.
    EXPECT_EQ(render_page1(*doc, 72, RenderColor::Rgb, false, QRect(0, 0, 50, 40)).size(), QSize(50, 40));
    const ColorExtractor colors(doc);
    std::string failure;
    EXPECT_FALSE(colors.export_color_mask("Fill (1.00,0.00,0.00)", "unused.png", 9, nullptr, &failure));
    EXPECT_NE(failure.find("larger than the 400000000 pixels"), std::string::npos) << failure;
    EXPECT_THROW(colors.render_elements_batch_mask({"elem_0"}, 9), MupdfError);
    // Sides that would not fit in an int on their own.
    EXPECT_THROW(check_render_size(3'000'000'000LL, 1), MupdfError);
    EXPECT_NO_THROW(check_render_size(20000, 20000));
}
