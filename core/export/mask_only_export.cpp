/*
 * Writes flat textures for each product: a base colour image rendered from page 1, then one
 * composited mask per shader group. `write_mask_only_textures` drives the run; for each product it
 * works out a single dpi, which both the base texture and the mask canvas use so that the two line
 * up. The compositor gets its renders through `AnalyserRenders`, which forwards to the two
 * analysers. Progress, status, event pumping and logging go out through optional callbacks, called
 * synchronously from within the run.
 */
#include "core/export/mask_only_export.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/project_names.h"
#include "core/image/export_resolution.h"
#include "core/image/paste.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/shader_group.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace brelvik {

namespace {

// The analysers' renders, written as the work files the compositor reads.
class AnalyserRenders : public MaskEntrySource {
public:
    // Keeps references only, so both analysers must outlive this object.
    AnalyserRenders(AIExtractor& extractor, ColorExtractor& colors)
        : extractor_(extractor), colors_(colors) {}
    bool export_color_mask(const std::string& key, const QString& path, int dpi) override {
        return colors_.export_color_mask(key, path, dpi);
    }
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& path,
                                    int dpi) override {
        return colors_.export_elements_batch_mask(ids, path, dpi, true);
    }
    QString export_layer_mask(const Json& id, const QString& path, int dpi) override {
        return extractor_.export_layer_mask(id, path, dpi);
    }

private:
    AIExtractor& extractor_;
    ColorExtractor& colors_;
};

QImage black_rgb(QSize size) {
    // QImage signals a failed allocation by being null instead of throwing, and its fresh pixels
    // are uninitialised, hence the check and the fill.
    QImage img(size, QImage::Format_RGB888);
    if (img.isNull())
        throw std::runtime_error("not enough memory for a " + std::to_string(size.width()) + " x " +
                                 std::to_string(size.height()) + " texture");
    img.fill(Qt::black);
    return img;
}

QString folder_path(const QString& parent, const QString& name) {
    return name.isEmpty() ? parent : QDir(parent).filePath(name);
}

}  // namespace

QString mask_only_product_folder(const std::string& product_name) {
    return safe_project_name(QString::fromStdString(product_name));
}

QString mask_only_mask_file(const std::string& group_name) {
    return safe_group_file_name(QString::fromStdString(group_name)) + "_mask.png";
}

int mask_only_dpi(const PdfDocument& doc, const std::optional<QRectF>& roi, int res_val, bool cylindrical) {
    // The page rectangle already carries the page's rotation: the ROI's sides need no swap.
    const double page_w = doc.page1().width(), page_h = doc.page1().height();
    const QRectF r = roi.value_or(QRectF(0, 0, 1, 1));
    const double roi_w = r.width() * page_w, roi_h = r.height() * page_h;
    // The sides are in page points: an ROI of 0.5 x 0.25 on a 600 x 800 page gives 300 x 200, so
    // 300 is the length to be brought to `res_val`. The floor of 1.0 keeps an ROI without area
    // from passing a zero length.
    return target_render_dpi(res_val, std::max(std::max(roi_w, roi_h), 1.0), page_w, page_h,
                             cylindrical ? "Cylindrical" : "Planar", roi_w, roi_h);
}

QImage mask_only_base_texture(const PdfDocument& doc, const std::optional<QRectF>& roi, int dpi, int res_val,
                              bool cylindrical, const std::vector<QRectF>& box_rects) {
    // Box rectangles take precedence: in this branch neither the ROI nor the cylindrical flag is
    // used.
    if (!box_rects.empty()) {
        // The square around the faces, cut from the whole page; black where it leaves the page.
        const QImage page = render_page1(doc, dpi, RenderColor::Rgb, false);
        const QRect square = box_unwrap_square(box_rects, page.width(), page.height())->pixels();
        if (square.width() <= 0) return black_rgb(QSize(res_val, res_val));
        QImage out = black_rgb(square.size());
        // The offset is negated to move the square's corner to the origin. A square starting at x
        // = -100 puts the page at x = 100 and leaves the first 100 columns black.
        paste(out, page, -square.x(), -square.y());
        return out.size() == QSize(res_val, res_val) ? out : ensure_export_dimensions(out, res_val, true);
    }
    const QSize full = page1_pixel_size(doc, dpi);
    const QRectF r = roi.value_or(QRectF(0, 0, 1, 1));
    // The ROI is in page fractions and is truncated to whole pixels. One that comes out without
    // width or height falls through to rendering the whole page.
    const QRect crop(static_cast<int>(r.x() * full.width()), static_cast<int>(r.y() * full.height()),
                     static_cast<int>(r.width() * full.width()),
                     static_cast<int>(r.height() * full.height()));
    QImage img;
    if (crop.width() > 0 && crop.height() > 0) {
        // Only the crop is rendered; a crop that reaches past the page is black there.
        const QRect inside = crop.intersected(QRect(QPoint(0, 0), full));
        if (inside == crop) {
            img = render_page1(doc, dpi, RenderColor::Rgb, false, crop);
        } else {
            img = black_rgb(crop.size());
            if (!inside.isEmpty())
                paste(img, render_page1(doc, dpi, RenderColor::Rgb, false, inside), inside.x() - crop.x(),
                      inside.y() - crop.y());
        }
    } else {
        img = render_page1(doc, dpi, RenderColor::Rgb, false);
    }
    if (cylindrical && img.width() > 0 && img.height() > 0) {
        // The image is centred on the wider canvas: 1000 pixels become 3141, and the paste starts
        // at (3141 - 1000) / 2 = 1070. This comes before the final resize, so the longer side is
        // measured with the bands included.
        const int wide = static_cast<int>(img.width() * std::numbers::pi);
        QImage widened = black_rgb(QSize(wide, img.height()));
        paste(widened, img, (wide - img.width()) / 2, 0);
        img = std::move(widened);
    }
    return ensure_export_dimensions(img, res_val);
}

