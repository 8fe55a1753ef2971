/*
 * Passes each render request on to one of two shared analysers: colour and element masks go to the
 * ColorExtractor, layer masks to the AIExtractor. Their results come back unchanged, so success is
 * reported as the analyser reports it. Both pointers are dereferenced directly and must be set
 * before a method needs them.
 */
#include "ui/studio/analyser_mask_source.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"

namespace brelvik {

AnalyserMaskSource::AnalyserMaskSource(std::shared_ptr<AIExtractor> extractor,
                                       std::shared_ptr<ColorExtractor> colors)
    : extractor_(std::move(extractor)), colors_(std::move(colors)) {}

bool AnalyserMaskSource::export_color_mask(const std::string& color_key, const QString& output_path,
                                           int dpi) {
    return colors_->export_color_mask(color_key, output_path, dpi);
}

bool AnalyserMaskSource::export_elements_batch_mask(const std::vector<std::string>& ids,
                                                    const QString& output_path, int dpi) {
    return colors_->export_elements_batch_mask(ids, output_path, dpi, true);
}

QString AnalyserMaskSource::export_layer_mask(const Json& layer_id, const QString& output_path, int dpi) {
    return extractor_->export_layer_mask(layer_id, output_path, dpi);
}

}  // namespace brelvik
