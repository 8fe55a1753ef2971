#pragma once
// A surface of page 1's size at a dpi on which the analysers draw their records (paths in their own
// fill rule and stroke style, text spans) in page points. What is drawn is recorded and rendered in
// bands on the worker threads at the end, like the page renders.
#include "core/image/raster.h"
#include "core/pdf/page_geometry.h"
#include "core/pdf/page_text.h"
#include "core/pdf/page_trace.h"

#include <array>
#include <memory>
#include <vector>

namespace brelvik {

struct StrokeStyle {
    double width = 1.0;
    std::array<int, 3> caps{0, 0, 0};  // start, dash, end
    int join = 0;
    double miter_limit = 10.0;
    std::vector<double> dash;
    double dash_phase = 0.0;

    // The drawing's own stroke style; what the trace did not record takes these defaults.
    static StrokeStyle of(const PageDrawing& d);
};

using Rgb = std::array<float, 3>;  // 0..1

class VectorCanvas {
public:
    // `page` in points; its area at `dpi` is the canvas. Throws MupdfError.
    VectorCanvas(const Rect& page, int dpi, bool alpha);
    ~VectorCanvas();
    VectorCanvas(const VectorCanvas&) = delete;
    VectorCanvas& operator=(const VectorCanvas&) = delete;

    // Throw MupdfError.
    void fill(const std::vector<PathSegment>& path, bool even_odd, const Rgb& rgb, double alpha = 1.0);
    void fill_rect(const Rect& r, const Rgb& rgb);
    void stroke(const std::vector<PathSegment>& path, const StrokeStyle& style, const Rgb& rgb,
                double alpha = 1.0);
    // Helvetica at the span's size on the span's own baseline direction; false when the font
    // cannot show it (nothing is drawn then).
    bool draw_text(const TextSpan& span, const Rgb& rgb);

    // Ends the recording and draws it: transparent with alpha, else on black. Throws MupdfError.
    Raster finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace brelvik
