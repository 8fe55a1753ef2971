#pragma once
// Sizing rules every texture and mask exporter shares: the export resolutions, the render DPI
// of page 1 before a crop, opening large renders and the final resize.
#include "core/base/json_fwd.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brelvik {

inline constexpr std::array<int, 4> ALL_EXPORT_RESOLUTIONS = {1024, 2048, 4096, 8192};
inline constexpr int MAX_RENDER_DPI = 2400;
inline constexpr int MIN_RENDER_DPI = 72;
inline constexpr std::int64_t MAX_FULL_PAGE_RENDER_PIXELS = 120'000'000;
inline constexpr std::int64_t MAX_CROP_RENDER_PIXELS = 100'000'000;
inline constexpr int DEFAULT_EXPORT_RESOLUTION = 1024;

// The export resolution rule: a value that cannot be read as a whole number becomes 1024, then
// the number is clamped to 1024..8192. Accepts numbers and text (as the resolution choice holds).
int normalize_export_resolution(const Json& value);
int normalize_export_resolution(const QString& text);

// The base texture's and the masks' rule for a cylindrical projection: the type text equals
// "cylindrical" in lower case. Such textures are widened by pi. (The projection maths has its
// own rule: projection_maths_is_cylindrical.)
bool texture_is_cylindrical(std::string_view projection_type);

// Whole-number DPI for rendering page 1 so that the ROI's longer side gets `res_val` pixels,
// within the full-page and crop pixel budgets, clamped to 72..2400.
int target_render_dpi(int res_val, double max_roi_pt, std::optional<double> page_w_pt = std::nullopt,
                      std::optional<double> page_h_pt = std::nullopt,
                      std::string_view projection_type = "Planar",
                      std::optional<double> roi_w_pt = std::nullopt,
                      std::optional<double> roi_h_pt = std::nullopt);

// Opens a rendered image with the raised allocation limit; the limit in force before is restored
// afterwards. Files over 400,000,000 pixels are refused from their header. Throws ImageError.
QImage open_export_image(const QString& path);

// The size `ensure_export_dimensions` gives: longest side res_val (halves round to even, each
// side at least 1), or res_val x res_val in the square form; unchanged for an empty size.
QSize export_dimensions(QSize size, int res_val, bool square = false);

// The image brought to the export resolution with Lanczos filtering, or the same image when it
// already has that size.
QImage ensure_export_dimensions(const QImage& image, int res_val, bool square = false);

}  // namespace brelvik
