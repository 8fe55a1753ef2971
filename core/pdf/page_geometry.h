#pragma once
// Page geometry in points, y down, with the empty-rectangle rules of the PDF library.
#include "core/base/json_io.h"

#include <algorithm>

namespace brelvik {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    // A rectangle without area (or inverted) is empty.
    bool is_empty() const { return !(x0 < x1 && y0 < y1); }
    double area() const { return is_empty() ? 0.0 : width() * height(); }
    bool contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    Rect intersect(const Rect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    Rect united(const Rect& o) const {
        if (is_empty()) return o;
        if (o.is_empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    bool intersects(const Rect& o) const { return !intersect(o).is_empty(); }
    bool operator==(const Rect&) const = default;
};

struct Quad {
    Point ul, ur, ll, lr;
};

// [x0, y0, x1, y1] in records.
Json rect_to_json(const Rect& r);
Rect rect_from_json(const Json& j);  // throws JsonError on a malformed rectangle
Json point_to_json(const Point& p);
Point point_from_json(const Json& j);

}  // namespace brelvik
