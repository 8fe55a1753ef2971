#pragma once
// A rectangle over the page in normalised coordinates, as the window keeps ROIs, and its two other
// forms: a Qt rectangle for the canvases and the [x, y, w, h] list of the product records.
#include "core/base/json_fwd.h"

#include <QRectF>

#include <array>
#include <optional>

namespace brelvik {

using NormRect = std::array<double, 4>;  // x, y, width, height over the page, 0..1, y down

QRectF to_qrect(const NormRect& r);
std::optional<QRectF> to_qrect(const std::optional<NormRect>& r);
// The record's list; null for none.
Json roi_record(const std::optional<NormRect>& roi);

}  // namespace brelvik
