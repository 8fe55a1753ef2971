#pragma once
// Page 1's image and form XObjects by object number: the full image list, the form list with the
// place where the page shows each form, and a trace whose placements carry object numbers.
#include "core/base/json_fwd.h"
#include "core/pdf/page_geometry.h"
#include "core/pdf/page_trace.h"

#include <optional>
#include <string>
#include <vector>

namespace brelvik {

class PdfDocument;

// One image in the layout of the library's full image list.
struct ImageInfo {
    int xref = 0;
    int smask = 0;
    int width = 0, height = 0;
    int bpc = 8;
    std::string colorspace;
    std::string alt_colorspace;
    std::string name;  // resource name
    std::string filter;
    int referencer = 0;  // form that lists the image, 0 for the page itself

    // [xref, smask, width, height, bpc, colorspace, alt colorspace, name, filter, referencer]
    Json to_json() const;
};

struct FormInfo {
    int xref = 0;
    std::string name;
    int invoker = 0;  // form whose resources list this one, 0 for the page
    Rect bbox;        // form space
    bool has_bbox = false;
    bool has_content = false;     // a readable, non-empty content stream
    std::vector<int> image_refs;  // images its own resources reference directly
    // The form's box in page space where page 1 first shows it (form matrix and invocation
    // matrix applied), whatever the layer visibility; empty when the page never shows it.
    std::optional<Rect> page_rect;
};

struct PageResources {
    std::vector<ImageInfo> images;  // resource walk order, forms' images after their form's entry
    std::vector<FormInfo> forms;
};

// Walks page 1's resources recursively into forms (each form once) and, with `place_forms`, runs its
// content once more to find where forms are shown (FormInfo::page_rect). Takes the document's lock.
// Throws MupdfError.
PageResources list_page1_resources(const PdfDocument& doc, bool place_forms = true);

// trace_page1 with every placement of a resource image carrying its object number (inline images
// and images of annotations keep 0).
PageTrace trace_page1_with_xrefs(const PdfDocument& doc, bool all_layers = false);

}  // namespace brelvik
