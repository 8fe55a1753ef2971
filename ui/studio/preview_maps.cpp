/*
 * Blends a base material and its masked layers into square maps, one for each material property,
 * and writes them as PNG files. compose_preview_maps() first gathers the pictures, from the cache
 * or from disk, then turns the records into byte values, gives each map a signature of its inputs
 * and blends only the maps without a match, in bands through parallel_for. write_preview_maps()
 * takes the result and encodes the images whose bytes it does not have yet. Both share
 * PreviewImageCache, whose mutex guards the resized pictures, the last maps and their PNG bytes.
 */
#include "ui/studio/preview_maps.h"

#include "core/base/parallel.h"
#include "core/image/grey_ops.h"
#include "core/image/image_limits.h"
#include "core/image/lanczos_resize.h"
#include "core/image/png_io.h"
#include "core/material/layer_material.h"
#include "ui/studio/layer_record_flags.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace brelvik {
namespace {

// Rows in one blend job. Smaller bands spread the work more evenly, larger ones mean fewer jobs.
constexpr int BAND_ROWS = 32;

// Ties a grey map to its record key and to the value used when the key is missing. The composition
// and preview_map_level() both read this table, so they agree on the fallbacks.
struct ScalarMap {
    PreviewMap map;
    const char* key;
    double fallback;
};

// The seven grey maps, in the order of the blend loop.
constexpr ScalarMap SCALAR_MAPS[] = {{PreviewMap::Metallic, "metallic", 0.0},
                                     {PreviewMap::Roughness, "roughness", 0.2},
                                     {PreviewMap::Reflection, "reflection", 0.5},
                                     {PreviewMap::Coating, "coating", 0.0},
                                     {PreviewMap::CoatRoughness, "coat_roughness", 0.03},
                                     {PreviewMap::Sheen, "sheen", 0.0},
                                     {PreviewMap::SheenRoughness, "sheen_roughness", 0.5}};
// Must equal the number of entries in SCALAR_MAPS, since it bounds the loops over that table and
// sizes LayerValues::levels.
constexpr int SCALAR_COUNT = 7;

// What one layer lays into the maps.
struct LayerValues {
    Rgb diffuse{};
    // Indexed like SCALAR_MAPS: levels[1] is the roughness.
    std::array<std::uint8_t, SCALAR_COUNT> levels{};
    Rgb emission{}, thin_film{};
};

// Turns a 0..1 value into a byte. The bounds are tested before the cast, so out-of-range numbers
// never reach it; 0.5 gives 127.5 and so 127.
std::uint8_t level_of(double value) {
    const double scaled = value * 255.0;
    if (!(scaled > 0.0)) return 0;  // also NaN
    if (scaled >= 255.0) return 255;
    return static_cast<std::uint8_t>(scaled);  // truncates toward zero
}

// Reads everything a record contributes, once for all the maps. The diffuse fallback is a
// parameter because the base falls back to grey 128 and the layers to DEFAULT_DIFFUSE.
LayerValues values_of(const Json& rec, const Rgb& diffuse_fallback) {
    LayerValues v;
    v.diffuse = material_color(rec, "diffuse", diffuse_fallback);
    for (int i = 0; i < SCALAR_COUNT; ++i)
        v.levels[static_cast<size_t>(i)] =
            level_of(value_or(rec, SCALAR_MAPS[i].key, SCALAR_MAPS[i].fallback));
    v.emission = _emission_texture_rgb(material_color(rec, "emission_color", Rgb{0, 0, 0}),
                                       value_or(rec, "emission_strength", 0.0));
    v.thin_film = thin_film_preview_rgb(rec);
    return v;
}

// a over b, weighted by m / 255, rounded.
inline std::uint8_t mix(int a, int b, int m) {
    // The added 127 makes the integer division round to nearest: a = 200, b = 100, m = 128 gives
    // 38427 / 255 = 150. Weight 0 returns b exactly and 255 returns a, so unmasked pixels do not
    // drift as layers pile up.
    return static_cast<std::uint8_t>((a * m + b * (255 - m) + 127) / 255);
}

QImage filled(int size, QImage::Format format, const Rgb& c, int alpha = 255) {
    QImage img(size, size, format);
    // QImage reports a failed allocation as a null image, not by throwing.
    if (img.isNull()) throw ImageError("not enough memory for a preview map");
    if (format == QImage::Format_Grayscale8)
        img.fill(static_cast<uint>(c[0]));
    else
        img.fill(QColor(c[0], c[1], c[2], alpha));
    return img;
}

// Restarts the timer as it reads it, so consecutive calls time consecutive steps.
double ms_since(QElapsedTimer& t) {
    const double ms = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return ms;
}

// One file's pixels as read: grey maps from its BT.601 luma, colour kept as it is (opaque images
// without alpha, so the resizing filters three channels).
QImage read_image(const QString& path) {
    QImageReader reader(path);
    QImage img = reader.read();
    if (img.isNull())
        throw ImageError("cannot read " + path.toStdString() + ": " + reader.errorString().toStdString());
    return img;
}

QImage colour_form(const QImage& img) {
    return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

QImage formed(const QImage& img, PreviewImageCache::Form form) {
    return form == PreviewImageCache::Form::Grey ? luma_grey(img) : colour_form(img);
}

// Stretches to a square without keeping the aspect ratio: at size 200 a 400 x 200 picture becomes
// 200 x 200. Colour ends as RGBA whatever its form was, because the blend loop steps through the
// label four bytes a pixel.
QImage sized(const QImage& formed_image, PreviewImageCache::Form form, int size) {
    QImage out = formed_image.width() == size && formed_image.height() == size
                     ? formed_image
                     : resize_lanczos(formed_image, size, size);
    if (form == PreviewImageCache::Form::Colour) out = out.convertToFormat(QImage::Format_RGBA8888);
    return out;
}

// A temporary picture replaced whole (written beside, then renamed over), without the flush to
// disk that files the user keeps get: the maps are rewritten on every material edit.
void write_work_file(const QString& path, const QByteArray& bytes) {
    // In the same folder as the target, so the rename stays within one file system.
    const QString part = path + ".part";
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        // Taken before close(), which resets the device's error text.
        const std::string why = file.errorString().toStdString();
        file.close();
        QFile::remove(part);
        throw ImageError("cannot write " + path.toStdString() + ": " + why);
    }
    // Closed before the rename, so that buffered bytes are in the file when it takes its final
    // name.
    file.close();
    std::error_code ec;
    // Replaces an existing target, which QFile::rename() refuses to do. The error_code form does
    // not throw for a failed rename, so the part file can still be removed.
    std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec) {
        QFile::remove(part);
        throw ImageError("cannot write " + path.toStdString() + ": " + ec.message());
    }
}

