// One product's scene folder: base texture, final masks, texture copies, geometry, scene file,
// MaterialX document and recipe, in that order, with the export's progress log.
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/file_copy.h"
#include "core/base/file_kind.h"
#include "core/export/pbr_exporter.h"
#include "core/export/pbr_exporter_masks.h"
#include "core/image/export_resolution.h"
#include "core/image/lanczos_resize.h"
#include "core/image/paste.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/material/material_bridge.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace brelvik {
namespace {

constexpr const char* ARROW = "\xE2\x86\x92";     // →
constexpr const char* ELLIPSIS = "\xE2\x80\xA6";  // …

class Stages {
public:
    explicit Stages(SceneExportStats* stats) : stats_(stats) { timer_.start(); }
    void end(const char* name) {
        const double seconds = lap_seconds(timer_);
        if (stats_) stats_->stages.emplace_back(name, seconds);
    }

private:
    SceneExportStats* stats_;
    QElapsedTimer timer_;
};

Json default_base_material() {
    Json m = Json::object();
    m["metallic"] = 0.0;
    m["roughness"] = 0.9;
    m["diffuse_rgb"] = Json::array({200, 200, 200});
    return m;
}

// The box-unwrap square of the whole page, rendered opaque (white paper stays white) and black
// where the square leaves the page. Null when the square has no side.
QImage box_unwrap_base(PdfDocument& doc, const std::vector<QRectF>& rects, int res_val) {
    const double page_w = doc.page1().width(), page_h = doc.page1().height();
    const int dpi = target_render_dpi(res_val, std::max(page_w, page_h), page_w, page_h);
    const QSize full = page1_pixel_size(doc, dpi);
    const QRect square = box_unwrap_square(rects, full.width(), full.height())->pixels();
    if (square.width() <= 0) return {};
    // Only the part of the page inside the square is rendered.
    const QImage page = render_page1(doc, dpi, RenderColor::Rgb, false, square);
    const QRect inside = square.intersected(QRect(QPoint(0, 0), full));
    if (square.size() != QSize(res_val, res_val) && !page.isNull())
        // Black around the page: an opaque image placed on a zero canvas.
        return resize_placed_lanczos(page, square.width(), square.height(), inside.x() - square.x(),
                                     inside.y() - square.y(), res_val, res_val);
    QImage image(square.size(), QImage::Format_RGB888);
    if (image.isNull()) throw ImageError("not enough memory for the box-unwrap base texture");
    image.fill(Qt::black);
    if (!page.isNull()) paste(image, page, inside.x() - square.x(), inside.y() - square.y());
    return ensure_export_dimensions(image, res_val, true);
}

// The colour as stored, the alpha set opaque (not laid over anything).
QImage without_alpha(const QImage& image) {
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < rgba.height(); ++y) {
        uchar* row = rgba.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) row[4 * x + 3] = 255;
    }
    rgba.reinterpretAsFormat(QImage::Format_RGBX8888);
    return rgba;
}

// Texture file names, distinct also on file systems that ignore case.
class TextureNames {
public:
    std::string take(const std::string& layer_name) {
        const std::string stem = "mask_" + sanitized_layer_name(layer_name);
        std::string name = stem + ".png";
        for (int k = 2; used_.count(QString::fromStdString(name).toLower()); ++k)
            name = stem + "_" + std::to_string(k) + ".png";
        used_.insert(QString::fromStdString(name).toLower());
        return name;
    }

private:
    std::set<QString> used_;
};

// What the warnings of an export come to, for its last message: entries left out of masks, and
// every other warning line.
std::string warnings_text(int left_out, int other_warnings) {
    std::string parts;
    if (left_out == 1) parts = "1 entry left out with a warning";
    if (left_out > 1) parts = std::to_string(left_out) + " entries left out with warnings";
    if (other_warnings > 0) {
        if (!parts.empty()) parts += ", ";
        parts += std::to_string(other_warnings) + (left_out > 0 ? " more" : "") +
                 (other_warnings == 1 ? " warning" : " warnings");
    }
    return parts.empty() ? "" : " (" + parts + ")";
}

bool is_warning(const std::string& message) { return message.find("[WARN]") != std::string::npos; }

