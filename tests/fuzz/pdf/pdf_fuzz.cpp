// An artwork opened from its bytes, page 1 analysed (layers, drawings, inks, elements, images,
// text), the hit tests, and small renders of every kind of mask and of the base texture.
#include "support/fuzz_support.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/export/pbr_exporter.h"
#include "core/pdf/pdf_document.h"

#include <QByteArray>

#include <algorithm>
#include <exception>

using namespace brelvik;

namespace {

constexpr int MASK_DPI = 9;  // a US letter page is 76 x 99 pixels

void analyse(const std::shared_ptr<PdfDocument>& doc) {
    AIExtractor extractor(doc);
    (void)extractor.get_element_at(0.5, 0.5);
    (void)extractor.get_element_at(0.01, 0.99);
    for (const Json& layer : extractor.metadata["layers"]) {
        (void)extractor.render_layer_mask(layer["id"], MASK_DPI, RenderColor::Gray);
        break;  // one layer is enough to switch the groups and restore them
    }
    (void)extractor.render_layer_mask(Json("group_1"), MASK_DPI, RenderColor::Rgb);

    ColorExtractor colors(doc);
    const PageGeometry& page = doc->page1();
    (void)colors.get_color_at(page.rect.x0 + page.width() / 2, page.rect.y0 + page.height() / 2);
    (void)colors.get_elements_in_rect(page.rect.x0, page.rect.y0, page.rect.x1, page.rect.y1);
    int keys = 0;
    for (const auto& [key, entry] : colors.get_colors()) {
        (void)colors.render_color_mask(key, MASK_DPI);
        if (++keys == 3) break;
    }
    std::vector<std::string> ids;
    for (const ElementRecord& e : colors.elements) {
        (void)ColorExtractor::get_effective_rect(e);
        if (ids.size() < 8) ids.push_back(e.id);
    }
    ids.push_back("elem_999999");
    (void)colors.render_elements_batch_mask(ids, MASK_DPI);

    // The base texture renders at 72 dpi at least: a crop of at most 100 x 100 points for every
    // page, the whole page (and its overhang) only for small ones. Larger renders would only
    // spend the run's time in resizing.
    const double cw = std::min(0.2, 100.0 / std::max(1.0, page.width()));
    const double ch = std::min(0.2, 100.0 / std::max(1.0, page.height()));
    (void)render_base_texture(*doc, QRectF(0.45, 0.4, cw, ch), 48, "Cylindrical");
    if (page.width() * page.height() <= 250.0 * 250.0) {
        (void)render_base_texture(*doc, std::nullopt, 48, "Cylindrical");
        (void)render_base_texture(*doc, QRectF(0.25, -0.5, 1.0, 1.0), 48);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    try {
        const auto doc = PdfDocument::open_bytes(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), "fuzz.pdf");
        analyse(doc);
    } catch (const std::exception&) {
        // A damaged document is refused, or a pass over it fails, with an error.
    }
    return 0;
}
