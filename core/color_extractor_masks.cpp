// Ink and element masks: the analysed records drawn straight onto a pixmap of page 1's size.
#include "core/atomic_file.h"
#include "core/banded_render.h"
#include "core/color_extractor.h"
#include "core/console.h"
#include "core/mupdf_support.h"
#include "core/pdf_document.h"

#include <QByteArray>

namespace brelvik {
namespace {

void drop_stroke(fz_context* ctx, fz_stroke_state* s) { fz_drop_stroke_state(ctx, s); }
using StrokePtr = MuPtr<fz_stroke_state, drop_stroke>;

// Page 1's area at a dpi with a device recording what is drawn on it; the recording is drawn in
// bands on the worker threads at the end. Page points map to its pixels.
class MaskCanvas {
public:
    // Both callers hold the document's lock here, because the page rectangle is read from the
    // document. Afterwards the canvas keeps its own matrix, box and list and no longer needs the
    // document.
    MaskCanvas(const PdfDocument& doc, int dpi, bool alpha) : ctx_(thread_context()), alpha_(alpha) {
        const Rect& r = doc.page1().rect;
        // Page points are 1/72 inch, so 144 dpi gives a scale of 2 and a 612 x 792 point page
        // becomes 1224 x 1584 pixels.
        ctm_ = fz_scale(static_cast<float>(dpi / 72.0), static_cast<float>(dpi / 72.0));
        const fz_rect page{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                           static_cast<float>(r.y1)};
        // The box keeps the page's scaled origin, so a page rectangle that does not start at 0,0
        // still lines up with the shapes drawn through ctm_.
        box_ = fz_round_rect(fz_transform_rect(page, ctm_));
        fz_context* ctx = ctx_;
        fz_display_list* list = nullptr;
        const fz_rect bounds = fz_rect_from_irect(box_);
        // The raw pointer is filled inside mu_try and gets its owner only afterwards: MuPDF
        // reports errors with longjmp, which runs no C++ destructors on its way.
        mu_try(ctx, [&] { list = fz_new_display_list(ctx, bounds); });
        list_ = mu_own<DisplayListPtr>(ctx, list);
        fz_device* dev = nullptr;
        mu_try(ctx, [&] { dev = fz_new_list_device(ctx, list); });
        dev_ = mu_own<DevicePtr>(ctx, dev);
    }

    fz_context* ctx() const { return ctx_; }
    fz_device* dev() const { return dev_.get(); }
    fz_matrix ctm() const { return ctm_; }