// One picture to fetch, in one form. A null result means it still has to be read.
struct Request {
    QString path;
    PreviewImageCache::Form form;
    std::string fingerprint;
    QImage result;
};

// Every image the composition needs, from the cache or read, converted and resized in two passes
// on the worker threads.
void fetch_images(std::vector<Request>& requests, int size, PreviewImageCache& cache,
                  PreviewMapTimings& timings) {
    QElapsedTimer t;
    t.start();
    std::vector<size_t> missing;
    for (size_t i = 0; i < requests.size(); ++i) {
        Request& r = requests[i];
        if (cache.enabled) r.result = cache.find(r.path, r.form, size, r.fingerprint);
        if (r.result.isNull()) missing.push_back(i);
    }
    // With every picture cached, no file is read and the timings stay as they were.
    if (missing.empty()) return;

    // Each file is decoded once, even when several layers share a mask or one path is wanted both
    // as grey and as colour.
    std::vector<QString> paths;
    for (size_t i : missing)
        if (std::find(paths.begin(), paths.end(), requests[i].path) == paths.end())
            paths.push_back(requests[i].path);
    std::vector<QImage> decoded(paths.size());
    raise_image_allocation_limit();
    parallel_for(static_cast<int>(paths.size()),
                 [&](int i) { decoded[static_cast<size_t>(i)] = read_image(paths[static_cast<size_t>(i)]); });
    timings.files_read += static_cast<int>(paths.size());
    // The forms before resizing: grey from the luma, colour in the filter's own layout.
    std::vector<QImage> forms(missing.size());
    // Entry k of forms belongs to entry k of missing. Each job writes only its own slot, so the
    // vector needs no lock. The search always finds the path, because paths was built from the
    // same requests.
    parallel_for(static_cast<int>(missing.size()), [&](int k) {
        const Request& r = requests[missing[static_cast<size_t>(k)]];
        const size_t at = static_cast<size_t>(std::find(paths.begin(), paths.end(), r.path) - paths.begin());
        forms[static_cast<size_t>(k)] = formed(decoded[at], r.form);
    });
    // Lets go of the decoded pictures before resizing; only the forms are needed from here on.
    decoded.clear();
    timings.read_ms += ms_since(t);

    // Each index in missing occurs once, so no two jobs write the same request.
    parallel_for(static_cast<int>(missing.size()), [&](int k) {
        Request& r = requests[missing[static_cast<size_t>(k)]];
        r.result = sized(forms[static_cast<size_t>(k)], r.form, size);
    });
    timings.resize_ms += ms_since(t);
    if (cache.enabled)
        for (size_t i : missing) {
            const Request& r = requests[i];
            cache.store(r.path, r.form, size, r.fingerprint, r.result);
        }
}

}  // namespace