// Whether the crop of the textures keeps any of the page: an ROI or box-unwrap square that lies
// wholly beside it gives textures without any artwork.
bool crop_misses_page(const PageGeometry& page, const SceneExportArgs& args) {
    const double w = page.width(), h = page.height();
    QRectF crop;
    if (!args.multi_rois.empty()) {
        const auto sq = box_unwrap_square(args.multi_rois, w, h);
        if (!sq || sq->side <= 0) return false;
        crop = QRectF(sq->x / w, sq->y / h, sq->side / w, sq->side / h);
    } else if (args.roi_rect_data && args.roi_rect_data->width() > 0 && args.roi_rect_data->height() > 0) {
        crop = *args.roi_rect_data;
    } else {
        return false;
    }
    return crop.x() >= 1 || crop.y() >= 1 || crop.x() + crop.width() <= 0 || crop.y() + crop.height() <= 0;
}

void check_arguments(const SceneExportArgs& args) {
    if (args.res_val < 1 || args.res_val > ALL_EXPORT_RESOLUTIONS.back())
        throw std::invalid_argument("the export resolution " + std::to_string(args.res_val) +
                                    " lies outside 1.." + std::to_string(ALL_EXPORT_RESOLUTIONS.back()));
    if (args.roi_rect_data)
        if (const auto problem = norm_rect_problem(*args.roi_rect_data))
            throw std::invalid_argument("the ROI has " + *problem);
    for (const QRectF& r : args.multi_rois)
        if (const auto problem = norm_rect_problem(r))
            throw std::invalid_argument("a box-unwrap rectangle has " + *problem);
}

}  // namespace

std::string _filesize(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile()) return "?";
    return std::to_string(fi.size() / 1024) + " KB";
}

