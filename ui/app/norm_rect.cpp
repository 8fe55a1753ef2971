/*
 * Converts normalised rectangles value by value, without clamping or scaling, to Qt rectangles and
 * JSON lists; an absent one becomes nullopt or null.
 */
#include "ui/app/norm_rect.h"

#include "core/base/json_io.h"

namespace brelvik {

QRectF to_qrect(const NormRect& r) { return {r[0], r[1], r[2], r[3]}; }

std::optional<QRectF> to_qrect(const std::optional<NormRect>& r) {
    if (!r) return std::nullopt;
    return to_qrect(*r);
}

Json roi_record(const std::optional<NormRect>& roi) {
    if (!roi) return nullptr;
    return Json::array({(*roi)[0], (*roi)[1], (*roi)[2], (*roi)[3]});
}

}  // namespace brelvik