// The fixed part of a map's file name. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new map without a stem.
const char* preview_map_stem(PreviewMap map) {
    switch (map) {
        case PreviewMap::Albedo:
            return "albedo";
        case PreviewMap::Metallic:
            return "metallic";
        case PreviewMap::Roughness:
            return "roughness";
        case PreviewMap::Reflection:
            return "reflection";
        case PreviewMap::Coating:
            return "coating";
        case PreviewMap::CoatRoughness:
            return "coat_roughness";
        case PreviewMap::Emission:
            return "emission";
        case PreviewMap::Sheen:
            return "sheen";
        case PreviewMap::SheenRoughness:
            return "sheen_roughness";
        case PreviewMap::ThinFilm:
            return "thin_film";
    }
    return "";
}

// Stem and size make the name, as in "coat_roughness_512.png", so maps of different sizes can lie
// in one folder.
QString preview_map_file_name(PreviewMap map, int size) {
    return QString::fromLatin1(preview_map_stem(map)) + "_" + QString::number(size) + ".png";
}

// The byte a record gives for a grey map, through the same level_of() and fallbacks as the
// composition. Albedo, emission and thin film are not in the table and give 0.
int preview_map_level(const Json& rec, PreviewMap map) {
    for (const ScalarMap& s : SCALAR_MAPS)
        if (s.map == map) return level_of(value_or(rec, s.key, s.fallback));
    return 0;
}

// ---- cache ------------------------------------------------------------------------------------------

namespace {

struct FileStamp {
    // A size of -1 marks a file that could not be examined; find() and store() both test for it.
    qint64 size = -1, modified_ns = 0;
};

// Size and modification time to the nanosecond: a mask rewritten within the same millisecond
// still reads as another file when its size differs, and the generation drops what it rewrites.
FileStamp stamp_of(const QString& path) {
    // The error_code forms report a missing or unreadable file as an empty stamp instead of
    // throwing.
    std::error_code ec;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    if (!std::filesystem::is_regular_file(p, ec)) return {};
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return {};
    const auto modified = std::filesystem::last_write_time(p, ec);
    if (ec) return {};
    return {static_cast<qint64>(size),
            static_cast<qint64>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count())};
}

}  // namespace

// Returns the picture only if the file's size and time, the pixel size and the caller's
// fingerprint all match what was stored; otherwise a null image, which fetch_images() takes as
// "read it".
QImage PreviewImageCache::find(const QString& path, Form form, int size,
                               const std::string& fingerprint) const {
    // Taken before the lock, so a slow file system does not hold up other threads.
    const FileStamp now = stamp_of(path);
    std::lock_guard lock(mutex_);
    auto it = entries_.find({path, static_cast<int>(form)});
    if (it == entries_.end()) return {};
    const Entry& e = it->second;
    if (now.size < 0 || e.file_size != now.size || e.modified_ns != now.modified_ns || e.size != size ||
        e.fingerprint != fingerprint)
        return {};
    return e.image;
}

// The key is path and form without the pixel size, so storing another size replaces the earlier
// picture. A file that cannot be examined is not kept, since no later stamp could confirm it.
void PreviewImageCache::store(const QString& path, Form form, int size, const std::string& fingerprint,
                              const QImage& image) {
    const FileStamp now = stamp_of(path);
    if (now.size < 0) return;
    std::lock_guard lock(mutex_);
    entries_[{path, static_cast<int>(form)}] = {now.size, now.modified_ns, size, fingerprint, image};
}

