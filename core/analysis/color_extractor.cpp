/*
 * Turns page 1 of a document into a flat list of path, image and text elements, each filed under a
 * colour key. The constructor does all the work in a fixed order: paths, visible and hidden
 * images, images known only from resources, text, and finally the links from images to the clips
 * that crop them. Ids, colour entries and clip indices all refer to positions in the element list,
 * so that order must not change afterwards. The query methods then search the finished list by id,
 * point or rectangle.
 */
#include "core/analysis/color_extractor.h"

#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/pdf/pdf_document.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace brelvik {

// Finds or creates the entry for a key. The index stores positions, not addresses, so it stays
// right when the list grows, and the list itself keeps first-seen order.
ColorEntry& ColorRegistry::entry(const std::string& key) {
    auto it = index_.find(key);
    if (it != index_.end()) return entries_[it->second].second;
    // The size is read before the append, so it is the position the new entry is about to take.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, ColorEntry{});
    return entries_.back().second;
}

const ColorEntry* ColorRegistry::find(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// Two decimals make the key, so colours that differ by less than that can share an entry: "Fill"
// with 1, 0, 0.5 gives "Fill (1.00,0.00,0.50)".
std::string color_key_text(std::string_view mode, const std::vector<double>& components) {
    std::string s(mode);
    s += " (";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i) s += ',';
        s += format_fixed(components[i], 2);
    }
    return s + ")";
}

namespace {

std::string rect_text(const Rect& r) { return write_json(rect_to_json(r)); }

// One decimal as the de-duplication key rounds it; -0.0 and 0.0 are one value.
std::string key_coord(double v) {
    std::string s = format_fixed(v, 1);
    return s == "-0.0" ? "0.0" : s;
}

std::string image_key(int xref) { return "Image (xref=" + std::to_string(xref) + ")"; }

}  // namespace

ColorExtractor::ColorExtractor(std::shared_ptr<PdfDocument> document) : doc(std::move(document)) {
    // Held until the constructor ends, so all the scans below run under the same document lock.
    auto lock = doc->lock();
    // The same run of the page that the layer handle of this load read, when its layers are unchanged.
    const std::shared_ptr<const PageContent> content = page1_content(*doc);
    const PageTrace& trace = content->trace;
    elements.reserve(trace.drawings.size() + trace.images.size() + content->spans.size());
    // Paths must go in first and without gaps: link_clips uses drawing indices directly as element
    // indices.
    add_paths(trace.drawings);

    // A copy, because hidden placements are appended to it while add_form_images still needs the
    // list of what the page really paints.
    std::vector<ImagePlacement> working = trace.images;
    try {
        // A failure in this scan is logged and the load goes on with the placements gathered so
        // far.
        add_hidden_placements(trace.drawings, working);
    } catch (const std::exception& e) {
        console_line(std::string("IMAGES: Layer scan error (") + e.what() + ")");
    }
    add_images(working);
    try {
        // Runs after add_images because it relies on the object numbers registered there to tell
        // which images are still absent.
        add_form_images(trace.images);
    } catch (const std::exception& e) {
        console_line(std::string("  XObject image scan error: ") + e.what());
    }
    add_text(content->spans);
    link_clips();
}

// Adds a record and files it under its colour. get_element_by_id reads the number in the id back
// as a position, so ids and positions have to advance together; adding to the list anywhere else
// would break that.
ElementRecord& ColorExtractor::add_element(ElementRecord record) {
    record.id = "elem_" + std::to_string(_next_id++);
    ColorEntry& entry = colors.entry(record.color_key);
    entry.count += 1;
    // Taken before the push, the size is the index the record will occupy.
    entry.items.push_back(elements.size());
    elements.push_back(std::move(record));
    return elements.back();
}

