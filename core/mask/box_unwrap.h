#pragma once
// The box-unwrap square: the square around the union of the box-unwrap rectangles (one per
// face of a box-shaped package), centred on that union, in pixels of a full-page canvas. Masks,
// base textures and the staging view's face mapping all cut or map through the same square.
#include "core/base/json_fwd.h"

#include <QRect>
#include <QRectF>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelvik {

struct UnwrapSquare {
    double x = 0, y = 0, side = 0;  // canvas pixels, not truncated; may reach outside the canvas
    // The crop in whole pixels, each value truncated toward zero.
    QRect pixels() const;
};

// None without rectangles. Rectangles are NormRects (x, y, width, height over the page, y down).
std::optional<UnwrapSquare> box_unwrap_square(const std::vector<QRectF>& rects, double width, double height);

// The rectangles re-expressed in their square (0..1 over the square), in the same order.
std::vector<QRectF> rects_in_unwrap_square(const std::vector<QRectF>& rects, const UnwrapSquare& square,
                                           double width, double height);

// The crop of a full-page canvas of width x height pixels, the one rule of the painted masks and
// the group previews: with box-unwrap rectangles their square (in whole pixels, possibly reaching
// outside the canvas), else the ROI (each value of x * width, y * height, ... truncated), else the
// whole canvas. An ROI that keeps no whole pixel counts as none, as in the compositor.
QRect full_page_crop(const std::vector<QRectF>& box_rects, const std::optional<QRectF>& roi, int width,
                     int height);

// A NormRect may reach at most one page size past the page (0..1) on each side: its edges lie
// within NORM_RECT_MIN..NORM_RECT_MAX. Anything larger would only crop blackness, at a cost in
// pixels without bound.
inline constexpr double NORM_RECT_MIN = -1.0;
inline constexpr double NORM_RECT_MAX = 2.0;
// Why a rectangle cannot be used (a number that is not finite, or an edge outside the range
// above); none when it can.
std::optional<std::string> norm_rect_problem(const QRectF& r);

// NormRects as records hold them: a sequence of four numbers. None for anything else, and for a
// rectangle with a problem.
std::optional<QRectF> norm_rect_from_json(const Json& value);
// A list of NormRects; a malformed list gives none at all.
std::vector<QRectF> norm_rects_from_json(const Json& value);
// The same for readers that report: throws JsonError naming `key` and what is wrong.
QRectF read_norm_rect(const Json& value, std::string_view key);
std::vector<QRectF> read_norm_rects(const Json& value, std::string_view key);
Json norm_rect_to_json(const QRectF& r);

}  // namespace brelvik