// Puts pictures already in memory into the cache, so the next composition need not decode their
// files. They go through the same formed() and sized() steps as pictures that are read, so the
// result does not depend on the route. The files must already be on disk, because store() takes
// their stamp.
void PreviewImageCache::prime(const std::vector<Primed>& files, int size) {
    if (!enabled) return;
    parallel_for(static_cast<int>(files.size()), [&](int i) {
        const Primed& f = files[static_cast<size_t>(i)];
        store(f.path, f.form, size, f.fingerprint, sized(formed(f.pixels, f.form), f.form, size));
    });
}

void PreviewImageCache::retain_only(const std::vector<std::pair<QString, Form>>& used) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool keep = std::any_of(used.begin(), used.end(), [&](const auto& u) {
            return u.first == it->first.first && static_cast<int>(u.second) == it->first.second;
        });
        // erase() returns the next valid iterator; advancing an erased one would be undefined.
        it = keep ? std::next(it) : entries_.erase(it);
    }
}

// Forgets a file in both forms. The remembered maps can stay: the picture read next has a new
// cache key, so their signatures no longer match.
void PreviewImageCache::drop(const QString& path) {
    std::lock_guard lock(mutex_);
    for (int f : {static_cast<int>(Form::Grey), static_cast<int>(Form::Colour)}) entries_.erase({path, f});
}

void PreviewImageCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // Drops the remembered maps along with their signatures and PNG bytes.
    maps_ = {};
}

// A null image means that the map has to be blended again. Only the last composition of each map
// is remembered, so switching between two states blends each time.
QImage PreviewImageCache::previous_map(int map, const std::string& signature) const {
    std::lock_guard lock(mutex_);
    const MapMemo& m = maps_[static_cast<size_t>(map)];
    return m.signature == signature ? m.image : QImage();
}

void PreviewImageCache::remember_map(int map, const std::string& signature, const QImage& image) {
    std::lock_guard lock(mutex_);
    MapMemo& m = maps_[static_cast<size_t>(map)];
    m.signature = signature;
    m.image = image;
}

// Matched by the image's cacheKey(), which copies share until one is modified. The bytes thus
// belong to exactly this picture, and an empty result means that it must be encoded.
QByteArray PreviewImageCache::previous_png(int map, const QImage& image) const {
    std::lock_guard lock(mutex_);
    const MapMemo& m = maps_[static_cast<size_t>(map)];
    return m.png_image == image.cacheKey() ? m.png : QByteArray();
}

void PreviewImageCache::remember_png(int map, const QImage& image, const QByteArray& png) {
    std::lock_guard lock(mutex_);
    MapMemo& m = maps_[static_cast<size_t>(map)];
    m.png_image = image.cacheKey();
    m.png = png;
}

// ---- composition --------------------------------------------------------------------------------

