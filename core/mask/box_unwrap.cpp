#include "core/mask/box_unwrap.h"
#include "core/base/json_io.h"

#include <algorithm>

namespace brelvik {

QRect UnwrapSquare::pixels() const {
    const int s = static_cast<int>(side);
    return QRect(static_cast<int>(x), static_cast<int>(y), s, s);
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
    return UnwrapSquare{left - (side - bw) / 2, top - (side - bh) / 2, side};
}

std::vector<QRectF> rects_in_unwrap_square(const std::vector<QRectF>& rects, const UnwrapSquare& sq,
                                           double width, double height) {
    std::vector<QRectF> out;
    out.reserve(rects.size());
    if (sq.side <= 0) return out;
    for (const auto& r : rects)
        out.emplace_back((r.x() * width - sq.x) / sq.side, (r.y() * height - sq.y) / sq.side,
                         r.width() * width / sq.side, r.height() * height / sq.side);
    return out;
}

QRect full_page_crop(const std::vector<QRectF>& box_rects, const std::optional<QRectF>& roi, int width,
                     int height) {
    if (const auto square = box_unwrap_square(box_rects, width, height)) return square->pixels();
    if (roi) {
        const QRect r(static_cast<int>(roi->x() * width), static_cast<int>(roi->y() * height),
                      static_cast<int>(roi->width() * width), static_cast<int>(roi->height() * height));
        if (r.width() > 0 && r.height() > 0) return r;
    }
    return QRect(0, 0, width, height);
}

std::optional<QRectF> norm_rect_from_json(const Json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const auto& v : value)
        if (!v.is_number()) return std::nullopt;
    return QRectF(value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                  value[3].get<double>());
}

std::vector<QRectF> norm_rects_from_json(const Json& value) {
    std::vector<QRectF> out;
    if (!value.is_array()) return out;
    for (const auto& v : value) {
        const auto r = norm_rect_from_json(v);
        if (!r) return {};
        out.push_back(*r);
    }
    return out;
}

Json norm_rect_to_json(const QRectF& r) { return Json::array({r.x(), r.y(), r.width(), r.height()}); }

}  // namespace brelvik