void ColorExtractor::add_paths(const std::vector<PageDrawing>& drawings) {
    // Artwork paints thousands of paths in a few colours: each colour's key is written once.
    struct Keys {
        const char* mode;
        std::map<std::vector<double>, std::string> known;
        // Map nodes do not move when others are inserted, so the returned reference stays valid as
        // more colours are added.
        const std::string& of(const std::vector<double>& c) {
            auto it = known.find(c);
            if (it == known.end()) it = known.emplace(c, color_key_text(mode, c)).first;
            return it->second;
        }
    } fill_keys{"Fill", {}}, stroke_keys{"Stroke", {}};
    for (size_t i = 0; i < drawings.size(); ++i) {
        const PageDrawing& d = drawings[i];
        ElementRecord r;
        r.type = "path";
        bool stroked = d.has_stroke();
        // The layer name outranks the paint: whatever is drawn on BK_CUT shares one key and counts
        // as visible, even with neither fill nor stroke.
        if (d.layer == "BK_CUT") {
            r.paint_type = "stroke";
            r.color_key = "BK_CUT";
            stroked = true;
        } else if (d.has_fill()) {
            r.paint_type = "fill";
            r.color_key = fill_keys.of(*d.fill);
        } else if (d.has_stroke()) {
            r.paint_type = "stroke";
            r.color_key = stroke_keys.of(*d.color);
        } else {
            // A drawing without paint still gets an element, since link_clips needs it as a
            // possible crop and the indices must stay aligned.
            r.paint_type = "clip";
            r.color_key = "Clipping Path / Invisible";
        }
        r.path_index = static_cast<int>(i);
        r.draw_cmd = d;
        r.is_visible = d.has_fill() || stroked;
        add_element(std::move(r));
    }
}

void ColorExtractor::add_hidden_placements(const std::vector<PageDrawing>& drawings,
                                           std::vector<ImagePlacement>& working) {
    bool some_off = false;
    // With every layer on there is nothing to reveal, so the second run of the page is saved.
    for (const OcUiItem& item : doc->ui_items()) some_off = some_off || !item.on;
    if (!some_off) return;
    // Every layer shown at once; each placement keeps its own image's object number.
    const PageTrace all = trace_page1_with_xrefs(*doc, true);
    // The comparison is by count: unless the full trace has more images than the visible one,
    // nothing is added.
    if (all.images.size() <= working.size()) return;
    console_line("IMAGES: Hidden layers revealed " + std::to_string(all.images.size() - working.size()) +
                 " extra images");
    // The clips around a revealed placement, as the visible page's own clip paths: the same path on
    // the same layer. Clips of switched-off layers have no counterpart and drop out.
    const auto visible_clip = [&drawings](const PageDrawing& c) {
        for (size_t i = 0; i < drawings.size(); ++i) {
            const PageDrawing& d = drawings[i];
            if (d.kind == PageDrawing::Kind::Clip && d.layer == c.layer && d.rect == c.rect &&
                d.items == c.items)
                return static_cast<int>(i);
        }
        return -1;
    };
    for (const ImagePlacement& p : all.images) {
        if (p.xref <= 0 || p.bbox.area() < 1.0) continue;
        ImagePlacement revealed = p;  // those already listed come back with an equal key and are dropped
        revealed.clips.clear();
        // Clip numbers in p index the full trace's drawings, whose numbering can differ from the
        // visible page's, so each is translated before it is stored. Copying them unchanged could
        // link an image to an unrelated path.
        for (int c : p.clips)
            if (const int v = visible_clip(all.drawings[static_cast<size_t>(c)]); v >= 0)
                revealed.clips.push_back(v);
        working.push_back(std::move(revealed));
    }
}

void ColorExtractor::add_images(const std::vector<ImagePlacement>& working) {
    // An image shown at two places stays two elements, while the same image at the same rounded
    // box is kept once. Visible placements stand first in the list, so they win over their copies
    // from the hidden-layer scan.
    std::set<std::tuple<int, std::string, std::string, std::string, std::string>> seen;
    for (const ImagePlacement& p : working) {
        // Placements without a positive object number, or covering less than one square unit, are
        // left out.
        if (p.xref <= 0 || p.bbox.area() < 1.0) continue;
        auto key = std::make_tuple(p.xref, key_coord(p.bbox.x0), key_coord(p.bbox.y0), key_coord(p.bbox.x1),
                                   key_coord(p.bbox.y1));
        if (!seen.insert(std::move(key)).second) continue;
        ElementRecord r;
        r.type = "image";
        r.paint_type = "image";
        r.color_key = image_key(p.xref);
        r.xref = p.xref;
        r.bbox = p.bbox;
        r.img_info.xref = p.xref;
        r.img_info.width = p.width;
        r.img_info.height = p.height;
        // Falls back to 8 bits when the placement reports no depth.
        r.img_info.bpc = p.bpc > 0 ? p.bpc : 8;
        r.img_info.colorspace = p.colorspace;
        r.clip_paths = p.clips;
        add_element(std::move(r));
        registered_xrefs_.insert(p.xref);
    }
}

