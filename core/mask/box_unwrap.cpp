/*
 * Works out crops from rectangles given as fractions of a page, and reads such rectangles from
 * JSON. Box rectangles are merged into one square, which is either cut out of the canvas or used
 * as the frame their coordinates are mapped into. The JSON readers share one shape check and one
 * range check; they differ in whether a bad value gives nothing or an exception.
 */
#include "core/mask/box_unwrap.h"
#include "core/base/json_io.h"

#include "core/base/py_format.h"

#include <algorithm>
#include <cmath>

namespace brelvik {

QRect UnwrapSquare::pixels() const {
    // Squares of usable rectangles lie far within +-2^30 pixels, where sums and negations stay in
    // an int; anything else gives no square at all.
    constexpr double reach = 1 << 30;
    // Written as a negated test so that NaN, which fails these comparisons, also gives the empty
    // rectangle.
    if (!(std::abs(x) <= reach && std::abs(y) <= reach && side >= 0 && side <= reach))
        return QRect(0, 0, 0, 0);
    return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(side), static_cast<int>(side));
}

std::optional<UnwrapSquare> box_unwrap_square(const std::vector<QRectF>& rects, double width, double height) {
    if (rects.empty()) return std::nullopt;
    double left = rects[0].x() * width, top = rects[0].y() * height;
    double right = (rects[0].x() + rects[0].width()) * width,
           bottom = (rects[0].y() + rects[0].height()) * height;
    for (const auto& r : rects) {
        left = std::min(left, r.x() * width);
        top = std::min(top, r.y() * height);
        right = std::max(right, (r.x() + r.width()) * width);
        bottom = std::max(bottom, (r.y() + r.height()) * height);
    }
    const double bw = right - left, bh = bottom - top;
    const double side = std::max(bw, bh);
    // The shorter axis is extended evenly on both sides: a union of 100 x 40 at (10, 20) gives
    // side 100 at (10, -10).
    return UnwrapSquare{left - (side - bw) / 2, top - (side - bh) / 2, side};
}

std::vector<QRectF> rects_in_unwrap_square(const std::vector<QRectF>& rects, const UnwrapSquare& sq,
                                           double width, double height) {
    std::vector<QRectF> out;
    out.reserve(rects.size());
    // A side of zero would be a divisor below, so the result is an empty list instead.
    if (sq.side <= 0) return out;
    // In a square of side 100 at (10, -10), a rectangle covering 100 x 40 pixels at (10, 20)
    // becomes (0, 0.3, 1, 0.4).
    for (const auto& r : rects)
        out.emplace_back((r.x() * width - sq.x) / sq.side, (r.y() * height - sq.y) / sq.side,
                         r.width() * width / sq.side, r.height() * height / sq.side);
    return out;
}

QRect full_page_crop(const std::vector<QRectF>& box_rects, const std::optional<QRectF>& roi, int width,
                     int height) {
    // Box rectangles win over an ROI, even when their square has no size.
    if (const auto square = box_unwrap_square(box_rects, width, height)) return square->pixels();
    if (roi) {
        const QRect r(static_cast<int>(roi->x() * width), static_cast<int>(roi->y() * height),
                      static_cast<int>(roi->width() * width), static_cast<int>(roi->height() * height));
        // An ROI 0.001 wide on 500 pixels truncates to 0 and falls through to the whole canvas.
        if (r.width() > 0 && r.height() > 0) return r;
    }
    return QRect(0, 0, width, height);
}

namespace {

std::optional<QRectF> four_numbers(const Json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const auto& v : value)
        if (!v.is_number()) return std::nullopt;
    return QRectF(value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                  value[3].get<double>());
}

}  // namespace

std::optional<std::string> norm_rect_problem(const QRectF& r) {
    const double v[4] = {r.x(), r.y(), r.width(), r.height()};
    for (double d : v)
        if (!std::isfinite(d)) return "a number that is not finite";
    // The far edges count as well as the corner: x 1.5 with width 1 ends at 2.5 and is refused.
    const double edges[4] = {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    for (double e : edges)
        if (!std::isfinite(e) || e < NORM_RECT_MIN || e > NORM_RECT_MAX)
            return "an edge outside " + py_float_repr(NORM_RECT_MIN) + ".." + py_float_repr(NORM_RECT_MAX) +
                   " (the page is 0..1)";
    return std::nullopt;
}

std::optional<QRectF> norm_rect_from_json(const Json& value) {
    const auto r = four_numbers(value);
    if (!r || norm_rect_problem(*r)) return std::nullopt;
    return r;
}

std::vector<QRectF> norm_rects_from_json(const Json& value) {
    std::vector<QRectF> out;
    if (!value.is_array()) return out;
    for (const auto& v : value) {
        const auto r = norm_rect_from_json(v);
        // One bad entry empties the list, because a partial list could yield a different square.
        if (!r) return {};
        out.push_back(*r);
    }
    return out;
}

QRectF read_norm_rect(const Json& value, std::string_view key) {
    const auto r = four_numbers(value);
    const std::string name = "`" + std::string(key) + "`";
    // Has to come before the range check, which dereferences r.
    if (!r) throw JsonError(name + " is not four numbers");
    if (const auto problem = norm_rect_problem(*r))
        throw JsonError(name + " " + write_json(value) + " has " + *problem);
    return *r;
}

std::vector<QRectF> read_norm_rects(const Json& value, std::string_view key) {
    if (!value.is_array()) throw JsonError("`" + std::string(key) + "` is not a list");
    std::vector<QRectF> out;
    // The index goes into the name, so that a message can point at one entry, such as rects[2].
    for (size_t i = 0; i < value.size(); ++i)
        out.push_back(read_norm_rect(value[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return out;
}

Json norm_rect_to_json(const QRectF& r) { return Json::array({r.x(), r.y(), r.width(), r.height()}); }

}  // namespace brelvik
