/*
 * Runs page 1 through a custom MuPDF device and collects its paths, clips and images in painting
 * order. trace_page1_locked wires the device callbacks to one TraceState on its stack,
 * run_contents drives the page's own content, and annotations and widgets follow through the same
 * device. Path callbacks build a PageDrawing with make_drawing, while images note which listed
 * clips enclose them. Text is not recorded but can be forwarded to a structured-text device, so
 * one run serves both readers. C++ exceptions are held in the state during the run and thrown once
 * the library has returned.
 */
#include "core/pdf/page_trace.h"

#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/pdf/pdf_document.h"
#include "page_run.h"

#include <atomic>
#include <cmath>
#include <set>

namespace brelvik {
namespace {

// Counts runs across all documents and threads. Relaxed order is enough because no other data is
// published through it.
std::atomic<long> content_runs{0};

// Everything the callbacks share during one trace. It must outlive the device, which holds only a
// plain pointer to it.
struct TraceState {
    const std::unordered_map<const void*, int>* image_xrefs = nullptr;
    std::set<std::string> ocg_names;
    std::vector<std::string> layer_stack;
    // One entry per clip in force: the drawing it became, or -1 for a clip that is not listed
    // (text, image masks, soft masks, clipping of hidden content).
    std::vector<int> clip_stack;
    PageTrace out;
    // Advanced by fills, strokes, listed clips and images. Text and unlisted clips leave it
    // unchanged.
    int seqno = 0;
    std::vector<PathSegment> segments;  // scratch of the drawing being made
    std::vector<PathItem> items;
    pdf_processor* content = nullptr;  // the interpreter of the page's own content, while it runs
    fz_device* text_sink = nullptr;    // structured text of the page's own content, when asked for
    // Once set, guarded callbacks do nothing and text is no longer forwarded, so the rest of the
    // run adds nothing to the result.
    bool failed = false;
    std::string failure;

    // Searches from the innermost entry outward for a known group name. With "Walls" as the only
    // group and a stack of "Walls", "Span", the answer is "Walls"; with no match it is empty.
    std::string current_layer() const {
        // Marked content that is not optional content (/P, /Span, ...) is pushed too; skip it.
        for (auto it = layer_stack.rbegin(); it != layer_stack.rend(); ++it)
            if (ocg_names.count(*it)) return *it;
        return {};
    }
    // The interpreter still sends clipping for content of switched-off layers, so that what
    // follows is bounded as the file says; nothing of it is painted.
    bool hidden() const { return content && content->hidden > 0; }
};

// The base device must stay the first member: the library passes fz_device pointers, and st casts
// them back to this type.
struct TraceDevice {
    fz_device super;
    TraceState* state;
};

TraceState& st(fz_device* dev) { return *reinterpret_cast<TraceDevice*>(dev)->state; }

Point xform(fz_matrix m, float x, float y) {
    const fz_point p = fz_transform_point(fz_make_point(x, y), m);
    return {p.x, p.y};
}

// The argument of the path walker: points are transformed by ctm as they arrive, so the stored
// segments are already in page space.
struct WalkState {
    fz_matrix ctm;
    std::vector<PathSegment>* segs;
};

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<WalkState*>(arg);
    w->segs->push_back({PathSegment::Move, {xform(w->ctm, x, y)}});
}
void walk_lineto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<WalkState*>(arg);
    w->segs->push_back({PathSegment::Line, {xform(w->ctm, x, y)}});
}
void walk_curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
    auto* w = static_cast<WalkState*>(arg);
    w->segs->push_back(
        {PathSegment::Curve, {xform(w->ctm, x1, y1), xform(w->ctm, x2, y2), xform(w->ctm, x3, y3)}});
}
void walk_closepath(fz_context*, void* arg) {
    auto* w = static_cast<WalkState*>(arg);
    w->segs->push_back({PathSegment::Close, {}});
}
// Writes a rectangle out as a closed subpath of three lines, the form derive_items recognises.
// Corners 0,0 and 10,5 give a move to 0,0, lines to 10,0, 10,5 and 0,5, then a close. Each corner
// is transformed by itself, so a rotated rectangle keeps its true shape.
void walk_rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
    auto* w = static_cast<WalkState*>(arg);
    auto& s = *w->segs;
    s.push_back({PathSegment::Move, {xform(w->ctm, x1, y1)}});
    s.push_back({PathSegment::Line, {xform(w->ctm, x2, y1)}});
    s.push_back({PathSegment::Line, {xform(w->ctm, x2, y2)}});
    s.push_back({PathSegment::Line, {xform(w->ctm, x1, y2)}});
    s.push_back({PathSegment::Close, {}});
}

