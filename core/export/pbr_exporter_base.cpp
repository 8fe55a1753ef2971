#include "core/analysis/extractor.h"
#include "core/base/elapsed.h"
#include "core/export/pbr_exporter.h"
#include "core/image/export_resolution.h"
#include "core/image/lanczos_resize.h"
#include "core/image/paste.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace brelvik {
namespace {

// Switches the die-cut layer off: by list label where the document has a list, and by group name,
// so documents without a list do not bake their cut lines into the texture.
void hide_die_cut(PdfDocument& doc) {
    for (const OcUiItem& item : doc.ui_items())
        if (item.text == "BK_CUT" && item.ocg_index >= 0 && doc.ocg_enabled(item.ocg_index))
            doc.set_ocg_enabled(item.ocg_index, false);
    for (int i = 0, n = doc.ocg_count(); i < n; ++i)
        if (doc.ocg_name(i) == "BK_CUT" && doc.ocg_enabled(i)) doc.set_ocg_enabled(i, false);
}

}  // namespace

int scene_render_dpi(const PageGeometry& page, const std::optional<QRectF>& roi_rect_data, int res_val,
                     std::string_view projection_type) {
    // The page rectangle already carries the page's rotation, so the ROI's sides need no swap.
    const double page_w = page.width(), page_h = page.height();
    const QRectF roi = roi_rect_data.value_or(QRectF(0, 0, 1, 1));
    const double roi_w_pt = roi.width() * page_w, roi_h_pt = roi.height() * page_h;
    double max_roi_pt = std::max(roi_w_pt, roi_h_pt);
    if (max_roi_pt <= 0) max_roi_pt = std::max(page_w, page_h);
    return target_render_dpi(res_val, max_roi_pt, page_w, page_h, projection_type, roi_w_pt, roi_h_pt);
}

QImage render_base_texture(PdfDocument& doc, const std::optional<QRectF>& roi_rect_data, int res_val,
                           std::string_view projection_type, BaseTextureStats* stats) {
    QElapsedTimer timer;
    timer.start();

    if (roi_rect_data)
        if (const auto problem = norm_rect_problem(*roi_rect_data))
            throw std::invalid_argument("the ROI has " + *problem);
    const QRectF roi = roi_rect_data.value_or(QRectF(0, 0, 1, 1));
    const int dpi = scene_render_dpi(doc.page1(), roi_rect_data, res_val, projection_type);
    const QSize full = page1_pixel_size(doc, dpi);
    const int left = static_cast<int>(roi.x() * full.width());
    const int top = static_cast<int>(roi.y() * full.height());
    const int crop_w = static_cast<int>(roi.width() * full.width());
    const int crop_h = static_cast<int>(roi.height() * full.height());
    const bool crop = crop_w > 0 && crop_h > 0;

    // The page is recorded with its die-cut layer off and drawn once the layers are back as they
    // were; only the crop is drawn, not the whole page.
    RecordedPage page;
    {
        OcgStateGuard guard(doc);
        hide_die_cut(doc);
        page = record_page1(doc);
    }
    QImage render = raster_image(
        page.render(dpi, RenderColor::Rgb, false,
                    crop ? std::optional<QRect>(QRect(left, top, crop_w, crop_h)) : std::nullopt));
    page = RecordedPage();
    if (stats) stats->render_seconds = lap_seconds(timer);

    QImage image;
    QSize made;  // the texture before the final sizing
    if (crop) {
        const bool cylindrical = texture_is_cylindrical(projection_type);
        const QRect inside = QRect(left, top, crop_w, crop_h).intersected(QRect(QPoint(0, 0), full));
        const bool whole = inside == QRect(left, top, crop_w, crop_h);
        if (whole && !cylindrical) {
            made = render.size();
            image = ensure_export_dimensions(render, res_val);
        } else {
            // Transparent where the crop leaves the page, and side bands for a cylinder: the crop
            // is sized as if it lay on that wider transparent image, which is never built.
            const int out_w = cylindrical ? static_cast<int>(crop_w * std::numbers::pi) : crop_w;
            const int at_x = (out_w - crop_w) / 2 + inside.x() - left, at_y = inside.y() - top;
            made = QSize(out_w, crop_h);
            const QSize target = export_dimensions(made, res_val);
            if (render.isNull()) {
                image = QImage(target, QImage::Format_RGBA8888);
                if (image.isNull()) throw ImageError("not enough memory for a base texture");
                image.fill(Qt::transparent);
            } else if (target != made) {
                image = resize_placed_on_transparent(render, out_w, crop_h, at_x, at_y, target.width(),
                                                     target.height());
            } else {
                image = QImage(made, QImage::Format_RGBA8888);
                if (image.isNull()) throw ImageError("not enough memory for a base texture");
                image.fill(Qt::transparent);
                paste(image, render, at_x, at_y);
            }
        }
    } else {
        made = render.size();
        image = ensure_export_dimensions(render, res_val);
    }
    render = QImage();
    if (stats) {
        stats->render_size = made;
        stats->resize_seconds = lap_seconds(timer);
        stats->output_size = image.size();
        stats->dpi = dpi;
    }
    return image;
}

QString export_base_texture(PdfDocument& doc, const std::optional<QRectF>& roi_rect_data, int res_val,
                            const QString& output_path, std::string_view projection_type,
                            BaseTextureStats* stats) {
    const QImage image = render_base_texture(doc, roi_rect_data, res_val, projection_type, stats);
    QElapsedTimer timer;
    timer.start();
    write_png(image, output_path);
    if (stats) stats->write_seconds = lap_seconds(timer);
    return output_path;
}

QString export_base_texture(const AIExtractor& extractor, const std::optional<QRectF>& roi_rect_data,
                            int res_val, const QString& output_path, std::string_view projection_type,
                            BaseTextureStats* stats) {
    return export_base_texture(*extractor.doc, roi_rect_data, res_val, output_path, projection_type, stats);
}

}  // namespace brelvik
