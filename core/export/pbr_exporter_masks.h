#pragma once
// The mask step of the scene export: one final mask per material layer, reused from the layer's
// own file or composed from its shader group, sized like the base texture.
#include "core/base/json_fwd.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

class AIExtractor;
class ColorExtractor;

struct MaskStepInput {
    std::optional<QRectF> roi;
    int res_val = 1024;
    std::string projection_type = "Planar";
    std::vector<QRectF> box_rects;
    QString work_dir;  // ".tmp_masks" of the scene folder
};

struct MaskStepResult {
    std::vector<bool> final_mask;  // per layer: a final mask was written and named in `mask_path`
    int left_out = 0;              // entries and layers left out with a warning
    int dpi = 0;
    QSize canvas;
};

using MaskStepProgress = std::function<void(const std::string& message, int percent)>;

// Writes "grpmask_" + MD5 of each layer's name into the work folder and points the layer's
// `mask_path` at it. Entry failures and layers without any mask only warn.
MaskStepResult write_final_masks(AIExtractor& extractor, ColorExtractor& color_extractor, Json& layers,
                                 const MaskStepInput& input, const MaskStepProgress& progress);

}  // namespace brelvik
