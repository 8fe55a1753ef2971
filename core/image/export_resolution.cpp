/*
 * Decides how many pixels an export gets, from the requested resolution to the final resize. A
 * stored or typed choice is first normalised to a side length, target_render_dpi turns that into a
 * render density under pixel budgets, and the rendered file is opened and resized to the exact
 * target. The sizing functions keep no state, but open_export_image changes Qt's process-wide
 * allocation limit while it runs.
 */
#include "core/image/export_resolution.h"

#include "core/base/checked_number.h"
#include "core/base/json_io.h"
#include "core/image/image_limits.h"
#include "core/image/lanczos_resize.h"

#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>

namespace brelvik {

namespace {

// Clamping happens in double because a long digit string can exceed int or reach infinity, and
// casting that would be undefined. The list must stay ascending, since its ends serve as bounds;
// 3000 lies between them and is kept, not snapped.
int clamp_resolution(double whole) {
    return static_cast<int>(std::clamp(whole, static_cast<double>(ALL_EXPORT_RESOLUTIONS.front()),
                                       static_cast<double>(ALL_EXPORT_RESOLUTIONS.back())));
}

// Python's int() of text: optional blanks and sign around decimal digits (underscores between
// digits allowed); anything else cannot be read.
std::optional<double> whole_number_from_text(std::string_view s) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "+" is refused as empty and "-_5" as starting
    // with an underscore.
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
    double v = 0;
    char prev = 0;
    for (char c : s) {
        if (c == '_') {
            if (prev == '_') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
        prev = c;
    }
    return negative ? -v : v;
}

}  // namespace

int normalize_export_resolution(const Json& value) {
    std::optional<double> whole;
    if (value.is_boolean())
        whole = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_number_integer())
        whole = value.get<double>();
    else if (value.is_number_float()) {
        // NaN and infinity leave the value unset and give the default; 2048.9 becomes 2048.
        const double d = value.get<double>();
        if (std::isfinite(d)) whole = std::trunc(d);
    } else if (value.is_string())
        whole = whole_number_from_text(value.get<std::string>());
    return whole ? clamp_resolution(*whole) : DEFAULT_EXPORT_RESOLUTION;
}

int normalize_export_resolution(const QString& text) {
    const auto whole = whole_number_from_text(text.toStdString());
    return whole ? clamp_resolution(*whole) : DEFAULT_EXPORT_RESOLUTION;
}

bool texture_is_cylindrical(std::string_view projection_type) {
    constexpr std::string_view cylindrical = "cylindrical";
    // The four-iterator form also compares lengths, so a mere prefix does not match. The cast
    // matters because tolower is undefined for negative char values.
    return std::equal(
        projection_type.begin(), projection_type.end(), cylindrical.begin(), cylindrical.end(),
        [](char c, char lower) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

int target_render_dpi(int res_val, double max_roi_pt, std::optional<double> page_w_pt,
                      std::optional<double> page_h_pt, std::string_view projection_type,
                      std::optional<double> roi_w_pt, std::optional<double> roi_h_pt) {
    if (max_roi_pt <= 0) max_roi_pt = 72.0;
    // Points are 1/72 inch, so 4096 pixels across a 144 pt ROI need 4096 * 72 / 144 = 2048 dpi.
    double needed = std::trunc(static_cast<double>(res_val) * 72.0 / max_roi_pt);
    if (page_w_pt && page_h_pt && *page_w_pt > 0 && *page_h_pt > 0) {
        // A page covers (w * dpi / 72) * (h * dpi / 72) pixels; this solves for the dpi that meets
        // the budget. A 612 x 792 pt page is capped at 1132.
        const double cap = std::trunc(std::sqrt(static_cast<double>(MAX_FULL_PAGE_RENDER_PIXELS) * 72.0 *
                                                72.0 / (*page_w_pt * *page_h_pt)));
        needed = std::min(needed, cap);
    }
    const double cylinder = texture_is_cylindrical(projection_type) ? std::numbers::pi : 1.0;
    if (roi_w_pt && roi_h_pt && *roi_w_pt > 0 && *roi_h_pt > 0) {
        const double effective = std::max(*roi_w_pt * cylinder, *roi_h_pt);
        needed = std::min(needed, std::trunc(static_cast<double>(MAX_CROP_RENDER_PIXELS) * 72.0 / effective));
    }
    // A measure that is not a number (from a broken page or ROI) gives the lowest dpi.
    return clamped_trunc<int>(needed, MIN_RENDER_DPI, MAX_RENDER_DPI, MIN_RENDER_DPI);
}

QImage open_export_image(const QString& path) {
    struct LimitGuard {
        int before = QImageReader::allocationLimit();
        // Zero means unlimited in Qt, so it is left alone, and a higher limit is never lowered.
        // The destructor restores the old value even when an ImageError is thrown.
        LimitGuard() {
            if (before != 0 && before < export_allocation_limit_mb())
                QImageReader::setAllocationLimit(export_allocation_limit_mb());
        }
        ~LimitGuard() { QImageReader::setAllocationLimit(before); }
    } guard;
    QImageReader reader(path);
    const QSize size = reader.size();
    // Widened to 64 bits before multiplying, as two int sides can overflow. A format that cannot
    // report its size up front skips this check.
    if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() > IMAGE_PIXEL_LIMIT)
        throw ImageError("image " + path.toStdString() + " is larger than " +
                         std::to_string(IMAGE_PIXEL_LIMIT) + " pixels");
    QImage img = reader.read();
    if (img.isNull())
        throw ImageError("cannot open image " + path.toStdString() + ": " +
                         reader.errorString().toStdString());
    return img;
}

QSize export_dimensions(QSize size, int res_val, bool square) {
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return size;
    if (square) return QSize(res_val, res_val);
    const int longer = std::max(w, h);
    if (longer == res_val) return size;
    const double scale = static_cast<double>(res_val) / longer;
    // 3000 x 2000 at 4096 gives 4096 x 2731. The minimum of 1 keeps very thin images from rounding
    // to an empty side.
    auto side = [&](int v) { return std::max(1, static_cast<int>(std::nearbyint(v * scale))); };
    return QSize(side(w), side(h));
}

QImage ensure_export_dimensions(const QImage& image, int res_val, bool square) {
    const QSize target = export_dimensions(image.size(), res_val, square);
    // Empty images leave here too, because their target equals their own size, so the resampler
    // never gets them.
    if (target == image.size()) return image;
    return resize_lanczos(image, target.width(), target.height());
}

}  // namespace brelvik