// The null entries are optional: the library then sends those curve variants through walk_curveto
// as full cubic curves, so Curve segments always carry three points.
const fz_path_walker kWalker = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                                nullptr,     nullptr,     nullptr,      walk_rectto};

// Closeness within a thousandth of a unit on both axes absorbs the rounding left by the float
// transform.
bool near(Point a, Point b) { return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3; }

// Four corners in drawing order → "re" when the sides are axis-aligned, else "qu".
PathItem rect_or_quad(const Point c[4]) {
    // The first alternative has a horizontal first side, the second a vertical one, so both
    // drawing directions are accepted.
    const bool axis = (std::abs(c[0].y - c[1].y) < 1e-3 && std::abs(c[1].x - c[2].x) < 1e-3 &&
                       std::abs(c[2].y - c[3].y) < 1e-3 && std::abs(c[3].x - c[0].x) < 1e-3) ||
                      (std::abs(c[0].x - c[1].x) < 1e-3 && std::abs(c[1].y - c[2].y) < 1e-3 &&
                       std::abs(c[2].x - c[3].x) < 1e-3 && std::abs(c[3].y - c[0].y) < 1e-3);
    PathItem item;
    if (axis) {
        item.kind = PathItem::RectItem;
        // Minimum and maximum make the result independent of the starting corner: 10,20, 40,20,
        // 40,5, 10,5 becomes 10,5 and 40,20. Equal rectangles drawn differently therefore compare
        // equal.
        item.p[0] = {std::min({c[0].x, c[1].x, c[2].x, c[3].x}), std::min({c[0].y, c[1].y, c[2].y, c[3].y})};
        item.p[1] = {std::max({c[0].x, c[1].x, c[2].x, c[3].x}), std::max({c[0].y, c[1].y, c[2].y, c[3].y})};
        return item;
    }
    item.kind = PathItem::QuadItem;
    // Quad corners: upper left, upper right, lower left, lower right, in drawing order.
    item.p[0] = c[0];
    // The last two corners swap places because the item stores its points in rows while the path
    // goes round the outline.
    item.p[1] = c[1];
    item.p[2] = c[3];
    item.p[3] = c[2];
    return item;
}

