#pragma once
// The entry renders of the Mask designer's previews: inks, element batches and layers through the
// document analysers, each written as its work file. With a cache, what a composition used stays in
// memory, fitted to its canvas, so the next composition of the same group (one entry more, an ROI
// moved) renders only what changed; a cached render counts only while its work file is the one it
// wrote, and the cache forgets everything when the document's load generation changes.
#include "core/image/raster.h"
#include "core/mask/mask_compositor.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace brelvik {

class AIExtractor;
class ColorExtractor;

class PreviewRenderCache {
public:
    explicit PreviewRenderCache(size_t budget_bytes = size_t{512} << 20) : budget_(budget_bytes) {}

    // Everything is forgotten when the document or its load generation is another than last time.
    void begin(const void* document, int generation);
    // Drops the least recently used images until the budget holds, never those of the composition
    // just made.
    void end();
    void clear();
    size_t bytes() const { return bytes_; }
    size_t size() const { return items_.size(); }

    struct Item {
        QString path;  // the work file the image was read or rendered into
        qint64 file_size = -1;
        QDateTime file_time;
        QImage image;  // fitted to `canvas`
        QSize canvas;
        uint64_t used = 0;
    };
    // The item when its work file is still the one it was made with.
    const Item* find(const std::string& key, const QString& path, QSize canvas);
    void put(const std::string& key, const QString& path, QSize canvas, QImage image);

private:
    std::unordered_map<std::string, Item> items_;
    std::unordered_set<std::string> current_;
    const void* document_ = nullptr;
    int generation_ = -1;
    uint64_t clock_ = 0;
    size_t bytes_ = 0;
    size_t budget_;
};

// A source for one composition; `cache` may be null (every entry is rendered and read back).
class PreviewEntrySource : public MaskEntrySource {
public:
    PreviewEntrySource(std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors,
                       PreviewRenderCache* cache);

    // An ink the document does not have, or a render that fails, throws: the entry is left out
    // and its failure logged like any other.
    bool export_color_mask(const std::string& color_key, const QString& output_path, int dpi) override;
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& output_path,
                                    int dpi) override;
    QString export_layer_mask(const Json& layer_id, const QString& output_path, int dpi) override;
    std::optional<QImage> entry_image(EntryKind kind, const Json* entry, const QString& path,
                                      QSize canvas) override;
    std::optional<QImage> kept_shape(const Json& entry, const QString& work_path, QSize canvas,
                                     ShapeBlur blur) override;
    void shape_rendered(const Json& entry, const QString& work_path, QSize canvas, ShapeBlur blur,
                        const QImage& image) override;

private:
    // A render still valid for `key` (its work file unchanged): nothing is rendered again.
    bool reuse(const std::string& key, const QString& path);
    void rendered(const std::string& key, const QString& path, Raster raster);

    std::shared_ptr<AIExtractor> extractor_;
    std::shared_ptr<ColorExtractor> colors_;
    PreviewRenderCache* cache_;
    // The render just made, waiting for the compositor to ask for its image.
    std::string pending_key_;
    QString pending_path_;
    Raster pending_;
    std::string reused_key_;  // the render found in the cache for the entry under way
};

// The image of a file as the colour compositor fits it into its canvas.
QImage fitted_entry_image(QImage image, QSize canvas);

}  // namespace brelvik
