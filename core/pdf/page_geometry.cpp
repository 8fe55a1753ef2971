/*
 * Converts rectangles and points to and from flat JSON number arrays; the readers throw JsonError
 * on a wrong length or a non-number, but accept corners in any order, so [5, 0, 2, 9] reads back
 * as an inverted, empty rectangle.
 */
#include "core/pdf/page_geometry.h"
#include "core/base/json_io.h"

namespace brelvik {

Json rect_to_json(const Rect& r) { return Json::array({r.x0, r.y0, r.x1, r.y1}); }

Rect rect_from_json(const Json& j) {
    if (!j.is_array() || j.size() != 4) throw JsonError("a rectangle needs four numbers");
    for (const auto& v : j)
        if (!v.is_number()) throw JsonError("a rectangle needs four numbers");
    return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

Json point_to_json(const Point& p) { return Json::array({p.x, p.y}); }

Point point_from_json(const Json& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        throw JsonError("a point needs two numbers");
    return {j[0].get<double>(), j[1].get<double>()};
}

}  // namespace brelvik