// Splits the segments into subpaths and appends simplified items for each. A path without segments
// leaves close_path unset; otherwise it ends up describing the last subpath.
void derive_items(const std::vector<PathSegment>& segs, std::vector<PathItem>& items,
                  std::optional<bool>& close_path) {
    size_t i = 0;
    while (i < segs.size()) {
        if (segs[i].op != PathSegment::Move) {
            ++i;
            continue;
        }
        // One subpath: Move, then its segments, maybe a Close.
        const Point start = segs[i].p[0];
        size_t j = i + 1;
        while (j < segs.size() && segs[j].op != PathSegment::Move && segs[j].op != PathSegment::Close) ++j;
        const bool closed = j < segs.size() && segs[j].op == PathSegment::Close;
        // Counts only what lies between the move and the end of the subpath. For a move at 0,
        // three lines and a close at 4, j is 4 and nseg is 3.
        const size_t nseg = j - i - 1;
        // Three lines closed, or four lines back to the start: a rectangle or a quad.
        Point corners[5] = {start};
        bool quad_shape = false;
        // Checking the count first also keeps the index within corners, which has room for the
        // start and four line ends.
        if (nseg == 3 || nseg == 4) {
            bool all_lines = true;
            for (size_t k = i + 1; k < j; ++k) {
                all_lines = all_lines && segs[k].op == PathSegment::Line;
                corners[k - i] = segs[k].p[0];
            }
            // With three lines the close must supply the fourth side. With four, the last one has
            // to return to the start, and a close is not required.
            quad_shape = all_lines && ((nseg == 3 && closed) || (nseg == 4 && near(corners[4], start)));
        }
        if (quad_shape) {
            items.push_back(rect_or_quad(corners));
        } else {
            Point cur = start;
            for (size_t k = i + 1; k < j; ++k) {
                PathItem item;
                if (segs[k].op == PathSegment::Line) {
                    item.kind = PathItem::Line;
                    item.p[0] = cur;
                    item.p[1] = segs[k].p[0];
                    cur = segs[k].p[0];
                } else {
                    item.kind = PathItem::CurveItem;
                    item.p[0] = cur;
                    item.p[1] = segs[k].p[0];
                    item.p[2] = segs[k].p[1];
                    item.p[3] = segs[k].p[2];
                    cur = segs[k].p[2];
                }
                items.push_back(item);
            }
            // The side drawn by the close becomes a line of its own, unless the subpath already
            // ended at its start, where it would have no length.
            if (closed && !near(cur, start)) {
                PathItem item;
                item.kind = PathItem::Line;
                item.p[0] = cur;
                item.p[1] = start;
                items.push_back(item);
            }
        }
        close_path = closed;
        // Steps over the close when there is one; otherwise j is already the next move or the end
        // of the list.
        i = closed ? j + 1 : j;
    }
}

std::vector<double> to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color) {
    // Without colour management this is the library's plain conversion (CMYK and spot inks through
    // their alternate space); a colour-managed conversion would replace this one function.
    float rgb[3] = {0, 0, 0};
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
    return {rgb[0], rgb[1], rgb[2]};
}

// Fills in what all kinds of drawing share; the caller sets the kind and paint. The sequence
// number is read but not advanced here, so the caller must advance it after listing the drawing.
PageDrawing make_drawing(fz_context* ctx, TraceState& s, const fz_path* path, fz_matrix ctm, bool even_odd) {
    PageDrawing d;
    d.even_odd = even_odd;
    // Built in the state's scratch lists and copied once at their size: pages hold many thousands.
    s.segments.clear();
    WalkState w{ctm, &s.segments};
    fz_walk_path(ctx, path, &kWalker, &w);
    d.path.assign(s.segments.begin(), s.segments.end());
    // Without a stroke state the bounds are those of the bare outline, so the line width does not
    // widen the rectangle.
    const fz_rect r = fz_bound_path(ctx, path, nullptr, ctm);
    d.rect = {r.x0, r.y0, r.x1, r.y1};
    d.layer = s.current_layer();
    d.seqno = s.seqno;
    s.items.clear();
    derive_items(d.path, s.items, d.close_path);
    d.items.assign(s.items.begin(), s.items.end());
    return d;
}

// Lengths are scaled by the matrix expansion, the square root of the absolute determinant. A width
// of 2 under a scale of 2 by 8 becomes 2 times 4, which is 8. The miter limit is a ratio and stays
// as it is.
void apply_stroke(fz_context* ctx, PageDrawing& d, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha) {
    d.color = to_rgb(ctx, cs, color);
    d.stroke_opacity = alpha;
    d.width = stroke->linewidth * fz_matrix_expansion(ctm);
    d.line_cap = std::array<int, 3>{static_cast<int>(stroke->start_cap), static_cast<int>(stroke->dash_cap),
                                    static_cast<int>(stroke->end_cap)};
    d.line_join = static_cast<int>(stroke->linejoin);
    d.miter_limit = stroke->miterlimit;
    d.dash_array.clear();
    const double scale = fz_matrix_expansion(ctm);
    // At most 32 dash lengths are taken, each scaled like the width so that the pattern keeps its
    // proportions.
    for (int i = 0; i < stroke->dash_len && i < 32; ++i) d.dash_array.push_back(stroke->dash_list[i] * scale);
    d.dash_phase = stroke->dash_phase * scale;
}

