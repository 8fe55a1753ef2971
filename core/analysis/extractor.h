#pragma once
// The handle on the artwork: its layers, page 1's drawings, layer masks and layer picking.
#include "core/base/json_io.h"
#include "core/image/raster.h"
#include "core/pdf/page_content.h"
#include "core/pdf/page_geometry.h"
#include "core/pdf/page_render.h"
#include "core/pdf/page_trace.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

class PdfDocument;

class LayerMaskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AIExtractor {
public:
    // Opens the artwork; a file the library cannot open, or one without pages, throws DocumentError.
    explicit AIExtractor(const QString& file_path);
    explicit AIExtractor(std::shared_ptr<PdfDocument> document);

    QString file_path;
    std::shared_ptr<PdfDocument> doc;
    Json metadata;  // {"layers": [DocumentLayer...], "page_count": n}

private:
    // Page 1's content as read at construction, shared with the element analysis of this document.
    std::shared_ptr<const PageContent> content_;

public:
    const std::vector<PageDrawing>& _cache_drawings;  // page 1, painting order

    const Json& get_info() const { return metadata; }

    // Page 1 with only `layer_id` visible (plus content outside optional content), written as PNG:
    // grey with alpha when the lower-cased path holds "mask" and not "preview", else RGB with alpha.
    // A Sub-Layer id ("group_" + N) shows its parent layer N. The document's layer states are
    // restored afterwards. Throws LayerMaskError on failure.
    // With `rendered`, the render written is also handed back.
    QString export_layer_mask(const Json& layer_id, const QString& output_path, int dpi = 150,
                              Raster* rendered = nullptr);
    // The same render in memory, grey or RGB with (premultiplied) alpha. Throws on failure.
    Raster render_layer_mask(const Json& layer_id, int dpi, RenderColor color) const;

    struct ElementAt {
        std::string id;  // "path_" + index, empty when nothing is hit
        std::optional<Rect> rect;
        std::string type;  // "Element"
    };
    // Topmost painted drawing (clip paths are never picked) within 2 points of a page point given
    // normalised 0..1.
    ElementAt get_element_at(double norm_x, double norm_y) const;

    // Whether a layer-mask path gets the grey colour model.
    static bool layer_mask_is_grey(const QString& output_path);

private:
    void build_layer_list();
};

// The layer number a Layer or Sub-Layer entry id names: 3, "3" and "group_3" give 3.
std::optional<long long> layer_number_of(const Json& layer_id);

}  // namespace brelvik
