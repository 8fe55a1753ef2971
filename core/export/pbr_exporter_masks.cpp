/*
 * Turns each layer of a scene into one final mask PNG and records the file's path in the layer.
 * Layers are handled one at a time: an existing mask image is reused where it still fits,
 * otherwise the layer's group entries are rendered and composited anew. The compositor asks a
 * small adapter for those renders; the adapter passes each request to one of the two document
 * analysers and holds the latest raster, so it can be blended straight into the canvas. Failed
 * entries are logged and counted, and a layer that ends up without a mask is skipped.
 */
#include "core/export/pbr_exporter_masks.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/digest.h"
#include "core/export/pbr_exporter.h"
#include "core/image/export_resolution.h"
#include "core/image/grey_ops.h"
#include "core/image/png_io.h"
#include "core/image/raster.h"
#include "core/mask/mask_compositor.h"
#include "core/mask/shader_group.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <utility>

namespace brelvik {
namespace {

// Spelled as UTF-8 bytes, so the log text does not depend on the encoding the source file is read
// in.
constexpr const char* ARROW = "\xE2\x86\x92";  // →
constexpr const char* TIMES = "\xC3\x97";      // ×

// The ink, element and layer renders of the two document analysers. Each render written as a work
// file is also kept in memory, so the compositor never reads the file back.
class AnalyserEntries : public MaskEntrySource {
public:
    // Only references are held, so both analysers must outlive this object.
    AnalyserEntries(AIExtractor& extractor, ColorExtractor& colors)
        : extractor_(extractor), colors_(colors) {}

    bool export_color_mask(const std::string& color_key, const QString& output_path, int dpi) override {
        std::string failure;
        const bool written = colors_.export_color_mask(color_key, output_path, dpi, &kept_, &failure);
        // Done before the throw below, so a failed render also clears whatever the previous one
        // left behind.
        kept(output_path, written);
        // False alone means an unknown key; a failed render or write goes to the entry's warning.
        if (!written && !failure.empty()) throw std::runtime_error(failure);
        return written;
    }
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& output_path,
                                    int dpi) override {
        return kept(output_path, colors_.export_elements_batch_mask(ids, output_path, dpi, true, &kept_));
    }
    QString export_layer_mask(const Json& layer_id, const QString& output_path, int dpi) override {
        const QString written = extractor_.export_layer_mask(layer_id, output_path, dpi, &kept_);
        // The raster is filed under the path the extractor returns, so combine_kept has to be
        // asked with that path.
        kept(written, true);
        return written;
    }
    // Works once per render: the slot is emptied whether or not the blend happens. Returns false
    // with the canvas untouched when path is not that of the last render, nothing was kept, or the
    // sizes differ. The path test must stay first in the condition, or short-circuiting could
    // leave kept_path_ set.
    bool combine_kept(const QString& path, QImage& canvas, bool multiply) override {
        const Raster r = std::exchange(kept_, Raster());
        if (path != std::exchange(kept_path_, QString()) || r.empty() ||
            QSize(r.width, r.height) != canvas.size())
            return false;
        combine_raster_grey(canvas, r, multiply ? GreyCombine::Multiply : GreyCombine::Maximum);
        return true;
    }

private:
    // There is a single slot, so a raster must be combined before the next export call replaces
    // it. kept_path_ names the file that kept_ belongs to; a failed write clears both. The flag is
    // passed through so that callers can return it directly.
    bool kept(const QString& path, bool written) {
        kept_path_ = written ? path : QString();
        if (!written) kept_ = Raster();
        return written;
    }