    // Ends the recording and draws it: transparent with alpha, else on black.
    Raster finish() {
        // Call this once, after the last drawing: it gives the device up, so dev() is null from
        // then on.
        fz_context* ctx = ctx_;
        fz_device* dev = dev_.get();
        // The device must be closed before it is dropped, so that the recording is complete when
        // it is drawn.
        mu_try(ctx, [&] { fz_close_device(ctx, dev); });
        dev_.reset();
        // The shapes were recorded with ctm_ already applied, so the list is in pixels and is
        // drawn with the identity; passing ctm_ again would scale it twice.
        return render_display_list(list_.get(), fz_identity, box_, false, alpha_, 0);
    }

private:
    fz_context* ctx_;
    bool alpha_;
    fz_matrix ctm_;
    fz_irect box_;
    DisplayListPtr list_;
    // Declared after list_, so it is destroyed first when an exception ends the canvas before
    // finish().
    DevicePtr dev_;
};

void save_mask_png(const Raster& r, const QString& path) {
    write_file_atomically(path, encode_raster_png(r, PngSpeed::Fast));
}

// The drawing's faithful path, with its own closures.
PathPtr make_path(fz_context* ctx, const std::vector<PathSegment>& segs) {
    // Replays the segments one for one. Nothing is closed implicitly here, which matters for
    // strokes: an open subpath gets end caps, a closed one a join.
    fz_path* path = nullptr;
    mu_try(ctx, [&] {
        path = fz_new_path(ctx);
        // The path is created before this block, so its pointer is still well defined after a
        // longjmp and the catch branch can drop it. If fz_new_path itself fails, there is nothing
        // to drop yet.
        fz_try(ctx) {
            for (const PathSegment& s : segs) {
                switch (s.op) {
                    case PathSegment::Move:
                        fz_moveto(ctx, path, static_cast<float>(s.p[0].x), static_cast<float>(s.p[0].y));
                        break;
                    case PathSegment::Line:
                        fz_lineto(ctx, path, static_cast<float>(s.p[0].x), static_cast<float>(s.p[0].y));
                        break;
                    case PathSegment::Curve:
                        // p[0] and p[1] are the control points and p[2] is the end point; the
                        // curve starts at the current point.
                        fz_curveto(ctx, path, static_cast<float>(s.p[0].x), static_cast<float>(s.p[0].y),
                                   static_cast<float>(s.p[1].x), static_cast<float>(s.p[1].y),
                                   static_cast<float>(s.p[2].x), static_cast<float>(s.p[2].y));
                        break;
                    case PathSegment::Close:
                        fz_closepath(ctx, path);
                        break;
                }
            }
        }
        fz_catch(ctx) {
            fz_drop_path(ctx, path);
            // The error goes on to mu_try after the cleanup, so the half-built path never reaches
            // an owner.
            fz_rethrow(ctx);
        }
    });
    return mu_own<PathPtr>(ctx, path);
}

PathPtr rect_path(fz_context* ctx, const Rect& r) {
    // The corners run around the edge in order; swapping two of them would make a bow tie instead
    // of a rectangle.
    const std::vector<PathSegment> segs = {{PathSegment::Move, {{r.x0, r.y0}}},
                                           {PathSegment::Line, {{r.x1, r.y0}}},
                                           {PathSegment::Line, {{r.x1, r.y1}}},
                                           {PathSegment::Line, {{r.x0, r.y1}}},
                                           {PathSegment::Close, {}}};
    return make_path(ctx, segs);
}

void fill(MaskCanvas& c, const fz_path* path, bool even_odd, const float rgb[3], float alpha) {
    fz_context* ctx = c.ctx();
    fz_device* dev = c.dev();
    const fz_matrix ctm = c.ctm();
    mu_try(ctx, [&] {
        fz_fill_path(ctx, dev, path, even_odd ? 1 : 0, ctm, fz_device_rgb(ctx), rgb, alpha,
                     fz_default_color_params);
    });
}

void stroke(MaskCanvas& c, const fz_path* path, const fz_stroke_state* st, const float rgb[3], float alpha) {
    fz_context* ctx = c.ctx();
    fz_device* dev = c.dev();
    const fz_matrix ctm = c.ctm();
    mu_try(ctx, [&] {
        fz_stroke_path(ctx, dev, path, st, ctm, fz_device_rgb(ctx), rgb, alpha, fz_default_color_params);
    });
}

// The drawing's own stroke style; what the trace did not record takes the usual defaults.
StrokePtr stroke_state_of(fz_context* ctx, const PageDrawing& d) {
    // At most 32 dash entries are used: a pattern of 40 keeps its first 32. The same n sizes the
    // allocation, sets dash_len and bounds the copy loop, so the three must stay in step.
    const int n = static_cast<int>(std::min<size_t>(d.dash_array.size(), 32));
    fz_stroke_state* st = nullptr;
    mu_try(ctx, [&] { st = fz_new_stroke_state_with_dash_len(ctx, n); });
    StrokePtr owned(st, StrokePtr::deleter_type{ctx});
    // Only a missing width becomes 1.0; a recorded 0 stays 0.
    st->linewidth = static_cast<float>(d.width.value_or(1.0));
    // The three entries are the caps for the start, the dashes and the end, in that order. The
    // default 0 is a butt cap, as the default join 0 is a miter join.
    const std::array<int, 3> caps = d.line_cap.value_or(std::array<int, 3>{0, 0, 0});
    st->start_cap = static_cast<fz_linecap>(caps[0]);
    st->dash_cap = static_cast<fz_linecap>(caps[1]);
    st->end_cap = static_cast<fz_linecap>(caps[2]);
    st->linejoin = static_cast<fz_linejoin>(d.line_join.value_or(0));
    st->miterlimit = static_cast<float>(d.miter_limit.value_or(10.0));
    st->dash_len = n;
    st->dash_phase = static_cast<float>(d.dash_phase);
    for (int i = 0; i < n; ++i) st->dash_list[i] = static_cast<float>(d.dash_array[static_cast<size_t>(i)]);
    return owned;
}

void rgb_of(const std::vector<double>& c, float out[3]) {
    // fz_device_rgb reads three floats, so three are always written: an empty list gives black,
    // and entries after the third are not read.
    for (size_t i = 0; i < 3; ++i) out[i] = i < c.size() ? static_cast<float>(c[i]) : 0.0f;
}

// Helvetica at the span's size, upright on the span's own baseline direction.
void draw_span(MaskCanvas& c, fz_font* font, const TextSpan& span, const float rgb[3]) {
    fz_context* ctx = c.ctx();
    fz_device* dev = c.dev();
    const fz_matrix ctm = c.ctm();
    const float s = static_cast<float>(span.size);
    const float dx = static_cast<float>(span.dir.x), dy = static_cast<float>(span.dir.y);
    // Glyph space has y pointing up and page space has it pointing down, hence the minus sign.
    // Size 12 with direction (1, 0) gives (12, 0, 0, -12); direction (0, 1) gives (0, 12, 12, 0),
    // text running down the page.
    const fz_matrix trm = fz_make_matrix(s * dx, s * dy, s * dy, -s * dx, static_cast<float>(span.origin.x),
                                         static_cast<float>(span.origin.y));
    const char* utf8 = span.text.c_str();
    fz_text* text = nullptr;
    mu_try(ctx, [&] { text = fz_new_text(ctx); });
    // Owned before the next mu_try, so the text object is released even when showing the string
    // fails.
    TextPtr owned = mu_own<TextPtr>(ctx, text);
    mu_try(ctx, [&] {
        fz_show_string(ctx, text, font, trm, utf8, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        fz_fill_text(ctx, dev, text, ctm, fz_device_rgb(ctx), rgb, 1.0f, fz_default_color_params);
    });
}

FontPtr helvetica(fz_context* ctx) {
    fz_font* font = nullptr;
    mu_try(ctx, [&] { font = fz_new_base14_font(ctx, "Helvetica"); });
    return mu_own<FontPtr>(ctx, font);
}

}  // namespace

// Records the key's elements in the order of its item list, so later ones cover earlier ones, then
// draws them on a transparent ground. An unknown key gives nullopt, which differs from a known key
// whose mask is blank.
std::optional<Raster> ColorExtractor::render_color_mask(const std::string& color_key, int dpi) const {
    const ColorEntry* entry = colors.find(color_key);
    if (!entry) return std::nullopt;
    auto lock = doc->lock();
    MaskCanvas canvas(*doc, dpi, true);
    fz_context* ctx = canvas.ctx();
    // Created at the first text element and then reused, so a key without text never loads it.
    FontPtr font;
    const float black[3] = {0, 0, 0};
    for (size_t index : entry->items) {
        const ElementRecord& r = elements[index];
        if (r.type == "path") {
            const PageDrawing& d = r.draw_cmd;
            PathPtr path = make_path(ctx, d.path);
            float rgb[3];
            // The fill goes first so that the stroke lies on top of it, as when PDF paints both.
            // Either may be absent, and a missing opacity counts as opaque.
            if (d.fill) {
                rgb_of(*d.fill, rgb);
                fill(canvas, path.get(), d.even_odd, rgb, static_cast<float>(d.fill_opacity.value_or(1.0)));
            }
            if (d.color) {
                rgb_of(*d.color, rgb);
                StrokePtr st = stroke_state_of(ctx, d);
                stroke(canvas, path.get(), st.get(), rgb, static_cast<float>(d.stroke_opacity.value_or(1.0)));
            }
        } else if (r.type == "text") {
            try {
                if (!font) font = helvetica(ctx);
                draw_span(canvas, font.get(), r.span, black);
            } catch (const MupdfError&) {
                // A span the font cannot show is left out.
            }
        }
        // Images are not drawn: an image key's ink mask stays transparent.
    }
    // The records are read; the drawing needs neither them nor the document.
    lock.unlock();
    return canvas.finish();
}

// Returns false for an unknown key and for a standard exception, which is logged. The caller's
// raster is set only after the file has been written, so a failed save leaves it untouched.
bool ColorExtractor::export_color_mask(const std::string& color_key, const QString& output_path, int dpi,
                                       Raster* rendered) const {
    try {
        std::optional<Raster> r = render_color_mask(color_key, dpi);
        if (!r) return false;
        save_mask_png(*r, output_path);
        if (rendered) *rendered = std::move(*r);
    } catch (const std::exception& e) {
        console_line(std::string("Error saving color mask: ") + e.what());
        return false;
    }
    return true;
}

// Paints the listed elements flat white on black, ignoring their own colours and opacities, so
// overlapping shapes merge into one area. Ids without a record are skipped; if none is known, the
// result is all black.
Raster ColorExtractor::render_elements_batch_mask(const std::vector<std::string>& elem_ids, int dpi) const {
    auto lock = doc->lock();
    MaskCanvas canvas(*doc, dpi, false);
    fz_context* ctx = canvas.ctx();
    FontPtr font;
    const float white[3] = {1, 1, 1};
    // One style for all stroked paths here: width 1 in page points, so 2 pixels at 144 dpi. The
    // record's own stroke style is not consulted.
    fz_stroke_state plain = fz_default_stroke_state;
    for (const std::string& id : elem_ids) {
        const ElementRecord* r = get_element_by_id(id);
        if (!r) continue;
        if (r->type == "path") {
            PathPtr path = make_path(ctx, r->draw_cmd.path);
            // Only the paint type "stroke" draws the outline; any other value fills the shape by
            // the drawing's own winding rule.
            if (r->paint_type == "stroke")
                stroke(canvas, path.get(), &plain, white, 1.0f);
            else
                fill(canvas, path.get(), r->draw_cmd.even_odd, white, 1.0f);
        } else if (r->type == "text") {
            try {
                if (!font) font = helvetica(ctx);
                draw_span(canvas, font.get(), r->span, white);
            } catch (const MupdfError&) {
                // As in the ink mask, a span that cannot be shown is left out.
            }
        } else if (r->type == "image") {
            try {
                if (r->linked_clip_id) {
                    // The linked clip's shape, even where it reaches past the image; a link to a
                    // record that is gone draws nothing.
                    if (const ElementRecord* clip = get_element_by_id(*r->linked_clip_id)) {
                        PathPtr path = make_path(ctx, clip->draw_cmd.path);
                        fill(canvas, path.get(), clip->draw_cmd.even_odd, white, 1.0f);
                    }
                } else {
                    PathPtr path = rect_path(ctx, r->bbox);
                    fill(canvas, path.get(), false, white, 1.0f);
                }
            } catch (const MupdfError&) {
                // When the clip's shape cannot be drawn, the image's bounding box stands in for
                // it. An error in this second attempt is not caught here and ends the whole mask.
                PathPtr path = rect_path(ctx, r->bbox);
                fill(canvas, path.get(), false, white, 1.0f);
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
    // Errors from drawing or saving reach the caller, whereas export_color_mask turns standard
    // exceptions into false. A list holding only unknown ids still writes a file, all black.
    Raster r = render_elements_batch_mask(elem_ids, dpi);
    save_mask_png(r, output_path);
    // Moved out last, because saving still needs the pixels.
    if (rendered) *rendered = std::move(r);
    return true;
}

}  // namespace brelvik