// Runs a callback body and stores any standard exception in the state, because a C++ exception
// must not travel through the library's C frames. Only the first failure is kept;
// trace_page1_locked reports it after the run.
template <typename Fn>
void guarded(fz_device* dev, Fn&& fn) {
    TraceState& s = st(dev);
    if (s.failed) return;
    try {
        fn(s);
    } catch (const std::exception& e) {
        s.failed = true;
        s.failure = e.what();
    }
}

// A fill and a stroke next to each other in the list with the same items are one drawing: the
// later one's paint joins the earlier record, which keeps its own place, rectangle and layer.
bool merge_into_previous(TraceState& s, PageDrawing& d) {
    if (s.out.drawings.empty()) return false;
    PageDrawing& prev = s.out.drawings.back();
    // A record that is already FillStroke or a Clip matches neither case, so a third paint of the
    // same path starts a new record, and a listed clip between two paints keeps them apart.
    const bool opposite = (prev.kind == PageDrawing::Kind::Fill && d.kind == PageDrawing::Kind::Stroke) ||
                          (prev.kind == PageDrawing::Kind::Stroke && d.kind == PageDrawing::Kind::Fill);
    // Items are compared exactly, without tolerance: the same path under the same matrix gives
    // identical numbers.
    if (!opposite || prev.items != d.items) return false;
    if (d.kind == PageDrawing::Kind::Fill) {
        prev.fill = std::move(d.fill);
        prev.fill_opacity = d.fill_opacity;
        prev.even_odd = d.even_odd;
    } else {
        prev.color = std::move(d.color);
        prev.stroke_opacity = d.stroke_opacity;
        prev.width = d.width;
        prev.line_cap = d.line_cap;
        prev.line_join = d.line_join;
        prev.miter_limit = d.miter_limit;
        prev.dash_array = std::move(d.dash_array);
        prev.dash_phase = d.dash_phase;
    }
    prev.kind = PageDrawing::Kind::FillStroke;
    return true;
}

void add_painted(TraceState& s, PageDrawing&& d) {
    if (!merge_into_previous(s, d)) s.out.drawings.push_back(std::move(d));
    // Advances after a merge too. A fill numbered 4 joined by its stroke stays 4, and the next
    // entry gets 6.
    ++s.seqno;
}

void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params) {
    guarded(dev, [&](TraceState& s) {
        PageDrawing d = make_drawing(ctx, s, path, ctm, even_odd != 0);
        d.kind = PageDrawing::Kind::Fill;
        d.fill = to_rgb(ctx, cs, color);
        d.fill_opacity = alpha;
        add_painted(s, std::move(d));
    });
}

void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params) {
    guarded(dev, [&](TraceState& s) {
        PageDrawing d = make_drawing(ctx, s, path, ctm, false);
        d.kind = PageDrawing::Kind::Stroke;
        apply_stroke(ctx, d, stroke, ctm, cs, color, alpha);
        add_painted(s, std::move(d));
    });
}

void dev_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                   fz_rect) {
    guarded(dev, [&](TraceState& s) {
        // The placeholder keeps the stack in step with the library, which will send a matching pop
        // for this clip as well.
        if (s.hidden()) {
            s.clip_stack.push_back(-1);
            return;
        }
        PageDrawing d = make_drawing(ctx, s, path, ctm, even_odd != 0);
        d.kind = PageDrawing::Kind::Clip;
        // The index is taken before the drawing is appended, so it names the slot the drawing is
        // about to fill. Clips never merge, and drawings are never removed, so it stays valid.
        s.clip_stack.push_back(static_cast<int>(s.out.drawings.size()));
        s.out.drawings.push_back(std::move(d));
        ++s.seqno;
    });
}

