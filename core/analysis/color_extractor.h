#pragma once
// Page 1 as a flat list of elements (paths, image placements, text spans) filed under colour keys,
// with clip-aware bounds, hit tests and the ink and element mask renders.
#include "core/image/raster.h"
#include "core/pdf/page_content.h"
#include "core/pdf/page_geometry.h"
#include "core/pdf/page_images.h"
#include "core/pdf/page_text.h"
#include "core/pdf/page_trace.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brelvik {

class PdfDocument;
class BridgeManifest;

struct ElementRecord {
    std::string type;  // "path", "image" or "text"
    std::string id;    // "elem_" + creation number
    std::string color_key;
    std::string paint_type;  // "fill", "stroke", "clip", "image" or "text"

    // Paths.
    int path_index = -1;
    PageDrawing draw_cmd;
    bool is_visible = false;

    // Images.
    int xref = 0;
    Rect bbox;
    ImageInfo img_info;
    std::optional<std::string> linked_clip_id;
    std::optional<Rect> clipped_bbox;
    // The clip paths in force where the image is painted (their path_index, outermost first): the
    // candidates of the clip linking. Empty for an image that is not painted on the page.
    std::vector<int> clip_paths;

    // Text.
    TextSpan span;
};

struct ColorEntry {
    int count = 0;
    std::vector<size_t> items;  // indexes into ColorExtractor::elements, in the order added
};

// Colour keys in first-seen order.
class ColorRegistry {
public:
    using value_type = std::pair<std::string, ColorEntry>;
    ColorEntry& entry(const std::string& key);  // created with count 0 on first use
    const ColorEntry* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    size_t size() const { return entries_.size(); }
    std::vector<value_type>::const_iterator begin() const { return entries_.begin(); }
    std::vector<value_type>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<value_type> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// "Fill (1.00,0.00,0.00)": the mode word and each component with two decimals.
std::string color_key_text(std::string_view mode, const std::vector<double>& components);

class ColorExtractor {
public:
    // Runs the whole analysis of page 1. Throws on a failure outside the guarded passes.
    explicit ColorExtractor(std::shared_ptr<PdfDocument> document);
    ColorExtractor(const ColorExtractor&) = delete;
    ColorExtractor& operator=(const ColorExtractor&) = delete;

    std::shared_ptr<PdfDocument> doc;
    std::vector<ElementRecord> elements;  // id order: elements[n].id == "elem_n"
    ColorRegistry colors;
    int _next_id = 0;

    // Largest count first; equal counts keep first-seen order.
    std::vector<std::pair<std::string, const ColorEntry*>> get_colors() const;
    const ElementRecord* get_element_by_id(std::string_view id) const;
    ElementRecord* get_element_by_id(std::string_view id);
    // The clip-aware bounds; none for clip paths.
    static std::optional<Rect> get_effective_rect(const ElementRecord& record);
    // Smallest element under a page point (text before paths before images on equal areas).
    const ElementRecord* get_color_at(double x, double y) const;
    // Every element whose effective bounds overlap the rectangle, in id order.
    std::vector<const ElementRecord*> get_elements_in_rect(double x0, double y0, double x1, double y1) const;

    // The same masks in memory: premultiplied RGBA for an ink (none for an unknown key), RGB for
    // the elements. Throw on a failed render.
    std::optional<Raster> render_color_mask(const std::string& color_key, int dpi) const;
    Raster render_elements_batch_mask(const std::vector<std::string>& elem_ids, int dpi) const;

    // The key's paths in their own styles and its text in black on transparency (RGBA PNG at
    // page 1's size). False for an unknown key or a failed render or write; `failure` then gets
    // the reason of a failed render or write, and stays empty for an unknown key.
    // With `rendered`, the render written is also handed back.
    bool export_color_mask(const std::string& color_key, const QString& output_path, int dpi = 150,
                           Raster* rendered = nullptr, std::string* failure = nullptr) const;
    // The listed elements white on black (RGB PNG at page 1's size). False for an empty list;
    // unknown ids are skipped. A failed render or write throws.
    bool export_elements_batch_mask(const std::vector<std::string>& elem_ids, const QString& output_path,
                                    int dpi = 150, bool as_mask = true, Raster* rendered = nullptr) const;

    // Takes the visible rectangles of clipped images from an Illustrator-bridge manifest.
    void apply_manifest_clip_bounds(const BridgeManifest& manifest);

private:
    ElementRecord& add_element(ElementRecord record);
    void add_paths(const std::vector<PageDrawing>& drawings);
    void add_hidden_placements(const std::vector<PageDrawing>& drawings,
                               std::vector<ImagePlacement>& working);
    void add_images(const std::vector<ImagePlacement>& working);
    void add_form_images(const std::vector<ImagePlacement>& visible);
    void add_text(std::vector<TextSpan> spans);
    void link_clips();

    std::unordered_set<int> registered_xrefs_;
};

}  // namespace brelvik
