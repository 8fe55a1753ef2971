/*
 * Records paths and text into a MuPDF display list and turns the list into a raster at the end.
 * The constructor fixes the scale from points to pixels and the pixel box, and opens a device that
 * writes into the list. The fill, stroke and text calls pass that scale along, so the recorded
 * content is already in pixels. finish() closes the device and renders the list, so it comes last.
 * All calls use the context taken in the constructor, which MuPDF allows one thread at a time to
 * use.
 */
#include "core/pdf/vector_canvas.h"

#include "banded_render.h"
#include "mupdf_support.h"

#include <algorithm>

namespace brelvik {
namespace {

// Gives the library's drop call the shape MuPtr expects as its template argument.
void drop_stroke(fz_context* ctx, fz_stroke_state* s) { fz_drop_stroke_state(ctx, s); }
using StrokePtr = MuPtr<fz_stroke_state, drop_stroke>;

// The faithful path, with its own closures.
PathPtr make_path(fz_context* ctx, const std::vector<PathSegment>& segs) {
    // A path that fails halfway is dropped in fz_catch and the error is passed on to mu_try, so
    // ownership is taken after the whole path stands. MuPDF's errors jump rather than unwind, so
    // nothing with a destructor may be created inside fz_try, and the block must not be left by
    // return.
    fz_path* path = nullptr;
    mu_try(ctx, [&] {
        path = fz_new_path(ctx);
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
                        // The first two points are the Bézier controls and the third is the end
                        // point.
                        fz_curveto(ctx, path, static_cast<float>(s.p[0].x), static_cast<float>(s.p[0].y),
                                   static_cast<float>(s.p[1].x), static_cast<float>(s.p[1].y),
                                   static_cast<float>(s.p[2].x), static_cast<float>(s.p[2].y));
                        break;
                    case PathSegment::Close:
                        // Matters for strokes: a closed outline gets a join at its start point,
                        // where an open one would get two caps.
                        fz_closepath(ctx, path);
                        break;
                }
            }
        }
        fz_catch(ctx) {
            fz_drop_path(ctx, path);
            fz_rethrow(ctx);
        }
    });
    return mu_own<PathPtr>(ctx, path);
}

// Copies the style into the library's stroke object. At most 32 dash lengths are used, so a
// pattern of 40 keeps its first 32; with none the line is solid.
StrokePtr stroke_state(fz_context* ctx, const StrokeStyle& style) {
    const int n = static_cast<int>(std::min<size_t>(style.dash.size(), 32));
    fz_stroke_state* st = nullptr;
    mu_try(ctx, [&] { st = fz_new_stroke_state_with_dash_len(ctx, n); });
    // Owned at once. The plain assignments that follow cannot fail, so nothing else needs
    // guarding.
    StrokePtr owned(st, StrokePtr::deleter_type{ctx});
    st->linewidth = static_cast<float>(style.width);
    // The cap and join numbers of PDF (0 butt, 1 round, 2 square; 0 miter, 1 round, 2 bevel) equal
    // the library's enumerators, so a cast is enough. It checks nothing: the numbers have to be in
    // range already.
    st->start_cap = static_cast<fz_linecap>(style.caps[0]);
    st->dash_cap = static_cast<fz_linecap>(style.caps[1]);
    st->end_cap = static_cast<fz_linecap>(style.caps[2]);
    st->linejoin = static_cast<fz_linejoin>(style.join);
    st->miterlimit = static_cast<float>(style.miter_limit);
    st->dash_len = n;
    st->dash_phase = static_cast<float>(style.dash_phase);
    for (int i = 0; i < n; ++i) st->dash_list[i] = static_cast<float>(style.dash[static_cast<size_t>(i)]);
    return owned;
}

}  // namespace

// The fallback values repeat the member defaults of StrokeStyle, so a change to one set needs the
// same change in the other. Dashes are taken over as they are, and an empty list means a solid
// line.
StrokeStyle StrokeStyle::of(const PageDrawing& d) {
    StrokeStyle s;
    s.width = d.width.value_or(1.0);
    s.caps = d.line_cap.value_or(std::array<int, 3>{0, 0, 0});
    s.join = d.line_join.value_or(0);
    s.miter_limit = d.miter_limit.value_or(10.0);
    s.dash = d.dash_array;
    s.dash_phase = d.dash_phase;
    return s;
}

// Keeps the MuPDF types out of the header. The device writes into the list and is declared after
// it, so it is destroyed first.
struct VectorCanvas::State {
    fz_context* ctx = nullptr;
    bool alpha = false;
    fz_matrix ctm{};
    fz_irect box{};
    DisplayListPtr list;
    DevicePtr dev;
    FontPtr font;
    // Remembers a failed font load, so that later spans give up at once instead of trying again.
    bool font_failed = false;
};

VectorCanvas::VectorCanvas(const Rect& r, int dpi, bool alpha) : s_(std::make_unique<State>()) {
    fz_context* ctx = thread_context();
    s_->ctx = ctx;
    s_->alpha = alpha;
    // A point is 1/72 inch, so 144 dpi gives a factor of 2. There is no shift: a page rectangle
    // starting at x = 10 starts at pixel 20, and the box keeps that offset.
    s_->ctm = fz_scale(static_cast<float>(dpi / 72.0), static_cast<float>(dpi / 72.0));
    const fz_rect page{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                       static_cast<float>(r.y1)};
    // Rounds outwards to whole pixels but forgives a tiny excess, so that floating-point noise
    // does not add a row or column.
    s_->box = fz_round_rect(fz_transform_rect(page, s_->ctm));
    fz_display_list* list = nullptr;
    const fz_rect bounds = fz_rect_from_irect(s_->box);
    mu_try(ctx, [&] { list = fz_new_display_list(ctx, bounds); });
    s_->list = mu_own<DisplayListPtr>(ctx, list);
    fz_device* dev = nullptr;
    mu_try(ctx, [&] { dev = fz_new_list_device(ctx, list); });
    s_->dev = mu_own<DevicePtr>(ctx, dev);
}

