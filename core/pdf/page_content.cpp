/*
 * Serves page 1's content from a cache on the document, under its lock. When the layer states
 * differ from the stored ones, it loads the resource images, traces the page with an empty text
 * page alongside, and reads the spans from that text page afterwards.
 */
#include "core/pdf/page_content.h"

#include "core/pdf/pdf_document.h"
#include "page_run.h"

namespace brelvik {

std::shared_ptr<const PageContent> page1_content(const PdfDocument& doc) {
    auto lock = doc.lock();
    const std::vector<bool> states = doc.ocg_states();
    if (doc.page1_content_ && doc.page1_content_states_ == states) return doc.page1_content_;

    fz_context* ctx = thread_context();
    const ResourceImages images = load_page1_resource_images(ctx, PdfInternals::native(doc));
    fz_stext_page* text = nullptr;
    mu_try(ctx, [&] {
        fz_page* page = fz_load_page(ctx, &PdfInternals::native(doc)->super, 0);
        fz_try(ctx) { text = fz_new_stext_page(ctx, fz_bound_page(ctx, page)); }
        fz_always(ctx) { fz_drop_page(ctx, page); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    StextPtr owned_text = mu_own<StextPtr>(ctx, text);

    auto content = std::make_shared<PageContent>();
    content->trace = trace_page1_locked(ctx, doc, &images.xrefs, false, text);
    content->spans = text_spans_of(ctx, text);
    // Stored only once trace and spans have both succeeded, so a throw from either leaves the
    // former pair.
    doc.page1_content_ = content;
    doc.page1_content_states_ = states;
    return content;
}

}  // namespace brelvik