void write_mask_only_textures(AIExtractor& extractor, ColorExtractor& colors, const MaskOnlyInput& input,
                              const MaskOnlyCallbacks& cb) {
    // The extractor must hold an open document, as every render below comes from it.
    const PdfDocument& doc = *extractor.doc;
    int total = 0;
    for (const auto& p : input.products)
        total += 1 + (p.groups.is_array() ? static_cast<int>(p.groups.size()) : 0);
    total = std::max(total, 1);
    int done = 0;
    const auto step_done = [&] {
        ++done;
        if (cb.progress) cb.progress(static_cast<int>(double(done) / total * 100));
    };
    const auto status = [&](const QString& text) {
        if (cb.status) cb.status(text);
    };
    const auto pump = [&] {
        if (cb.pump) cb.pump();
    };

    AnalyserRenders source(extractor, colors);
    for (const MaskOnlyProduct& product : input.products) {
        const QString name = QString::fromStdString(product.name);
        const QString folder = folder_path(input.textures_dir, mask_only_product_folder(product.name));
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create the folder " + folder.toStdString());
        status("Exporting Product: " + name + "...");

        // One dpi serves the base texture and every mask of the product.
        const int dpi = mask_only_dpi(doc, product.roi, input.res_val, product.cylindrical);
        const QImage base = mask_only_base_texture(doc, product.roi, dpi, input.res_val, product.cylindrical,
                                                   input.box_rects);
        write_png(base, QDir(folder).filePath("base_color.png"));
        step_done();

        // The canvas is the whole page at the product's dpi, not the crop; the ROI and box
        // rectangles travel to the compositor separately. It is held to at least 1 x 1.
        QSize canvas = page1_pixel_size(doc, dpi);
        canvas = canvas.expandedTo(QSize(1, 1));
        const Json groups = product.groups.is_array() ? product.groups : Json::array();
        for (const Json& group : groups) {
            // A group that is not a record still takes its turn, with an empty name and no layers,
            // which keeps the step count in line with the total worked out above.
            const std::string group_name = group.is_object() ? value_or(group, "name", "") : "";
            status("Exporting Product: " + name + " -> Mask: " + QString::fromStdString(group_name));
            MaskCompositeInput in;
            if (const Json* layers = group.is_object() ? find_key(group, "layers") : nullptr;
                layers && layers->is_array())
                in.layers = *layers;
            in.width = canvas.width();
            in.height = canvas.height();
            in.dpi = dpi;
            in.roi = product.roi.value_or(QRectF(0, 0, 1, 1));
            in.box_rects = input.box_rects;
            in.work_dir = input.work_dir;

            MaskCompositeOptions opt = mask_site_options(MaskSite::MaskOnly);
            opt.cylindrical = product.cylindrical;
            opt.final_resolution = input.res_val;
            opt.blur_hook = input.blur_hook;
            // The hook decides how serious a failure is: throwing stops the export, returning lets
            // the composite go on without the entry. The entry pointer can be null and a record
            // can lack an id, so a null value then stands in for the id.
            opt.on_failure = [&cb](const EntryFailure& f) {
                if (f.kind == EntryKind::ElementBatch) throw std::runtime_error(f.message);
                const Json* id = f.entry ? find_key(*f.entry, "id") : nullptr;
                if (cb.log)
                    cb.log("Export render error " + QString::fromStdString(entry_id_text(id ? *id : Json())) +
                           ": " + QString::fromStdString(f.message));
            };
            // The compositor also reports steps that are not done yet; testing `s.done` keeps
            // those from pumping events.
            opt.on_step = [&pump](const EntryStep& s) {
                if (s.done && s.kind != EntryKind::ElementBatch) pump();
            };
            const MaskComposite mask = compose_group_mask(in, source, opt);
            // A box-unwrap square without a side gives nothing to write.
            if (!mask.image.isNull())
                write_png(mask.image.convertToFormat(QImage::Format_RGBA8888),
                          QDir(folder).filePath(mask_only_mask_file(group_name)));
            // Counted even when no mask was written, so that progress still reaches 100.
            step_done();
            pump();
        }
    }
}

}  // namespace brelvik