VectorCanvas::~VectorCanvas() = default;

// The path is in page points and the matrix is applied as it is recorded. Path and colour are
// fetched before mu_try, which leaves the lambda with plain pointers and numbers.
void VectorCanvas::fill(const std::vector<PathSegment>& segs, bool even_odd, const Rgb& rgb, double alpha) {
    fz_context* ctx = s_->ctx;
    fz_device* dev = s_->dev.get();
    const fz_matrix ctm = s_->ctm;
    PathPtr owned = make_path(ctx, segs);
    const fz_path* path = owned.get();
    const float* colour = rgb.data();
    const float a = static_cast<float>(alpha);
    mu_try(ctx, [&] {
        fz_fill_path(ctx, dev, path, even_odd ? 1 : 0, ctm, fz_device_rgb(ctx), colour, a,
                     fz_default_color_params);
    });
}

// The outline does not cross itself, so both fill rules would give the same area.
void VectorCanvas::fill_rect(const Rect& r, const Rgb& rgb) {
    const std::vector<PathSegment> segs = {{PathSegment::Move, {{r.x0, r.y0}}},
                                           {PathSegment::Line, {{r.x1, r.y0}}},
                                           {PathSegment::Line, {{r.x1, r.y1}}},
                                           {PathSegment::Line, {{r.x0, r.y1}}},
                                           {PathSegment::Close, {}}};
    fill(segs, false, rgb, 1.0);
}

// The line width is in points too and is scaled by the same matrix: 2 points at 144 dpi become 4
// pixels. Path and stroke style are both built before anything is recorded, so a failure in either
// adds nothing to the list.
void VectorCanvas::stroke(const std::vector<PathSegment>& segs, const StrokeStyle& style, const Rgb& rgb,
                          double alpha) {
    fz_context* ctx = s_->ctx;
    fz_device* dev = s_->dev.get();
    const fz_matrix ctm = s_->ctm;
    PathPtr owned = make_path(ctx, segs);
    StrokePtr st_owned = stroke_state(ctx, style);
    const fz_path* path = owned.get();
    const fz_stroke_state* st = st_owned.get();
    const float* colour = rgb.data();
    const float a = static_cast<float>(alpha);
    mu_try(ctx, [&] {
        fz_stroke_path(ctx, dev, path, st, ctm, fz_device_rgb(ctx), colour, a, fz_default_color_params);
    });
}

// Loads the font on the first call and keeps it for the rest. A library error on the way becomes
// false instead of an exception, so one bad span does not end the drawing. Glyphs advance by
// Helvetica's own widths, so the text can come out longer or shorter than in the document.
bool VectorCanvas::draw_text(const TextSpan& span, const Rgb& rgb) {
    fz_context* ctx = s_->ctx;
    try {
        if (!s_->font) {
            if (s_->font_failed) return false;
            fz_font* font = nullptr;
            try {
                mu_try(ctx, [&] { font = fz_new_base14_font(ctx, "Helvetica"); });
            } catch (const MupdfError&) {
                s_->font_failed = true;
                // Goes to the outer handler, which returns false.
                throw;
            }
            s_->font = mu_own<FontPtr>(ctx, font);
        }
        fz_device* dev = s_->dev.get();
        fz_font* font = s_->font.get();
        const fz_matrix ctm = s_->ctm;
        const float sz = static_cast<float>(span.size);
        const float dx = static_cast<float>(span.dir.x), dy = static_cast<float>(span.dir.y);
        // Turns font units into page points: the x axis follows the span's direction and the y
        // axis is flipped, because glyphs grow upwards while page y grows downwards. Size 12 with
        // direction (1, 0) gives 12, 0, 0, -12. The direction has to be a unit vector, or it would
        // scale the text as well.
        const fz_matrix trm =
            fz_make_matrix(sz * dx, sz * dy, sz * dy, -sz * dx, static_cast<float>(span.origin.x),
                           static_cast<float>(span.origin.y));
        const char* utf8 = span.text.c_str();
        const float* colour = rgb.data();
        fz_text* text = nullptr;
        mu_try(ctx, [&] { text = fz_new_text(ctx); });
        TextPtr owned = mu_own<TextPtr>(ctx, text);
        mu_try(ctx, [&] {
            // Laying out the string comes first, so when it fails the fill is not reached and the
            // list stays as it was.
            fz_show_string(ctx, text, font, trm, utf8, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            fz_fill_text(ctx, dev, text, ctm, fz_device_rgb(ctx), colour, 1.0f, fz_default_color_params);
        });
    } catch (const MupdfError&) {
        return false;
    }
    return true;
}

// Closing ends the recording before the list is read. The device is released here, so no drawing
// call may follow.
Raster VectorCanvas::finish() {
    fz_context* ctx = s_->ctx;
    fz_device* dev = s_->dev.get();
    mu_try(ctx, [&] { fz_close_device(ctx, dev); });
    s_->dev.reset();
    // The identity matrix is right because the scale was applied during recording; passing the
    // page matrix again would scale twice.
    return render_display_list(s_->list.get(), fz_identity, s_->box, false, s_->alpha, 0);
}

}  // namespace brelvik
