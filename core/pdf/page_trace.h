#pragma once
// Page 1's drawings and image placements in painting order, with their style and layer.
#include "core/base/json_fwd.h"
#include "core/pdf/page_geometry.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brelvik {

class PdfDocument;

// The path exactly as painted, in page points: the replay source for masks.
struct PathSegment {
    enum Op : unsigned char { Move, Line, Curve, Close };
    Op op = Move;
    Point p[3];  // Move/Line: p[0]; Curve: control 1, control 2, end
};

// Simplified operations in the layout the records use: "l", "re", "qu", "c".
struct PathItem {
    enum Kind : unsigned char { Line, RectItem, QuadItem, CurveItem };
    Kind kind = Line;
    // Line: p0, p1; Curve: start, control 1, control 2, end; Rect: the top-left and bottom-right
    // corners; Quad: upper left, upper right, lower left, lower right. Unused points stay zero.
    Point p[4];
    Rect rect() const { return {p[0].x, p[0].y, p[1].x, p[1].y}; }
    Quad quad() const { return {p[0], p[1], p[2], p[3]}; }
    bool operator==(const PathItem&) const = default;
};

struct PageDrawing {
    enum class Kind { Fill, Stroke, FillStroke, Clip };
    Kind kind = Kind::Fill;
    std::vector<PathSegment> path;
    bool even_odd = false;
    std::vector<PathItem> items;
    Rect rect;
    std::optional<std::vector<double>> fill;   // RGB components 0..1
    std::optional<std::vector<double>> color;  // stroke colour
    std::optional<double> width;
    std::optional<double> fill_opacity;
    std::optional<double> stroke_opacity;
    std::optional<std::array<int, 3>> line_cap;  // start, dash, end
    std::optional<int> line_join;
    std::optional<double> miter_limit;
    std::vector<double> dash_array;  // empty: solid
    double dash_phase = 0;
    std::optional<bool> close_path;
    std::string layer;  // innermost optional-content group, empty outside any
    int seqno = 0;      // position among all traced device calls

    bool has_fill() const { return fill.has_value(); }
    bool has_stroke() const { return color.has_value(); }
    // The record form: items, rect, fill, color, width, opacities, lineCap, lineJoin, dashes, closePath,
    // layer.
    Json to_json() const;
};

struct ImagePlacement {
    Rect bbox;                       // page points
    std::array<double, 6> matrix{};  // image space to page space
    int xref = 0;                    // object number when the caller's map knows the image, else 0
    int width = 0, height = 0, bpc = 8;
    std::string colorspace;
    std::string layer;
    int seqno = 0;
    // The clip paths in force where the image is painted, outermost first, as indexes into the
    // trace's drawings (clips that are not listed, such as text, soft masks or the clipping of
    // switched-off layers, are left out).
    std::vector<int> clips;
};

struct PageTrace {
    std::vector<PageDrawing> drawings;
    std::vector<ImagePlacement> images;
};

// Runs page 1 through the tracing device under the document's lock, with the current layer
// visibility, or with every layer shown when `all_layers` is set (the page content is then run
// without optional-content usage; annotations keep their usual visibility). `image_xrefs` maps the
// library's image objects (as opaque pointers) to object numbers. Throws MupdfError/DocumentError.
//
// The drawing list: every fill, stroke and clip path in painting order. A fill and a stroke that are
// neighbours in it (in either order; images, text and shadings between them do not count) and whose
// items are equal are one drawing with both colours. Clipping that the library still sends for
// content of switched-off layers is followed (it bounds what comes after it) but not listed.
PageTrace trace_page1(const PdfDocument& doc,
                      const std::unordered_map<const void*, int>* image_xrefs = nullptr,
                      bool all_layers = false);

// The dash pattern in the records' text form, "[ 3 2 ] 0"; "[] 0" when solid.
std::string dashes_text(const std::vector<double>& dashes, double phase);

}  // namespace brelvik