// Picks up images that the resources list but add_images did not register. Each needs a box on the
// page, taken from a visible placement if there is one and otherwise from a form that refers to
// the image.
void ColorExtractor::add_form_images(const std::vector<ImagePlacement>& visible) {
    PageResources res = list_page1_resources(*doc, false);
    // Where forms are shown takes one more run of the page: only for images the page does not paint.
    const bool needs_forms = std::any_of(res.images.begin(), res.images.end(), [&](const ImageInfo& info) {
        return !registered_xrefs_.count(info.xref) && info.width >= 10 && info.height >= 10 &&
               std::none_of(visible.begin(), visible.end(),
                            [&](const ImagePlacement& p) { return p.xref == info.xref; });
    });
    // The first listing is replaced by one that also locates the forms, which the search below
    // needs for page_rect.
    if (needs_forms && !res.forms.empty()) res = list_page1_resources(*doc, true);
    for (const ImageInfo& info : res.images) {
        if (registered_xrefs_.count(info.xref)) continue;
        if (info.width < 10 || info.height < 10) continue;
        std::optional<Rect> placement;
        // A match means the page does paint the image, so the form search is skipped for it.
        for (const ImagePlacement& p : visible) {
            if (p.xref == info.xref) {
                placement = p.bbox;
                break;
            }
        }
        if (!placement) {
            // Not painted with the current layers: take the page-space box of the first form that
            // lists the image in its own resources.
            for (const FormInfo& f : res.forms) {
                if (!f.has_content || !f.page_rect) continue;
                if (std::find(f.image_refs.begin(), f.image_refs.end(), info.xref) == f.image_refs.end())
                    continue;
                placement = f.page_rect;
                console_line("  XOBJECT MATCH: Image xref=" + std::to_string(info.xref) + " (" +
                             std::to_string(info.width) + "x" + std::to_string(info.height) +
                             ") in XObject xref=" + std::to_string(f.xref) + " -> " +
                             rect_text(*f.page_rect));
                break;
            }
        }
        // The limit is exclusive: a 10 x 10 box has area 100 and is dropped.
        if (!placement || placement->area() <= 100.0) continue;
        // Registering at once keeps a second listing of the same object from adding another
        // element.
        registered_xrefs_.insert(info.xref);
        ElementRecord r;
        r.type = "image";
        r.paint_type = "image";
        r.color_key = image_key(info.xref);
        r.xref = info.xref;
        r.bbox = *placement;
        r.img_info = info;
        add_element(std::move(r));
    }
}

void ColorExtractor::add_text(std::vector<TextSpan> spans) {
    for (TextSpan& span : spans) {
        ElementRecord r;
        r.type = "text";
        r.paint_type = "text";
        // The colour packs red, green and blue into one byte each, from high to low: 0x336699
        // gives 0.2, 0.4, 0.6 and the key "Text (0.20,0.40,0.60)". It is read before the span is
        // moved away.
        const int c = span.color;
        r.color_key =
            color_key_text("Text", {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0});
        r.span = std::move(span);
        add_element(std::move(r));
    }
}

// Chooses for each image the clip path that fits it most tightly and stores the part left visible.
// Images without area are skipped, which also protects the division by a below.
void ColorExtractor::link_clips() {
    for (ElementRecord& img : elements) {
        if (img.type != "image") continue;
        const double a = img.bbox.area();
        if (a <= 0) continue;
        const ElementRecord* best = nullptr;
        double best_score = -1;
        // Only a clip in force where the image is painted can crop it; path elements come first, in
        // drawing order, so a drawing's index is its element's.
        for (int ci : img.clip_paths) {
            // Guards the lookup, as the index comes from the trace and not from this list.
            if (ci < 0 || static_cast<size_t>(ci) >= elements.size()) continue;
            const ElementRecord& clip = elements[static_cast<size_t>(ci)];
            if (clip.type != "path" || clip.paint_type != "clip") continue;
            const Rect& cr = clip.draw_cmd.rect;
            const Rect inter = cr.intersect(img.bbox);
            if (inter.is_empty()) continue;
            const double c = cr.area();
            const double overlap = c > 0 ? inter.area() / c : 0.0;
            if (overlap < 0.5) continue;  // less than half of the clip lies on the image
            // Favours clips that lie on the image and are small beside it. For an image of area
            // 10000, an inner clip of 2500 scores 1 / 0.25 = 4, and one matching the image scores
            // 1. The floor of 0.01 caps the score at 100.
            const double score = overlap * 1.0 / std::max(c / a, 0.01);
            // Strictly greater, so on equal scores the clip listed first is kept.
            if (score > best_score) {
                best_score = score;
                best = &clip;
            }
        }
        if (!best) continue;
        img.linked_clip_id = best->id;
        const Rect inter = best->draw_cmd.rect.intersect(img.bbox);
        if (inter.is_empty()) continue;
        // The intersection is stored rather than the clip itself, because a clip may reach beyond
        // the image.
        img.clipped_bbox = inter;
        console_line("CLIP LINKED: Image " + img.id + " -> " + best->id + " (A=" + format_fixed(a, 0) +
                     ", C=" + format_fixed(best->draw_cmd.rect.area(), 0) + ") clipped " + rect_text(inter));
    }
}