    AIExtractor& extractor_;
    ColorExtractor& colors_;
    Raster kept_;
    QString kept_path_;
};

// A null entry stands for a whole batch. An entry whose name is missing or not a string is shown
// by its id instead.
std::string entry_name(const Json* entry) {
    if (!entry) return "element batch";
    const Json* name = find_key(*entry, "name");
    if (name && name->is_string()) return name->get<std::string>();
    const Json* id = find_key(*entry, "id");
    return entry_id_text(id ? *id : Json());
}

// Returns a copy, empty when the layer has no group or its list is missing or not an array. Items
// that are not objects are dropped, so the helpers below can look up keys without checking.
Json group_entries(const Json& layer) {
    const Json* group = find_key(layer, "group");
    const Json* entries = group ? find_key(*group, "layers") : nullptr;
    Json out = Json::array();
    if (entries && entries->is_array())
        for (const Json& e : *entries)
            if (e.is_object()) out.push_back(e);
    return out;
}

// One Raster entry is enough to make write_final_masks rebuild a mask that already has the right
// size.
bool has_raster(const Json& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const Json& e) { return value_or(e, "type", "") == "Raster"; });
}

int element_count(const Json& entries) {
    return static_cast<int>(std::count_if(
        entries.begin(), entries.end(), [](const Json& e) { return value_or(e, "type", "") == "Element"; }));
}

// The size of an image file when it opens as one.
std::optional<QSize> image_file_size(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
    // The reader asks the format for the size without decoding the whole image, which keeps the
    // reuse check cheap. A file whose size cannot be told counts as no image.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

}  // namespace