PreviewMaps compose_preview_maps(const PreviewMapInput& in, PreviewImageCache& cache,
                                 PreviewMapTimings* timings_out) {
    // Kept locally and copied out at the end, so a composition that throws leaves the caller's
    // timings untouched.
    PreviewMapTimings timings;
    const int size = in.size;
    if (size < 1) throw ImageError("the preview maps need a size of at least one pixel");

    // Every image first, so that a file that cannot be read fails before anything is blended.
    std::vector<Request> requests;
    // Requests are queued as label, luminance, then layers in order. The results are taken below
    // through next in that same order, so a new kind of picture must be added at the same place in
    // both.
    const bool label_file = !in.label_path.isEmpty();
    if (label_file)
        requests.push_back({in.label_path, PreviewImageCache::Form::Colour, in.label_fingerprint, {}});
    const bool luminance = !in.base_luminance_path.isEmpty();
    if (luminance)
        requests.push_back({in.base_luminance_path, PreviewImageCache::Form::Grey, in.label_fingerprint, {}});
    for (const PreviewLayer& l : in.layers)
        requests.push_back({l.mask_path, PreviewImageCache::Form::Grey, l.fingerprint, {}});
    fetch_images(requests, size, cache, timings);
    // The cache holds what this composition uses (the current product's pictures), no more.
    std::vector<std::pair<QString, PreviewImageCache::Form>> used;
    for (const Request& r : requests) used.emplace_back(r.path, r.form);
    cache.retain_only(used);
    size_t next = 0;
    const QImage label =
        label_file ? requests[next++].result : filled(size, QImage::Format_RGBA8888, Rgb{255, 255, 255}, 0);
    // Stays null without a luminance file; label_over_base keeps the blend from touching it then.
    const QImage base_lum = luminance ? requests[next++].result : QImage();

    QElapsedTimer t;
    t.start();
    const LayerValues base = values_of(in.base, Rgb{128, 128, 128});
    struct Layer {
        LayerValues v;
        bool label_artwork;
        QImage mask;
        std::array<std::uint8_t, 256> opacity_lut;
    };
    std::vector<Layer> layers;
    for (const PreviewLayer& l : in.layers) {
        Layer layer{values_of(l.record, DEFAULT_DIFFUSE),
                    record_flag(l.record, "use_label_artwork", false),
                    requests[next++].result,
                    {}};
        // Folds the opacity into a table from mask byte to weight, so the blend needs no floating
        // point. At 0.5 mask 255 gives 127 and mask 1 gives 0. Opacities of 1 or more, and NaN,
        // leave the mask as it is; negative ones turn the layer off.
        const double opacity = value_or(l.record, "opacity", 1.0);
        for (int p = 0; p < 256; ++p) {
            double scaled = opacity < 1.0 ? std::trunc(p * opacity) : p;
            layer.opacity_lut[static_cast<size_t>(p)] =
                static_cast<std::uint8_t>(!(scaled > 0) ? 0 : std::min(scaled, 255.0));
        }
        layers.push_back(std::move(layer));
    }

    // Each map on its own: its base value, then every layer's value through the layer's mask. A map
    // whose inputs are those of the last composition (the same mask and label pictures, values,
    // opacities and flip) is that composition's map; a material edit so blends only what it changes.
    struct PlaneLayer {
        // Points into the layers vector, which is complete before the first plane is built and
        // must not grow afterwards.
        const Layer* layer;
        std::array<std::uint8_t, 3> value;
        bool from_label;
    };
    struct Plane {
        PreviewMap map;
        int channels;  // 1 grey, 3 RGB, 4 RGBA (alpha stays 255)
        std::array<std::uint8_t, 3> base;
        bool label_over_base = false;
        std::vector<PlaneLayer> layers;
        std::string signature;
        QImage image;
        bool reused = false;
    };
    // Copies of a QImage share this key until one is changed, so a picture served from the cache
    // keeps its key while a newly read one gets another.
    const auto key_of = [](const QImage& img) { return std::to_string(img.cacheKey()); };
    const auto rgb3 = [](const Rgb& c) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                           static_cast<std::uint8_t>(c[2])};
    };
    std::vector<Plane> planes;
    for (int m = 0; m < PREVIEW_MAP_COUNT; ++m) {
        Plane p;
        p.map = static_cast<PreviewMap>(m);
        p.channels = p.map == PreviewMap::Albedo                                        ? 4
                     : (p.map == PreviewMap::Emission || p.map == PreviewMap::ThinFilm) ? 3
                                                                                        : 1;
        // Gives each map's value as three bytes; grey maps repeat their level, so base and layers
        // have one shape and the signature one format.
        const auto value_of = [&](const LayerValues& v) -> std::array<std::uint8_t, 3> {
            switch (p.map) {
                case PreviewMap::Albedo:
                    return rgb3(v.diffuse);
                case PreviewMap::Emission:
                    return rgb3(v.emission);
                case PreviewMap::ThinFilm:
                    return rgb3(v.thin_film);
                default:
                    for (int i = 0; i < SCALAR_COUNT; ++i)
                        if (SCALAR_MAPS[i].map == p.map) {
                            const std::uint8_t g = v.levels[static_cast<size_t>(i)];
                            return {g, g, g};
                        }
                    return {0, 0, 0};
            }
        };
        p.base = value_of(base);
        // Only the albedo shows the label over the base, and only when there is a luminance
        // picture to weight it.
        p.label_over_base = p.map == PreviewMap::Albedo && luminance;
        std::string& sig = p.signature;
        // Must name everything the blend and the flip read. An input left out here would let an
        // outdated map pass as current. The label pictures enter only for the albedo, so a new
        // label does not force the other maps to be blended.
        sig = std::to_string(size) + (in.flip ? "|flip" : "|") + "|" + std::to_string(p.base[0]) + "," +
              std::to_string(p.base[1]) + "," + std::to_string(p.base[2]);
        if (p.map == PreviewMap::Albedo)
            sig += "|label " + (label_file ? key_of(label) : std::string("none")) + " " +
                   (luminance ? key_of(base_lum) : std::string("none"));
        for (const Layer& l : layers) {
            const bool from_label = p.map == PreviewMap::Albedo && l.label_artwork;
            const PlaneLayer pl{&l, value_of(l.v), from_label};
            p.layers.push_back(pl);
            sig += "|" + key_of(l.mask) + ":" + std::to_string(pl.value[0]) + "," +
                   std::to_string(pl.value[1]) + "," + std::to_string(pl.value[2]) +
                   (from_label ? ",label" : "");
            // The weight table itself goes in, not the opacity, so opacities that give the same
            // weights count as equal: 0.998 and 0.999 both lower each mask byte above 0 by one.
            // The length is passed because the table contains zero bytes.
            sig.append(reinterpret_cast<const char*>(l.opacity_lut.data()), l.opacity_lut.size());
        }
        if (cache.enabled) {
            // A remembered map is stored after its flip, which is why the flip below passes over
            // reused ones.
            p.image = cache.previous_map(m, sig);
            p.reused = !p.image.isNull();
        }
        if (!p.reused) {
            const QImage::Format format = p.channels == 4   ? QImage::Format_RGBA8888
                                          : p.channels == 3 ? QImage::Format_RGB888
                                                            : QImage::Format_Grayscale8;
            // The new image's pixels are uninitialised; the blend writes the base value to all of
            // them first.
            p.image = QImage(size, size, format);
            if (p.image.isNull()) throw ImageError("not enough memory for a preview map");
        }
        planes.push_back(std::move(p));
    }

    // Pointers taken once: scanLine() from the loop's threads would check for sharing.
    struct Rows {
        std::uint8_t* bits = nullptr;
        qsizetype bpl = 0;
        std::uint8_t* row(int y) const { return bits + y * bpl; }
    };
    // constBits() does not detach a shared image, and the rows made here are only read. The image
    // must outlive them.
    const auto rows_of = [](const QImage& img) {
        return Rows{const_cast<std::uint8_t*>(img.constBits()), img.bytesPerLine()};
    };
    std::vector<size_t> dirty;
    std::vector<Rows> targets(planes.size());
    for (size_t i = 0; i < planes.size(); ++i)
        if (!planes[i].reused) {
            dirty.push_back(i);
            // bits() may detach the image, so it is called here on one thread, before the jobs
            // start.
            targets[i] = Rows{planes[i].image.bits(), planes[i].image.bytesPerLine()};
        }
    const Rows label_rows = rows_of(label);
    const Rows lum_rows = luminance ? rows_of(base_lum) : Rows{};
    std::vector<Rows> mask_rows;
    for (const Layer& l : layers) mask_rows.push_back(rows_of(l.mask));

    // Rounded up, so a last partial band is included: 100 rows make 4 bands, the last of 4 rows.
    const int bands = (size + BAND_ROWS - 1) / BAND_ROWS;
    // A job number holds both map and band: with 4 bands, job 6 is the second map to blend, band
    // 2, rows 64 to 95. Jobs write separate rows, so they need no lock.
    parallel_for(static_cast<int>(dirty.size()) * bands, [&](int job) {
        const size_t index = dirty[static_cast<size_t>(job / bands)];
        const Plane& p = planes[index];
        const Rows out = targets[index];
        const int n = p.channels;
        const int colour = n == 1 ? 1 : 3;
        const int y0 = (job % bands) * BAND_ROWS, y1 = std::min(size, y0 + BAND_ROWS);
        // Each row is finished before the next: base first, then the label by luminance, then the
        // layers in their given order, so a later layer covers an earlier one. The order matters,
        // since each step mixes with what the one before left.
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < size; ++x) {
                std::uint8_t* px = d + n * x;
                for (int c = 0; c < colour; ++c) px[c] = p.base[static_cast<size_t>(c)];
                if (n == 4) px[3] = 255;
            }
            const std::uint8_t* lab = label_rows.row(y);
            if (p.label_over_base) {
                // The luminance byte is the label's weight: 0 leaves the base, 255 puts the
                // label's colour there unmixed.
                const std::uint8_t* w = lum_rows.row(y);
                for (int x = 0; x < size; ++x)
                    if (const int m = w[x]) {
                        std::uint8_t* px = d + 4 * x;
                        const std::uint8_t* src = lab + 4 * x;
                        for (int c = 0; c < 3; ++c) px[c] = mix(src[c], px[c], m);
                    }
            }
            for (size_t li = 0; li < p.layers.size(); ++li) {
                const PlaneLayer& pl = p.layers[li];
                const std::uint8_t* mrow = mask_rows[li].row(y);
                const std::array<std::uint8_t, 256>& lut = pl.layer->opacity_lut;
                if (n == 1) {
                    const int v = pl.value[0];
                    for (int x = 0; x < size; ++x)
                        if (const int m = lut[mrow[x]]) d[x] = mix(v, d[x], m);
                } else {
                    for (int x = 0; x < size; ++x) {
                        const int m = lut[mrow[x]];
                        // Weight 0 would return the same bytes, so skipping it only saves work.
                        if (!m) continue;
                        std::uint8_t* px = d + n * x;
                        // A label pixel is found by its column, a plain value is the same three
                        // bytes for the whole layer. Only three channels are mixed, so the
                        // albedo's alpha stays 255.
                        const std::uint8_t* src = pl.from_label ? lab + 4 * x : pl.value.data();
                        for (int c = 0; c < 3; ++c) px[c] = mix(src[c], px[c], m);
                    }
                }
            }
        }
    });
    PreviewMaps out;
    parallel_for(static_cast<int>(planes.size()), [&](int i) {
        Plane& p = planes[static_cast<size_t>(i)];
        // Mirrors left to right after blending, so masks and label are read unflipped: column 0
        // moves to column size - 1.
        if (!p.reused && in.flip) p.image = p.image.mirrored(true, false);
        out.maps[static_cast<size_t>(i)] = p.image;
    });
    // Remembers the finished, flipped images. The entries of reused maps already hold these
    // signatures and pictures.
    if (cache.enabled)
        for (int i = 0; i < PREVIEW_MAP_COUNT; ++i)
            if (!planes[static_cast<size_t>(i)].reused)
                cache.remember_map(i, planes[static_cast<size_t>(i)].signature,
                                   out.maps[static_cast<size_t>(i)]);
    // Covers everything since the pictures were ready: values, signatures, blending and flipping.
    timings.blend_ms += ms_since(t);
    timings.maps_composed = static_cast<int>(dirty.size());
    // Copied field by field, so that write_ms and maps_encoded in the caller's record keep what
    // write_preview_maps() put there.
    if (timings_out) {
        timings_out->read_ms = timings.read_ms;
        timings_out->resize_ms = timings.resize_ms;
        timings_out->blend_ms = timings.blend_ms;
        timings_out->files_read = timings.files_read;
        timings_out->maps_composed = timings.maps_composed;
    }
    return out;
}

