#pragma once
// "Generate Textures mask only": for every product the base colour texture and one grey mask per
// shader group, at the export resolution, without a 3D scene.
#include "core/base/json_io.h"
#include "core/mask/mask_compositor.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

class AIExtractor;
class ColorExtractor;
class PdfDocument;

struct MaskOnlyProduct {
    std::string name;  // empty: the files go straight into the textures folder
    std::optional<QRectF> roi;
    bool cylindrical = false;
    Json groups = Json::array();  // ShaderGroup records
};

struct MaskOnlyInput {
    QString textures_dir;  // "Textures" of the project folder, made by the caller
    QString work_dir;      // the entry renders ("Brelvik_Preview")
    int res_val = 1024;
    std::vector<QRectF> box_rects;  // the workspace's box-unwrap rectangles, the same for every product
    std::vector<MaskOnlyProduct> products;
    ShapeBlurHook blur_hook;  // Qt's blur for faded shapes; none: hard edges
};

struct MaskOnlyCallbacks {
    std::function<void(const QString& status)> status;
    std::function<void(int percent)> progress;
    // Pending events: after every entry other than the element batch, and after every mask.
    std::function<void()> pump;
    // Debug-log lines ("Export render error <id>: <error>").
    std::function<void(const QString& line)> log;
};

// The product's folder name: its name made safe by the project rule, without a fallback.
QString mask_only_product_folder(const std::string& product_name);
// The group's mask file: letters and digits kept, everything else "_", then "_mask.png".
QString mask_only_mask_file(const std::string& group_name);

// The render dpi of a product: the ROI's (else the page's) larger side in points brought to
// `res_val` within the render budgets, for its projection. Page sides as the renderer sees them.
int mask_only_dpi(const PdfDocument& doc, const std::optional<QRectF>& roi, int res_val, bool cylindrical);

// The base colour texture (RGB888): page 1 with its layers as they are, cut to the ROI, widened by
// pi on black when cylindrical, brought to its longer side `res_val`; with box-unwrap rectangles
// instead the black square around them, at res_val x res_val.
QImage mask_only_base_texture(const PdfDocument& doc, const std::optional<QRectF>& roi, int dpi, int res_val,
                              bool cylindrical, const std::vector<QRectF>& box_rects);

// Writes every product's "base_color.png" and masks. A failure (a folder that cannot be made, a
// render or a write, the element batch of a group) throws; what was written stays. An entry other
// than the element batch that fails is logged and left out.
void write_mask_only_textures(AIExtractor& extractor, ColorExtractor& colors, const MaskOnlyInput& input,
                              const MaskOnlyCallbacks& callbacks = {});

}  // namespace brelvik
