#pragma once
// The ten preview maps of the material preview, composed from a product's layer stack: the base
// layer's colour and values with the label over it through the label's own brightness, then every
// mask layer bottom first, blended in through its mask. The studio gathers the layers and writes
// the files; the composition itself, its image cache and the writing live here so that tests and
// the benchmark reach them without a widget.
#include "core/base/json_io.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brelvik {

enum class PreviewMap {
    Albedo,
    Metallic,
    Roughness,
    Reflection,
    Coating,
    CoatRoughness,
    Emission,
    Sheen,
    SheenRoughness,
    ThinFilm
};
inline constexpr int PREVIEW_MAP_COUNT = 10;

// "albedo", "metallic", ... : the file of a map is stem + "_" + size + ".png".
const char* preview_map_stem(PreviewMap map);
QString preview_map_file_name(PreviewMap map, int size);

// Albedo RGBA8888 (opaque), emission and thin film RGB888, the others Grayscale8; all size x size.
struct PreviewMaps {
    std::array<QImage, PREVIEW_MAP_COUNT> maps;
    QImage& operator[](PreviewMap m) { return maps[static_cast<size_t>(m)]; }
    const QImage& operator[](PreviewMap m) const { return maps[static_cast<size_t>(m)]; }
};

// What is kept between compositions: decoded and resized images, and the last composition's maps
// with their encodings. An image entry stands for its file while the file's size and modification
// time, the requested size and the fingerprint (the record's `_masks_roi_key`) are those it was
// made with; the mask generation drops the files it rewrites. A map is reused only for the same
// inputs (the same pictures, values, opacities and flip). Everything it hands out equals what an
// uncached composition makes.
class PreviewImageCache {
public:
    enum class Form { Grey, Colour };  // BT.601 luma; RGBA8888

    // The cached image, or a null image when there is none for these stamps.
    QImage find(const QString& path, Form form, int size, const std::string& fingerprint) const;
    void store(const QString& path, Form form, int size, const std::string& fingerprint, const QImage& image);
    // Files just written from these pixels, stored as a read of them would make them (PNG keeps
    // every pixel), so that the next composition does not decode them again.
    struct Primed {
        QString path;
        Form form;
        std::string fingerprint;
        QImage pixels;
    };
    void prime(const std::vector<Primed>& files, int size);
    void drop(const QString& path);
    // Forgets every image but those named.
    void retain_only(const std::vector<std::pair<QString, Form>>& used);
    void clear();
    bool enabled = true;  // false: every composition reads its files and blends every map again

    // The last composition's map `map` when it was made from `signature`, else a null image.
    QImage previous_map(int map, const std::string& signature) const;
    void remember_map(int map, const std::string& signature, const QImage& image);
    // The PNG bytes of `image` when it is the one last encoded for `map`, else empty.
    QByteArray previous_png(int map, const QImage& image) const;
    void remember_png(int map, const QImage& image, const QByteArray& png);

private:
    struct Entry {
        qint64 file_size = -1;
        qint64 modified_ns = 0;
        int size = 0;
        std::string fingerprint;
        QImage image;
    };
    struct MapMemo {
        std::string signature;
        QImage image;
        qint64 png_image = 0;  // cacheKey() of the image the bytes encode
        QByteArray png;
    };
    mutable std::mutex mutex_;
    std::map<std::pair<QString, int>, Entry> entries_;
    std::array<MapMemo, PREVIEW_MAP_COUNT> maps_;
};

struct PreviewLayer {
    Json record;              // the LayerMaterial
    QString mask_path;        // an existing file
    std::string fingerprint;  // the record's `_masks_roi_key`
};

struct PreviewMapInput {
    int size = 1024;
    Json base = Json::object();  // the "__base__" record, empty when the product has none
    QString label_path;          // the label image; empty: fully transparent white
    std::string label_fingerprint;
    QString base_luminance_path;       // the base texture whose brightness lays the label over the base;
                                       // empty: the albedo stays the plain base colour
    std::vector<PreviewLayer> layers;  // bottom first; enabled layers with a mask file only
    bool flip = false;                 // mirror every map left to right
};

// Milliseconds per stage of the last composition.
struct PreviewMapTimings {
    double read_ms = 0, resize_ms = 0, blend_ms = 0, write_ms = 0;
    int files_read = 0;     // files decoded (not taken from the cache)
    int maps_composed = 0;  // maps blended (not the last composition's)
    int maps_encoded = 0;   // maps encoded (not the last composition's bytes)
};

// Throws ImageError (or std::runtime_error) naming the file that cannot be read.
PreviewMaps compose_preview_maps(const PreviewMapInput& input, PreviewImageCache& cache,
                                 PreviewMapTimings* timings = nullptr);

// Writes the ten files into `dir` (fast PNG, in parallel, each atomically) and returns their paths in
// map order; a map the cache last encoded is written from those bytes. Throws on a write that
// fails; the files written before it stay.
std::array<QString, PREVIEW_MAP_COUNT> write_preview_maps(const PreviewMaps& maps, const QString& dir,
                                                          int size, PreviewImageCache* cache = nullptr,
                                                          PreviewMapTimings* timings = nullptr);

// The value of one scalar map for a record: int(value x 255) with the map's default for a missing
// key, clamped to 0..255.
int preview_map_level(const Json& rec, PreviewMap map);

}  // namespace brelvik