std::array<QString, PREVIEW_MAP_COUNT> write_preview_maps(const PreviewMaps& maps, const QString& dir,
                                                          int size, PreviewImageCache* cache,
                                                          PreviewMapTimings* timings) {
    QElapsedTimer t;
    t.start();
    // mkpath() also creates missing parent folders and succeeds if the folder already exists.
    if (!QDir().mkpath(dir)) throw ImageError("cannot create the folder " + dir.toStdString());
    std::array<QString, PREVIEW_MAP_COUNT> paths;
    for (int i = 0; i < PREVIEW_MAP_COUNT; ++i)
        paths[static_cast<size_t>(i)] =
            QDir(dir).filePath(preview_map_file_name(static_cast<PreviewMap>(i), size));
    // Atomic because the jobs below may count at the same time.
    std::atomic<int> encoded{0};
    parallel_for(PREVIEW_MAP_COUNT, [&](int i) {
        const QImage& image = maps.maps[static_cast<size_t>(i)];
        // A map that is the last composition's keeps its encoding: the same bytes, written again.
        QByteArray png = cache && cache->enabled ? cache->previous_png(i, image) : QByteArray();
        // Reached with no bytes when there is no cache, when it is disabled, or when the map
        // changed since it was last encoded.
        if (png.isEmpty()) {
            png = encode_png(image, PngSpeed::Fast);
            ++encoded;
            if (cache && cache->enabled) cache->remember_png(i, image, png);
        }
        // Written even when the bytes are reused, so a file deleted in the meantime, or another
        // folder, still gets the full set.
        write_work_file(paths[static_cast<size_t>(i)], png);
    });
    // Sets only the two writing fields and leaves those of the composition alone, so one record
    // can serve both calls.
    if (timings) {
        timings->write_ms = double(t.nsecsElapsed()) / 1e6;
        timings->maps_encoded = encoded;
    }
    return paths;
}

}  // namespace brelvik