QString export_pbr_scene_v2(AIExtractor& extractor, ColorExtractor& color_extractor, Json& layers_data,
                            const SceneExportArgs& args, SceneExportStats* stats) {
    check_arguments(args);
    int warnings = 0;
    const auto progress = [&args, &warnings](const std::string& message, int percent = -1) {
        if (is_warning(message)) ++warnings;
        console_tagged("PBR_v2", message);
        if (args.status_callback) args.status_callback(message, percent);
    };
    Stages stages(stats);
    PdfDocument& doc = *extractor.doc;
    const int res_val = args.res_val;

    // 1. Folders.
    QString scene_dir = args.scene_dir_override;
    if (scene_dir.isEmpty())
        scene_dir =
            QDir(args.output_dir).filePath("PBR_" + QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss"));
    const QDir scene(scene_dir);
    // The scene folder itself may be a link; links inside it are replaced, never written through.
    if (!QDir().mkpath(scene_dir))
        throw std::runtime_error("cannot create the scene folder " + scene_dir.toStdString());
    make_real_folder(scene.filePath("textures"));
    make_real_folder(scene.filePath(".tmp_masks"));
    const QDir textures(scene.filePath("textures"));
    progress("Output folder: " + scene_dir.toStdString());
    if (crop_misses_page(doc.page1(), args))
        progress(std::string("  [WARN] The ") +
                 (args.multi_rois.empty() ? "ROI lies" : "box-unwrap rectangles lie") +
                 " wholly outside the page: the textures show none of the artwork.");
    stages.end("folder");

    // 2. Base texture.
    const QString base_png = textures.filePath("base.png");
    progress(std::string("Rendering base texture") + ELLIPSIS, 5);
    {
        QImage base;
        if (!args.multi_rois.empty()) base = box_unwrap_base(doc, args.multi_rois, res_val);
        if (base.isNull()) base = render_base_texture(doc, args.roi_rect_data, res_val, args.projection_type);
        // Written opaque at once (alpha dropped, as the base check below makes it), so that the
        // texture is encoded once and never read back.
        if (base.hasAlphaChannel()) base = without_alpha(base);
        write_png(base, base_png);
    }
    progress(std::string("  ") + ARROW + " base.png (" + _filesize(base_png) + ")");
    stages.end("base");

    // 3. and 4. Mask geometry and the final masks.
    progress(std::string("Generating/verifying masks") + ELLIPSIS, 20);
    MaskStepInput masks;
    masks.roi = args.roi_rect_data;
    masks.res_val = res_val;
    masks.projection_type = args.projection_type;
    masks.box_rects = args.multi_rois;
    masks.work_dir = scene.filePath(".tmp_masks");
    const int warnings_before_masks = warnings;
    const MaskStepResult made = write_final_masks(extractor, color_extractor, layers_data, masks, progress);
    const int mask_warnings = warnings - warnings_before_masks;
    stages.end("masks");

    // 5. The base texture made opaque.
    progress(std::string("Verifying base texture") + ELLIPSIS, 75);
    progress(std::string("  ") + ARROW + " base.png preserved as opaque image (" + _filesize(base_png) + ")");
    stages.end("base_check");

    // 6. Texture copies, one file per layer even when sanitised names collide. Only masks made by
    // this export are copied: whatever else a layer's record names stays where it is.
    TextureNames names;
    for (size_t i = 0; i < made.final_mask.size(); ++i) {
        Json& layer = layers_data[i];
        if (!layer.is_object()) continue;
        layer.erase("_tex_name");  // a name left from an earlier export would point at nothing here
        if (!made.final_mask[i]) continue;
        const QString final_mask = QString::fromStdString(value_or(layer, "mask_path", ""));
        if (!QFileInfo(final_mask).isFile()) continue;
        const std::string tex_name = names.take(value_or(layer, "name", ""));
        copy_file_keeping_times(final_mask, textures.filePath(QString::fromStdString(tex_name)));
        layer["_tex_name"] = tex_name;
    }
    stages.end("textures");

    // 7. Geometry and the scene file.
    progress(std::string("Writing scene.usda (layered material)") + ELLIPSIS, 85);
    SceneGeometryJob job;
    job.obj_path = args.obj_source_path;
    job.projection_type = args.projection_type;
    job.uv_source_mode = args.uv_source_mode;
    job.projection_params = args.projection_params;
    job.selected_groups = args.selected_groups.value_or(std::vector<std::string>{});
    job.mesh = args.mesh_data;
    if (!args.obj_source_path.isEmpty())
        if (const auto why = not_a_file_reason(args.obj_source_path))
            progress("  [WARN] Model file " + args.obj_source_path.toStdString() + " cannot be read (" +
                     *why + "): the scene has no geometry from it.");
    const SceneGeometry geometry =
        write_scene_geometry(job, scene_dir, [&progress](const std::string& m) { progress(m); });
    const Json base_material = args.base_material.value_or(default_base_material());
    const UvCorrection identity;
    build_usd_scene_layered(scene.filePath("scene.usda"), geometry.scene_mesh, base_material, layers_data,
                            "./textures", args.projection_type, args.dcc_target, to_json(identity));
    progress(std::string("  ") + ARROW + " scene.usda written");
    stages.end("scene");

    // 8. MaterialX document and recipe.
    progress(std::string("Generating Universal Material Export (MaterialX + JSON Recipe)") + ELLIPSIS, 95);
    build_materialx_layered(scene.filePath("Label_Shader.mtlx"), base_material, layers_data, "./textures",
                            identity);
    progress(std::string("  ") + ARROW + " Label_Shader.mtlx (Houdini/Maya/C4D/Max)");
    RecipeOptions recipe;
    recipe.rel_tex_dir = "./textures";
    recipe.dcc_target = args.dcc_target;
    recipe.projection_type = args.projection_type;
    recipe.asset_name = args.asset_name;
    recipe.uv_correction_override = identity;
    recipe.selected_groups = job.selected_groups;
    recipe.extra_groups = geometry.extra_groups;
    recipe.shader_layers_order = args.shader_layers_order.value_or(std::vector<std::string>{});
    build_shader_recipe_json(scene.filePath("Label_Recipe.json"), base_material, layers_data, recipe);
    progress(std::string("  ") + ARROW + " Label_Recipe.json generated for Blender bridge");
    stages.end("material");

    // 9. Done.
    if (stats) {
        stats->left_out = made.left_out;
        stats->warnings = warnings;
    }
    progress("\xE2\x9C\x85 PBR v2 export done " + std::string(ARROW) + " " + scene_dir.toStdString() +
             warnings_text(made.left_out, warnings - mask_warnings));
    return scene_dir;
}

}  // namespace brelvik
