#pragma once
// Page 1's drawings, image placements and text spans from one run of its content: what the layer
// handle and the element analysis of a load both read.
#include "core/pdf/page_text.h"
#include "core/pdf/page_trace.h"

#include <memory>
#include <vector>

namespace brelvik {

class PdfDocument;

struct PageContent {
    PageTrace trace;  // placements of resource images carry their object numbers
    std::vector<TextSpan> spans;
};

// Page 1's content with the current layer visibility, read in one run and kept on the document
// for as long as its layer states stay as they were. Takes the document's lock. Throws MupdfError.
std::shared_ptr<const PageContent> page1_content(const PdfDocument& doc);

// How many times this process has run page 1's content through the interpreter (every trace,
// text extraction and form search counts once), for benchmarks.
long page1_content_runs();

}  // namespace brelvik
