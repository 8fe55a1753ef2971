/*
 * Supplies mask images to a composition while avoiding repeated renders. An export method builds a
 * key and either notes a cache hit or renders the work file and holds its raster; entry_image()
 * then turns that note or raster into an image fitted to the canvas and caches new ones. The
 * source remembers one export at a time, so each image must be fetched before the next export.
 * PreviewRenderCache::begin() resets the set of keys in use, and end() evicts among the others.
 */
#include "ui/app/preview_renders.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/json_io.h"
#include "core/image/export_resolution.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace brelvik {
namespace {

size_t image_bytes(const QImage& image) { return static_cast<size_t>(image.sizeInBytes()); }

// Part of each export key, so a render at 150 dpi is not reused at 300.
std::string dpi_key(int dpi) { return "|" + std::to_string(dpi); }

}  // namespace

// The result can be smaller than the canvas, since the aspect ratio is kept: a 200x100 image on a
// 100x100 canvas becomes 100x50. Premultiplied alpha comes first so that smooth scaling does not
// bleed the colour of transparent pixels.
QImage fitted_entry_image(QImage image, QSize canvas) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != canvas) image = image.scaled(canvas, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// --- The cache

void PreviewRenderCache::begin(const void* document, int generation) {
    if (document != document_ || generation != generation_) clear();
    document_ = document;
    generation_ = generation;
    current_.clear();
}

// Evicts by ascending `used`, skipping the keys in current_, so one large composition can leave
// bytes_ above the budget. With a 512 MiB budget and six 100 MiB images, dropping one is enough.
void PreviewRenderCache::end() {
    if (bytes_ <= budget_) return;
    std::vector<std::pair<uint64_t, std::string>> order;
    for (const auto& [key, item] : items_)
        if (!current_.count(key)) order.emplace_back(item.used, key);
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) {
        if (bytes_ <= budget_) break;
        const auto it = items_.find(entry.second);
        // Subtracted before the erase, which destroys the image being measured.
        bytes_ -= image_bytes(it->second.image);
        items_.erase(it);
    }
}

void PreviewRenderCache::clear() {
    items_.clear();
    current_.clear();
    bytes_ = 0;
}

// An invalid canvas accepts an image fitted to any size. A hit refreshes the item's age and
// protects it from the next end(); a mismatch leaves the old item in place until put() replaces it
// or it is evicted.
const PreviewRenderCache::Item* PreviewRenderCache::find(const std::string& key, const QString& path,
                                                         QSize canvas) {
    const auto it = items_.find(key);
    if (it == items_.end()) return nullptr;
    Item& item = it->second;
    const QFileInfo file(path);
    if (item.path != path || !file.isFile() || file.size() != item.file_size ||
        file.lastModified() != item.file_time || (canvas.isValid() && item.canvas != canvas))
        return nullptr;
    item.used = ++clock_;
    current_.insert(key);
    return &item;
}

void PreviewRenderCache::put(const std::string& key, const QString& path, QSize canvas, QImage image) {
    const QFileInfo file(path);
    // Without a file there is no size or time for find() to compare later, so nothing is kept.
    if (!file.isFile()) return;
    auto [it, fresh] = items_.try_emplace(key);
    // Takes off the replaced image's size, or bytes_ would count both the old and the new one.
    if (!fresh) bytes_ -= image_bytes(it->second.image);
    Item& item = it->second;
    item.path = path;
    item.file_size = file.size();
    item.file_time = file.lastModified();
    item.image = std::move(image);
    item.canvas = canvas;
    item.used = ++clock_;
    bytes_ += image_bytes(item.image);
    current_.insert(key);
}

// --- The source

PreviewEntrySource::PreviewEntrySource(std::shared_ptr<AIExtractor> extractor,
                                       std::shared_ptr<ColorExtractor> colors, PreviewRenderCache* cache)
    : extractor_(std::move(extractor)), colors_(std::move(colors)), cache_(cache) {}

// Clears what the previous entry left first, so a failed render cannot pass on an older image. The
// canvas is not known yet, hence the empty QSize; entry_image() checks it later.
bool PreviewEntrySource::reuse(const std::string& key, const QString& path) {
    reused_key_.clear();
    pending_ = Raster();
    pending_path_.clear();
    if (!cache_ || !cache_->find(key, path, QSize())) return false;
    reused_key_ = key;
    return true;
}

void PreviewEntrySource::rendered(const std::string& key, const QString& path, Raster raster) {
    reused_key_.clear();
    pending_key_ = key;
    pending_path_ = path;
    pending_ = std::move(raster);
}

