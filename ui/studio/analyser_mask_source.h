#pragma once
// The entry renders of the open document's two analysers, for the compositor's interface-thread
// sites (the studio's preview masks). Each render is written as its work file and read back by the
// compositor, as the colour sites do.
#include "core/mask/mask_compositor.h"

#include <memory>

namespace brelvik {

class AIExtractor;
class ColorExtractor;

class AnalyserMaskSource : public MaskEntrySource {
public:
    AnalyserMaskSource(std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors);

    bool export_color_mask(const std::string& color_key, const QString& output_path, int dpi) override;
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& output_path,
                                    int dpi) override;
    QString export_layer_mask(const Json& layer_id, const QString& output_path, int dpi) override;

private:
    std::shared_ptr<AIExtractor> extractor_;
    std::shared_ptr<ColorExtractor> colors_;
};

}  // namespace brelvik
