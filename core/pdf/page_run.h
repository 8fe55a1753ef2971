#pragma once
// The pdf module's own pieces of a run of page 1's content, shared by its readers (trace, text,
// images). Includes MuPDF: only the pdf module's sources include this header.
#include "core/pdf/page_text.h"
#include "core/pdf/page_trace.h"
#include "mupdf_support.h"

#include <unordered_map>
#include <vector>

namespace brelvik {

// Traces page 1 under the caller's lock. When `text` is given, the content's text also goes into
// that structured-text page (annotations' text does not, as for the page's own text extraction).
PageTrace trace_page1_locked(fz_context* ctx, const PdfDocument& doc,
                             const std::unordered_map<const void*, int>* image_xrefs, bool all_layers,
                             fz_stext_page* text);

// The structured-text options of page 1's spans, and the spans of a filled structured-text page.
fz_stext_options page_text_options();
std::vector<TextSpan> text_spans_of(fz_context* ctx, const fz_stext_page* text);

// Page 1's resource images loaded, so that the interpreter paints with these very objects; the map
// gives each one's object number. Images that do not load are left out.
struct ResourceImages {
    std::vector<ImagePtr> kept;
    std::unordered_map<const void*, int> xrefs;
};
ResourceImages load_page1_resource_images(fz_context* ctx, pdf_document* doc);

// Counts one interpretation of page 1's content (see page1_content_runs).
void count_content_run();

}  // namespace brelvik