bool PreviewEntrySource::export_color_mask(const std::string& color_key, const QString& output_path,
                                           int dpi) {
    const std::string key = "c|" + color_key + dpi_key(dpi);
    if (reuse(key, output_path)) return true;
    if (!colors_) throw std::runtime_error("no document open");
    Raster r;
    // The raster is requested only when there is a cache to hold its image.
    if (!colors_->export_color_mask(color_key, output_path, dpi, cache_ ? &r : nullptr))
        throw std::runtime_error("no mask rendered for this ink");
    rendered(key, output_path, std::move(r));
    return true;
}

bool PreviewEntrySource::export_elements_batch_mask(const std::vector<std::string>& ids,
                                                    const QString& output_path, int dpi) {
    // The ids are joined in the order given, so the same elements in another order make a
    // different key: ids e1 and e2 at 300 dpi give "b|e1|e2|300".
    std::string key = "b";
    for (const std::string& id : ids) key += "|" + id;
    key += dpi_key(dpi);
    if (reuse(key, output_path)) return true;
    if (!colors_) throw std::runtime_error("no document open");
    Raster r;
    if (!colors_->export_elements_batch_mask(ids, output_path, dpi, true, cache_ ? &r : nullptr))
        return false;
    rendered(key, output_path, std::move(r));
    return true;
}

QString PreviewEntrySource::export_layer_mask(const Json& layer_id, const QString& output_path, int dpi) {
    const std::string key = "l|" + layer_id.dump() + dpi_key(dpi);
    if (reuse(key, output_path)) return output_path;
    if (!extractor_) throw std::runtime_error("no document open");
    Raster r;
    const QString written = extractor_->export_layer_mask(layer_id, output_path, dpi, cache_ ? &r : nullptr);
    // Records the path the extractor returned, which entry_image() must be given to claim this
    // raster.
    rendered(key, written, std::move(r));
    return written;
}

std::optional<QImage> PreviewEntrySource::entry_image(EntryKind kind, const Json* entry, const QString& path,
                                                      QSize canvas) {
    if (!cache_) return std::nullopt;
    if (kind == EntryKind::Raster) {
        // The painted mask file read in place: kept while the file is the same.
        (void)entry;
        const std::string key = "r|" + path.toStdString();
        if (const PreviewRenderCache::Item* item = cache_->find(key, path, canvas)) return item->image;
        QImage image = fitted_entry_image(open_export_image(path), canvas);
        cache_->put(key, path, canvas, image);
        return image;
    }
    if (!reused_key_.empty()) {
        // Taken out of the member so that the hit serves one request only.
        const std::string key = std::exchange(reused_key_, std::string());
        if (const PreviewRenderCache::Item* item = cache_->find(key, path, canvas)) return item->image;
        return std::nullopt;  // made for another canvas: the file is read
    }
    // A raster is handed out only for the path it was rendered to.
    if (pending_path_ != path || pending_.empty()) return std::nullopt;
    QImage image = fitted_entry_image(raster_image(pending_), canvas);
    pending_ = Raster();
    pending_path_.clear();
    // Relies on the work file having been written already, because put() records its size and
    // time.
    cache_->put(pending_key_, path, canvas, image);
    return image;
}

namespace {

// Holds the inputs that set one shape render apart from another, so an edit to shape_data, a new
// canvas size or another blur misses the cache.
std::string shape_key(const Json& entry, const QString& work_path, QSize canvas, ShapeBlur blur) {
    const Json* data = find_key(entry, "shape_data");
    return "s|" + work_path.toStdString() + "|" + (data ? data->dump() : std::string()) + "|" +
           std::to_string(canvas.width()) + "x" + std::to_string(canvas.height()) + "|" +
           std::to_string(static_cast<int>(blur));
}

}  // namespace

std::optional<QImage> PreviewEntrySource::kept_shape(const Json& entry, const QString& work_path,
                                                     QSize canvas, ShapeBlur blur) {
    if (!cache_ || work_path.isEmpty()) return std::nullopt;
    if (const PreviewRenderCache::Item* item =
            cache_->find(shape_key(entry, work_path, canvas, blur), work_path, canvas))
        return item->image;
    return std::nullopt;
}

// The work file must exist by now, otherwise put() keeps nothing.
void PreviewEntrySource::shape_rendered(const Json& entry, const QString& work_path, QSize canvas,
                                        ShapeBlur blur, const QImage& image) {
    if (cache_ && !work_path.isEmpty())
        cache_->put(shape_key(entry, work_path, canvas, blur), work_path, canvas, image);
}

}  // namespace brelvik