std::vector<std::pair<std::string, const ColorEntry*>> ColorExtractor::get_colors() const {
    std::vector<std::pair<std::string, const ColorEntry*>> out;
    out.reserve(colors.size());
    for (const auto& [key, entry] : colors) out.emplace_back(key, &entry);
    // The most used colours come first, and the stable sort leaves equal counts in first-seen
    // order. The pointers refer to entries inside colors, so they must not outlive it.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second->count > b.second->count; });
    return out;
}

// Parses the number and uses it as an index, with no search. Only the exact form made by
// add_element is accepted: "elem_", "elem_5x" and "elem_007" give null, as does a number that
// overflows or lies past the end.
const ElementRecord* ColorExtractor::get_element_by_id(std::string_view id) const {
    if (id.substr(0, 5) != "elem_") return nullptr;
    id.remove_prefix(5);
    size_t n = 0;
    auto res = std::from_chars(id.data(), id.data() + id.size(), n);
    if (res.ec != std::errc() || res.ptr != id.data() + id.size() || id.empty()) return nullptr;
    // Refusing leading zeros, except in "elem_0" itself, leaves one spelling per element.
    if (n >= elements.size() || (id.size() > 1 && id[0] == '0')) return nullptr;
    return &elements[n];
}

ElementRecord* ColorExtractor::get_element_by_id(std::string_view id) {
    // Casting const away is sound because this overload is only called on a non-const object.
    return const_cast<ElementRecord*>(std::as_const(*this).get_element_by_id(id));
}

// The area an element takes up for hit tests. Clip paths paint nothing, so they have none, and an
// image answers with its cropped box once one is set.
std::optional<Rect> ColorExtractor::get_effective_rect(const ElementRecord& r) {
    if (r.type == "path") {
        if (r.paint_type == "clip") return std::nullopt;
        return r.draw_cmd.rect;
    }
    if (r.type == "text") return r.span.bbox;
    if (r.type == "image") return r.clipped_bbox ? *r.clipped_bbox : r.bbox;
    return std::nullopt;
}

// Picks the smallest element under the point, so a 20 x 10 text on a 100 x 100 image wins with 200
// against 10000. Boxes are tested, not outlines, so a point in an empty corner of a path's box
// still hits it.
const ElementRecord* ColorExtractor::get_color_at(double x, double y) const {
    struct Candidate {
        double area;
        int priority;
        const ElementRecord* record;
    };
    std::vector<Candidate> candidates;
    for (const ElementRecord& r : elements) {
        const std::optional<Rect> b = get_effective_rect(r);
        if (!b || !b->contains({x, y})) continue;
        const int priority = r.type == "text" ? 3 : r.type == "path" ? 2 : 1;
        candidates.push_back({b->width() * b->height(), priority, &r});
    }
    if (candidates.empty()) return nullptr;
    const auto best =
        std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            if (a.area != b.area) return a.area < b.area;
            // On equal areas text beats path and path beats image. If that ties too, min_element
            // keeps the earliest element.
            return a.priority > b.priority;
        });
    return best->record;
}

// Returns the elements whose effective box meets the rectangle, in list order. The pointers refer
// into elements and are good only while that list is unchanged.
std::vector<const ElementRecord*> ColorExtractor::get_elements_in_rect(double x0, double y0, double x1,
                                                                       double y1) const {
    const Rect band{x0, y0, x1, y1};
    std::vector<const ElementRecord*> out;
    for (const ElementRecord& r : elements) {
        const std::optional<Rect> b = get_effective_rect(r);
        if (b && b->intersects(band)) out.push_back(&r);
    }
    return out;
}

}  // namespace brelvik