// Alters layers in place. Only a layer that gets a file has its mask_path replaced and its
// final_mask flag set; a skipped one keeps its old mask_path with the flag false, so the flag, not
// the path, tells whether this run produced a mask. The extractor's doc must be set.
MaskStepResult write_final_masks(AIExtractor& extractor, ColorExtractor& color_extractor, Json& layers,
                                 const MaskStepInput& input, const MaskStepProgress& progress) {
    const auto log = [&progress](const std::string& message) { progress(message, -1); };
    const PdfDocument& doc = *extractor.doc;
    const int res_val = input.res_val;
    MaskStepResult result;
    // The same calculation render_base_texture uses, so equal inputs give masks and texture one
    // resolution.
    result.dpi = scene_render_dpi(doc.page1(), input.roi, res_val, input.projection_type);
    // The renderer's own page size, so entry renders land on the canvas pixel for pixel, in the
    // orientation they are rendered in (the page rectangle already includes /Rotate).
    result.canvas = page1_pixel_size(doc, result.dpi);
    const QSize canvas = result.canvas;
    const bool square = !input.box_rects.empty();
    // Widened exactly when the base texture is: a cylinder whose crop (the ROI, else the whole page)
    // has both sides, and never for the box-unwrap square.
    const QRectF roi = input.roi.value_or(QRectF(0, 0, 1, 1));
    const bool cylindrical = texture_is_cylindrical(input.projection_type);
    // The casts cut to whole pixels, as the base texture's crop does: on a canvas 2000 pixels
    // wide, an ROI width of 0.0004 gives 0.8, cut to 0, and nothing is widened.
    const bool widened = cylindrical && !square && static_cast<int>(roi.width() * canvas.width()) > 0 &&
                         static_cast<int>(roi.height() * canvas.height()) > 0;

    if (!QDir().mkpath(input.work_dir))
        throw std::runtime_error("cannot create the folder " + input.work_dir.toStdString());
    const QDir work(input.work_dir);
    AnalyserEntries source(extractor, color_extractor);

    const int n = layers.is_array() ? static_cast<int>(layers.size()) : 0;
    // Indexed like layers, so an item that is not an object keeps a false flag and the positions
    // still agree.
    result.final_mask.assign(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        Json& layer = layers[static_cast<size_t>(i)];
        if (!layer.is_object()) continue;
        const std::string name = value_or(layer, "name", "");
        // The percentage climbs from 20 and stays below 70: four layers report 20, 32, 45 and 57.
        progress("Processing layer '" + name + "'...",
                 20 + static_cast<int>(static_cast<double>(i) / std::max(1, n) * 50));
        const Json entries = group_entries(layer);
        const QString existing = QString::fromStdString(value_or(layer, "mask_path", ""));
        const std::optional<QSize> existing_size = image_file_size(existing);
        bool reuse = false;
        // The order of the tests matters. Without entries there is nothing to rebuild from, so the
        // mask is reused at any size; a Raster entry forces a rebuild even at the right size;
        // after that only an exact match is reused. With res_val 2048, a 2048 by 1024 mask is made
        // again.
        if (existing_size) {
            const int w = existing_size->width(), h = existing_size->height();
            if (entries.empty()) {
                reuse = true;
                log("  [INFO] No source layers for '" + name + "', using existing mask.");
            } else if (has_raster(entries)) {
                log("  [INFO] Regenerating '" + name + "' (group has Raster paint layer).");
            } else if (w == res_val && h == res_val) {
                reuse = true;
                log("  [INFO] Mask for '" + name + "' already matches target resolution (" +
                    std::to_string(w) + "x" + std::to_string(h) + "), reusing.");
            } else {
                log("  [INFO] Regenerating mask for '" + name + "' to ensure " + std::to_string(res_val) +
                    "x" + std::to_string(res_val) + " quality.");
            }
        }
        if (!reuse && entries.empty()) {
            log("  [WARN] No mask for '" + name + "', skipping.");
            // A skipped layer counts as one, in the same total to which on_failure adds single
            // entries.
            ++result.left_out;
            continue;
        }

        QImage mask;
        if (reuse) {
            log(std::string("  ") + ARROW + " using existing mask for '" + name + "'");
            // A reused mask bypasses the compositor, so it is widened and sized here; in the other
            // branch these settings travel in opt.
            mask = widen_and_size(luma_grey(open_export_image(existing)), widened, res_val, square);
        } else {
            MaskCompositeInput in;
            in.layers = entries;
            in.width = canvas.width();
            in.height = canvas.height();
            in.dpi = result.dpi;
            in.roi = roi;
            in.box_rects = input.box_rects;
            in.work_dir = input.work_dir;
            // The preset has to come first, because it assigns the whole struct and would wipe out
            // the fields set below.
            MaskCompositeOptions opt = mask_site_options(MaskSite::SceneExport);
            opt.widening = Widening::AfterRoiCrop;
            opt.cylindrical = cylindrical;
            opt.final_resolution = res_val;
            opt.decode_raster = true;
            // Captures this iteration's locals by reference, so opt must not be kept beyond the
            // loop body. Composing failures are tested first because they share one wording for
            // every kind of entry.
            opt.on_failure = [&](const EntryFailure& f) {
                const std::string what = entry_name(f.entry);
                if (f.composing)
                    log("  [WARN] composite failed for " + what + ": " + f.message);
                else if (f.kind == EntryKind::ElementBatch)
                    log("  [WARN] batch mask render failed: " + f.message);
                else if (f.kind == EntryKind::Shape)
                    log("  [WARN] Shape mask fallback failed: " + f.message);
                else
                    log("  [WARN] mask render failed for " + what + ": " + f.message);
                // A failed batch counts once for each Element entry of the group: with 3 Elements
                // and 2 other entries it adds 3, while a failure of another kind adds 1.
                result.left_out += f.kind == EntryKind::ElementBatch ? element_count(entries) : 1;
            };
            mask = compose_group_mask(in, source, opt).image;
            if (mask.isNull()) {
                log("  [WARN] No mask for '" + name + "', skipping.");
                ++result.left_out;
                continue;
            }
        }
        // The digest is plain hex, so a layer name with slashes or other characters a file system
        // refuses still gives a usable file name.
        const QString final_path = work.filePath("grpmask_" + md5_hex(name) + ".png");
        write_png(mask, final_path);
        layer["mask_path"] = final_path.toStdString();
        result.final_mask[static_cast<size_t>(i)] = true;
        log(std::string("  ") + ARROW + " generated final mask pipeline for '" + name +
            "': " + std::to_string(mask.width()) + TIMES + std::to_string(mask.height()));
    }
    return result;
}

}  // namespace brelvik