void dev_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*,
                          fz_matrix ctm, fz_rect scissor) {
    dev_clip_path(ctx, dev, path, 0, ctm, scissor);
}

// For clips that have no drawing: the entry exists only so that the later pop removes the right
// one.
void push_unlisted_clip(fz_device* dev) {
    guarded(dev, [](TraceState& s) { s.clip_stack.push_back(-1); });
}

void dev_pop_clip(fz_context*, fz_device* dev) {
    guarded(dev, [](TraceState& s) {
        if (!s.clip_stack.empty()) s.clip_stack.pop_back();
    });
}

void record_image(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm) {
    guarded(dev, [&](TraceState& s) {
        ImagePlacement p;
        // An image covers the unit square in its own space, so the transformed square is its box.
        // A scale of 200 by 100 moved to 50,60 gives 50,60 to 250,160.
        const fz_rect r = fz_transform_rect(fz_unit_rect, ctm);
        p.bbox = {r.x0, r.y0, r.x1, r.y1};
        p.matrix = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
        p.width = img->w;
        p.height = img->h;
        p.bpc = img->bpc;
        // An image without a colour space, such as a mask, leaves the name empty.
        if (img->colorspace) p.colorspace = fz_colorspace_name(ctx, img->colorspace);
        if (s.image_xrefs) {
            // The lookup is by object address, so it succeeds only if the interpreter paints with
            // the very objects the caller put in the map.
            auto it = s.image_xrefs->find(img);
            if (it != s.image_xrefs->end()) p.xref = it->second;
        }
        p.layer = s.current_layer();
        p.seqno = s.seqno++;
        // Keeps the order from outermost to innermost and drops the placeholders: a stack of 3,
        // -1, 7 gives clips 3 and 7.
        for (int c : s.clip_stack)
            if (c >= 0) p.clips.push_back(c);
        s.out.images.push_back(std::move(p));
    });
}

void dev_fill_image(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
    record_image(ctx, dev, img, ctm);
}
void dev_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm, fz_colorspace*,
                         const float*, float, fz_color_params) {
    record_image(ctx, dev, img, ctm);
}
void dev_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
    push_unlisted_clip(dev);
}
void dev_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                    fz_color_params) {
    push_unlisted_clip(dev);  // the finished mask is popped like a clip
}

// Text goes on to the structured-text device unchanged. These hold no C++ objects: the library's
// errors unwind through them.
fz_device* text_sink(fz_device* dev) { return st(dev).failed ? nullptr : st(dev).text_sink; }

void dev_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp) {
    if (fz_device* sink = text_sink(dev)) fz_fill_text(ctx, sink, text, ctm, cs, color, alpha, cp);
}
void dev_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    if (fz_device* sink = text_sink(dev)) fz_stroke_text(ctx, sink, text, stroke, ctm, cs, color, alpha, cp);
}
// The clip is noted even without a text sink, since its pop arrives either way.
void dev_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    push_unlisted_clip(dev);
    if (fz_device* sink = text_sink(dev)) fz_clip_text(ctx, sink, text, ctm, scissor);
}
void dev_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor) {
    push_unlisted_clip(dev);
    if (fz_device* sink = text_sink(dev)) fz_clip_stroke_text(ctx, sink, text, stroke, ctm, scissor);
}
void dev_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    if (fz_device* sink = text_sink(dev)) fz_ignore_text(ctx, sink, text, ctm);
}

void dev_begin_layer(fz_context*, fz_device* dev, const char* name) {
    // A missing name is pushed as an empty string, so that each end of a layer has an entry to
    // remove.
    guarded(dev, [&](TraceState& s) { s.layer_stack.emplace_back(name ? name : ""); });
}
void dev_end_layer(fz_context*, fz_device* dev) {
    guarded(dev, [](TraceState& s) {
        if (!s.layer_stack.empty()) s.layer_stack.pop_back();
    });
}

