// Ink and element masks: the analysed records drawn straight onto a surface of page 1's size.
#include "core/analysis/color_extractor.h"
#include "core/base/atomic_file.h"
#include "core/base/console.h"
#include "core/image/png_io.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_error.h"
#include "core/pdf/vector_canvas.h"

#include <QByteArray>

namespace brelvik {
namespace {

void save_mask_png(const Raster& r, const QString& path) {
    write_file_atomically(path, encode_raster_png(r, PngSpeed::Fast));
}

Rgb rgb_of(const std::vector<double>& c) {
    Rgb out{};
    for (size_t i = 0; i < 3; ++i) out[i] = i < c.size() ? static_cast<float>(c[i]) : 0.0f;
    return out;
}

}  // namespace

std::optional<Raster> ColorExtractor::render_color_mask(const std::string& color_key, int dpi) const {
    const ColorEntry* entry = colors.find(color_key);
    if (!entry) return std::nullopt;
    auto lock = doc->lock();
    VectorCanvas canvas(doc->page1().rect, dpi, true);
    const Rgb black{0, 0, 0};
    for (size_t index : entry->items) {
        const ElementRecord& r = elements[index];
        if (r.type == "path") {
            const PageDrawing& d = r.draw_cmd;
            if (d.fill)
                canvas.fill(d.path, d.even_odd, rgb_of(*d.fill),
                            static_cast<float>(d.fill_opacity.value_or(1.0)));
            if (d.color)
                canvas.stroke(d.path, StrokeStyle::of(d), rgb_of(*d.color),
                              static_cast<float>(d.stroke_opacity.value_or(1.0)));
        } else if (r.type == "text") {
            canvas.draw_text(r.span, black);  // a span the font cannot show is left out
        }
        // Images are not drawn: an image key's ink mask stays transparent.
    }
    // The records are read; the drawing needs neither them nor the document.
    lock.unlock();
    return canvas.finish();
}

bool ColorExtractor::export_color_mask(const std::string& color_key, const QString& output_path, int dpi,
                                       Raster* rendered, std::string* failure) const {
    if (failure) failure->clear();
    try {
        std::optional<Raster> r = render_color_mask(color_key, dpi);
        if (!r) return false;
        save_mask_png(*r, output_path);
        if (rendered) *rendered = std::move(*r);
    } catch (const std::exception& e) {
        console_line(std::string("Error saving color mask: ") + e.what());
        if (failure) *failure = e.what();
        return false;
    }
    return true;
}

Raster ColorExtractor::render_elements_batch_mask(const std::vector<std::string>& elem_ids, int dpi) const {
    auto lock = doc->lock();
    VectorCanvas canvas(doc->page1().rect, dpi, false);
    const Rgb white{1, 1, 1};
    for (const std::string& id : elem_ids) {
        const ElementRecord* r = get_element_by_id(id);
        if (!r) continue;
        if (r->type == "path") {
            if (r->paint_type == "stroke")
                canvas.stroke(r->draw_cmd.path, StrokeStyle{}, white);
            else
                canvas.fill(r->draw_cmd.path, r->draw_cmd.even_odd, white);
        } else if (r->type == "text") {
            canvas.draw_text(r->span, white);  // as in the ink mask, a span that cannot be shown is left out
        } else if (r->type == "image") {
            try {
                if (r->linked_clip_id) {
                    // The linked clip's shape, even where it reaches past the image; a link to a
                    // record that is gone draws nothing.
                    if (const ElementRecord* clip = get_element_by_id(*r->linked_clip_id))
                        canvas.fill(clip->draw_cmd.path, clip->draw_cmd.even_odd, white);
                } else {
                    canvas.fill_rect(r->bbox, white);
                }
            } catch (const MupdfError&) {
                canvas.fill_rect(r->bbox, white);
            }
        }
    }
    lock.unlock();
    return canvas.finish();
}

bool ColorExtractor::export_elements_batch_mask(const std::vector<std::string>& elem_ids,
                                                const QString& output_path, int dpi, bool /*as_mask*/,
                                                Raster* rendered) const {
    // The white-on-black form is the only one there is.
    if (elem_ids.empty()) return false;
    Raster r = render_elements_batch_mask(elem_ids, dpi);
    save_mask_png(r, output_path);
    if (rendered) *rendered = std::move(r);
    return true;
}

}  // namespace brelvik
