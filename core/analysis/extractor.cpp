/*
 * Reads an artwork's layers and page 1 drawings when an extractor is constructed, then answers
 * layer mask requests and point picks from them. The layer ids put into metadata are the ones the
 * mask methods take back: layer_number_of turns an id into a number, and render_layer_mask reads
 * that number by the same list-or-object choice build_layer_list made. Masks are recorded from the
 * document with its layer states switched for a moment, while picking looks only at the drawings
 * cached at construction.
 */
#include "core/analysis/extractor.h"

#include "core/base/atomic_file.h"
#include "core/base/checked_number.h"
#include "core/base/console.h"
#include "core/image/png_io.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <charconv>

namespace brelvik {

AIExtractor::AIExtractor(const QString& path) : AIExtractor(PdfDocument::open(path)) {}

// Members are initialised in their declared order, which this list relies on: the path is read
// before the pointer is moved away, content_ needs doc, and _cache_drawings is a reference into
// content_, so it is valid only while content_ holds that page.
AIExtractor::AIExtractor(std::shared_ptr<PdfDocument> document)
    : file_path(document->path()),
      doc(std::move(document)),
      // One run of the page for the drawings here and the element analysis that follows on it.
      content_(page1_content(*doc)),
      _cache_drawings(content_->trace.drawings) {
    metadata = Json::object();
    metadata["layers"] = Json::array();
    metadata["page_count"] = doc->page_count();
    build_layer_list();
}

void AIExtractor::build_layer_list() {
    auto lock = doc->lock();
    Json& layers = metadata["layers"];
    // Each layer gets one made-up child, "group_" plus the layer's own number and always on; layer
    // 3 carries "group_3", which layer_number_of maps back to 3.
    auto add = [&layers](long long id, const std::string& name, bool on) {
        Json child = Json::object();
        child["id"] = "group_" + std::to_string(id);
        child["name"] = "Isolated Elements";
        child["type"] = "Sub-Layer";
        child["on"] = true;
        Json layer = Json::object();
        layer["id"] = id;
        layer["name"] = name;
        layer["type"] = "Layer";
        layer["on"] = on;
        layer["children"] = Json::array({child});
        layers.push_back(std::move(layer));
    };
    // The document's own layer list wins. Its ids are item numbers, which render_layer_mask uses
    // as positions in the same list.
    const std::vector<OcUiItem> items = doc->ui_items();
    if (!items.empty()) {
        console_line("EXTRACTOR: Found " + std::to_string(items.size()) + " configuration layers.");
        for (const auto& it : items) add(it.number, it.text, it.on);
        return;
    }
    // Without a list the ids are object numbers, and every layer is reported as on.
    const int n = doc->ocg_count();
    console_line("EXTRACTOR: Falling back to " + std::to_string(n) + " OCGs.");
    for (int i = 0; i < n; ++i) add(doc->ocg_object_number(i), doc->ocg_name(i), true);
}

std::optional<long long> layer_number_of(const Json& layer_id) {
    // The unsigned test comes first because is_number_integer is also true for unsigned values.
    if (layer_id.is_number_unsigned()) return long_value(layer_id);
    if (layer_id.is_number_integer()) return layer_id.get<long long>();
    if (layer_id.is_number_float())
        return checked_trunc<long long>(layer_id.get<double>());  // 1e300 names none
    if (!layer_id.is_string()) return std::nullopt;
    std::string_view s = layer_id.get_ref<const std::string&>();
    if (s.substr(0, 6) == "group_") s.remove_prefix(6);
    long long v = 0;
    // The whole rest of the string must be a number: "group_12" gives 12, while "12a", "group_"
    // and an empty string give nothing, as does a number too large for long long.
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The whole path is searched, folders included: "masks/a.png" is grey, "Mask_preview.png" is not.
bool AIExtractor::layer_mask_is_grey(const QString& output_path) {
    const QString lower = output_path.toLower();
    return lower.contains("mask") && !lower.contains("preview");
}

// The page is recorded while the guard holds the changed layer states and rendered after the guard
// has ended. A number outside the list, such as 7 with five items, leaves target at -1, so no
// group is enabled and just the content outside the layers is drawn.
Raster AIExtractor::render_layer_mask(const Json& layer_id, int dpi, RenderColor color) const {
    const std::optional<long long> number = layer_number_of(layer_id);
    RecordedPage page;
    {
        OcgStateGuard guard(*doc);
        // Which group is the requested one: by list item when the document has a list, else by
        // object number. Any other id leaves every group off.
        int target = -1;
        if (number) {
            const std::vector<OcUiItem> items = doc->ui_items();
            if (!items.empty()) {
                if (*number >= 0 && *number < static_cast<long long>(items.size()))
                    target = items[static_cast<size_t>(*number)].ocg_index;
            } else {
                for (int i = 0, n = doc->ocg_count(); i < n; ++i)
                    if (doc->ocg_object_number(i) == *number) target = i;
            }
        }
        // Every group is set, not just the target, so the result does not depend on what was
        // switched on before.
        for (int i = 0, n = doc->ocg_count(); i < n; ++i) doc->set_ocg_enabled(i, i == target);
        page = record_page1(*doc);
    }
    // The layer states are back as they were; the recording keeps the requested layer alone.
    return page.render(dpi, color, true);
}

QString AIExtractor::export_layer_mask(const Json& layer_id, const QString& output_path, int dpi,
                                       Raster* rendered) {
    const RenderColor color = layer_mask_is_grey(output_path) ? RenderColor::Gray : RenderColor::Rgb;
    const std::string id_text = layer_id.is_string() ? layer_id.get<std::string>() : layer_id.dump();
    // Render and write failures alike come out as LayerMaskError naming the layer. The caller's
    // raster is filled only after the file is written, so it stays untouched on failure.
    try {
        Raster r = render_layer_mask(layer_id, dpi, color);
        write_file_atomically(output_path, encode_raster_png(r, PngSpeed::Fast));
        if (rendered) *rendered = std::move(r);
    } catch (const std::exception& e) {
        const std::string msg = "Render Failed for layer " + id_text + ": " + e.what();
        console_line(msg);
        throw LayerMaskError(msg);
    }
    return output_path;
}

// On a page from 0,0 to 600,800 the input 0.5, 0.25 becomes the point 300,200 and the square
// 298..302 by 198..202. The test uses bounding rectangles, so a point in the empty middle of a
// ring still hits it.
AIExtractor::ElementAt AIExtractor::get_element_at(double norm_x, double norm_y) const {
    const Rect& page = doc->page1().rect;
    const double x = page.x0 + norm_x * page.width();
    const double y = page.y0 + norm_y * page.height();
    const Rect square{x - 2, y - 2, x + 2, y + 2};
    // Painting order puts the topmost drawing last, so the search runs backwards and stops at the
    // first hit. The index counts skipped clips too, which keeps "path_" ids equal to positions in
    // _cache_drawings.
    for (size_t i = _cache_drawings.size(); i-- > 0;) {
        // A clip paints nothing: every layer of an Illustrator file opens with one the artboard's size.
        if (_cache_drawings[i].kind == PageDrawing::Kind::Clip) continue;
        if (_cache_drawings[i].rect.intersects(square))
            return {"path_" + std::to_string(i), _cache_drawings[i].rect, "Element"};
    }
    return {};
}

}  // namespace brelvik