// Page 1's own content, as the library runs it for a page (its default colour spaces, its page
// matrix), through a run processor of our own so that the device can tell hidden content.
void run_contents(fz_context* ctx, pdf_page* page, fz_device* dev, const char* usage, TraceState& state) {
    pdf_document* doc = page->doc;
    fz_default_colorspaces* default_cs = nullptr;
    pdf_processor* proc = nullptr;
    // Both pointers change inside the try block and are read after a possible long jump; fz_var
    // keeps their values dependable there.
    fz_var(default_cs);
    fz_var(proc);
    fz_try(ctx) {
        default_cs = pdf_load_default_colorspaces(ctx, doc, page);
        if (default_cs) fz_set_default_colorspaces(ctx, dev, default_cs);
        fz_rect mediabox;
        fz_matrix ctm;
        pdf_page_transform(ctx, page, &mediabox, &ctm);
        proc = pdf_new_run_processor(ctx, dev, ctm, usage, nullptr, default_cs, nullptr);
        // Must be set before processing starts, or hidden() would report everything as visible.
        state.content = proc;
        pdf_process_contents(ctx, proc, doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page),
                             nullptr);
        pdf_close_processor(ctx, proc);
    }
    fz_always(ctx) {
        // Cleared before the processor is dropped, so hidden() never follows a dead pointer while
        // annotations run.
        state.content = nullptr;
        pdf_drop_processor(ctx, proc);
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    // Passes the error on to the caller's mu_try once the cleanup is done.
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

void count_content_run() { content_runs.fetch_add(1, std::memory_order_relaxed); }
long page1_content_runs() { return content_runs.load(std::memory_order_relaxed); }

// The caller must already hold the document's lock, and keeps ownership of `text` and the image
// map. The run either gives a complete trace or throws.
PageTrace trace_page1_locked(fz_context* ctx, const PdfDocument& doc,
                             const std::unordered_map<const void*, int>* image_xrefs, bool all_layers,
                             fz_stext_page* text) {
    // Declared before the device's owner, so it is destroyed after the device that points to it.
    TraceState state;
    state.image_xrefs = image_xrefs;
    for (int i = 0, n = doc.ocg_count(); i < n; ++i) state.ocg_names.insert(doc.ocg_name(i));

    pdf_page* page = nullptr;
    mu_try(ctx, [&] { page = pdf_load_page(ctx, PdfInternals::native(doc), 0); });
    PagePtr owned_page = mu_own<PagePtr>(ctx, &page->super);

    TraceDevice* dev = nullptr;
    // Callbacks not assigned below stay null and the library skips them, which is why shadings
    // leave no record.
    mu_try(ctx, [&] { dev = fz_new_derived_device(ctx, TraceDevice); });
    DevicePtr owned_dev = mu_own<DevicePtr>(ctx, &dev->super);
    dev->state = &state;
    dev->super.fill_path = dev_fill_path;
    dev->super.stroke_path = dev_stroke_path;
    dev->super.clip_path = dev_clip_path;
    dev->super.clip_stroke_path = dev_clip_stroke_path;
    dev->super.fill_text = dev_fill_text;
    dev->super.stroke_text = dev_stroke_text;
    dev->super.clip_text = dev_clip_text;
    dev->super.clip_stroke_text = dev_clip_stroke_text;
    dev->super.ignore_text = dev_ignore_text;
    dev->super.fill_image = dev_fill_image;
    dev->super.fill_image_mask = dev_fill_image_mask;
    dev->super.clip_image_mask = dev_clip_image_mask;
    dev->super.pop_clip = dev_pop_clip;
    dev->super.begin_mask = dev_begin_mask;
    dev->super.begin_layer = dev_begin_layer;
    dev->super.end_layer = dev_end_layer;

    fz_device* text_dev = nullptr;
    if (text) {
        const fz_stext_options opts = page_text_options();
        mu_try(ctx, [&] { text_dev = fz_new_stext_device(ctx, text, &opts); });
    }
    DevicePtr owned_text_dev = mu_own<DevicePtr>(ctx, text_dev);
    state.text_sink = text_dev;

    fz_device* d = &dev->super;
    count_content_run();
    mu_try(ctx, [&] {
        // Without usage the interpreter treats every optional-content group as visible.
        run_contents(ctx, page, d, all_layers ? nullptr : "View", state);
        // The text device is closed to finish its page before the annotations run; clearing the
        // sink then keeps their text out.
        if (text_dev) fz_close_device(ctx, text_dev);
        state.text_sink = nullptr;
        // Annotations and widgets use "View" even when all_layers is set, so only the page's own
        // content ignores layer visibility.
        pdf_run_page_annots_with_usage(ctx, page, d, fz_identity, "View", nullptr);
        pdf_run_page_widgets_with_usage(ctx, page, d, fz_identity, "View", nullptr);
        fz_close_device(ctx, d);
    });
    // Failures held back by guarded surface here, where no library frame is left on the stack.
    if (state.failed) throw MupdfError("page trace failed: " + state.failure);
    return std::move(state.out);
}

PageTrace trace_page1(const PdfDocument& doc, const std::unordered_map<const void*, int>* image_xrefs,
                      bool all_layers) {
    auto lock = doc.lock();
    return trace_page1_locked(thread_context(), doc, image_xrefs, all_layers, nullptr);
}

std::string dashes_text(const std::vector<double>& dashes, double phase) {
    auto num = [](double v) {
        // Whole numbers without a fraction, like the "%g" of the record format.
        if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
        return py_float_repr(v);
    };
    if (dashes.empty()) return "[] " + num(phase);
    std::string s = "[ ";
    for (double v : dashes) s += num(v) + " ";
    return s + "] " + num(phase);
}

namespace {
Json pt(Point p) { return Json::array({p.x, p.y}); }
// An absent colour becomes null, so the record always has its "fill" and "color" keys.
Json rgb_json(const std::optional<std::vector<double>>& c) {
    if (!c) return nullptr;
    Json a = Json::array();
    for (double v : *c) a.push_back(v);
    return a;
}
}  // namespace

// Optional style values are left out when unset, unlike the two colours. The raw path and the
// miter limit are not written.
Json PageDrawing::to_json() const {
    Json j = Json::object();
    Json its = Json::array();
    for (const auto& it : items) {
        switch (it.kind) {
            case PathItem::Line:
                its.push_back(Json::array({"l", pt(it.p[0]), pt(it.p[1])}));
                break;
            case PathItem::CurveItem:
                its.push_back(Json::array({"c", pt(it.p[0]), pt(it.p[1]), pt(it.p[2]), pt(it.p[3])}));
                break;
            case PathItem::RectItem:
                its.push_back(Json::array({"re", rect_to_json(it.rect())}));
                break;
            case PathItem::QuadItem:
                its.push_back(
                    Json::array({"qu", Json::array({pt(it.p[0]), pt(it.p[1]), pt(it.p[2]), pt(it.p[3])})}));
                break;
        }
    }
    const char* type = kind == Kind::Fill         ? "f"
                       : kind == Kind::Stroke     ? "s"
                       : kind == Kind::FillStroke ? "fs"
                                                  : "clip";
    j["type"] = type;
    j["items"] = std::move(its);
    j["rect"] = rect_to_json(rect);
    j["even_odd"] = even_odd;
    j["fill"] = rgb_json(fill);
    j["color"] = rgb_json(color);
    if (fill_opacity) j["fill_opacity"] = *fill_opacity;
    if (stroke_opacity) j["stroke_opacity"] = *stroke_opacity;
    if (width) j["width"] = *width;
    if (line_cap) j["lineCap"] = Json::array({(*line_cap)[0], (*line_cap)[1], (*line_cap)[2]});
    if (line_join) j["lineJoin"] = *line_join;
    // An empty dash list means solid as well as no stroke, so the stroke colour decides whether
    // the key appears.
    if (has_stroke()) j["dashes"] = dashes_text(dash_array, dash_phase);
    if (close_path) j["closePath"] = *close_path;
    j["layer"] = layer;
    j["seqno"] = seqno;
    return j;
}

}  // namespace brelvik
