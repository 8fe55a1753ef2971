#pragma once
// The per-product scene export and its base colour texture.
#include "core/json_io.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <string_view>

namespace brelvik {

class AIExtractor;
class PdfDocument;

// Where the time of one base texture went, for benchmarks and the engine's command line.
struct BaseTextureStats {
    int dpi = 0;
    QSize render_size;  // the rendered part of the page, in pixels
    QSize output_size;
    double render_seconds = 0, resize_seconds = 0, write_seconds = 0;
};

// Page 1 without its die-cut layer ("BK_CUT"), cut to the ROI (a NormRect; none: the whole page),
// widened to int(width x pi) with transparent side bands for a cylindrical projection, and brought
// to `res_val` on its longer side; written as PNG at `output_path`, which is returned. The die-cut
// layer is found by list label and by group name, switched off only for the render and restored
// whatever happens. Throws on failure.
QString export_base_texture(PdfDocument& doc, const std::optional<QRectF>& roi_rect_data, int res_val,
                            const QString& output_path, std::string_view projection_type = "Planar",
                            BaseTextureStats* stats = nullptr);
QString export_base_texture(const AIExtractor& extractor, const std::optional<QRectF>& roi_rect_data, int res_val,
                            const QString& output_path, std::string_view projection_type = "Planar",
                            BaseTextureStats* stats = nullptr);

}  // namespace brelvik
