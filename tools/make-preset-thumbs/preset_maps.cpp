/*
 * Turns a preset into the small single-colour PNG maps that the material preview loads as
 * textures. The data passes through three steps: the preset's JSON becomes a complete layer record
 * with defaults filled in and numbers clamped, the record becomes byte values, and each value
 * fills one square image on disk. Clamping happens only in the first step, so the later ones rely
 * on a record already in range. No state is kept between calls except the files in the caller's
 * folder.
 */
#include "preset_maps.h"

#include "core/base/json_io.h"
#include "core/image/png_io.h"

#include <QDir>
#include <QImage>

#include <algorithm>

namespace brelvik::thumbs {
namespace {

constexpr Rgb PRESET_DIFFUSE_DEFAULT{200, 200, 200};

struct UnitKey {
    const char* key;
    double fallback;
};
// Parameters that share the 0 to 1 range, with the value used when the preset lacks the key. A key
// added here reaches the record only; a map for it also needs a line in preview_texels and one in
// write_flat_preview_maps.
constexpr UnitKey UNIT_KEYS[] = {
    {"metallic", 0.0}, {"roughness", 0.2},       {"reflection", 0.5},
    {"coating", 0.0},  {"coat_roughness", 0.03}, {"opacity", 1.0},
    {"sheen", 0.0},    {"sheen_roughness", 0.5}, {"thin_film_weight", 0.0},
};

// Truncates rather than rounds, and does not clamp: 0.5 gives 127 (from 127.5) and 0.03 gives 7
// (from 7.65). The input must already lie in 0 to 1 for the result to fit a byte.
int byte_of(double unit) { return static_cast<int>(unit * 255.0); }

QImage flat(int size, QImage::Format format, int r, int g, int b) {
    QImage img(size, size, format);
    img.fill(QColor(r, g, b));
    return img;
}

}  // namespace

Json preset_layer_record(const Json& p) {
    Json rec = Json::object();
    rec["diffuse"] = rgb_to_json(material_color(p, "diffuse", PRESET_DIFFUSE_DEFAULT));
    rec["use_label_artwork"] = false;
    for (const UnitKey& k : UNIT_KEYS) rec[k.key] = std::clamp(value_or(p, k.key, k.fallback), 0.0, 1.0);
    rec["emission_strength"] = std::clamp(value_or(p, "emission_strength", 0.0), 0.0, EMISSION_STRENGTH_MAX);
    // The inner lookup is the fallback of the outer one, so "emission_color" takes precedence over
    // "emission", and black is the last resort.
    const Rgb emission = material_color(p, "emission_color", material_color(p, "emission", {0, 0, 0}));
    rec["emission_color"] = rgb_to_json(emission);
    rec["thin_film_ior"] =
        std::clamp(value_or(p, "thin_film_ior", THIN_FILM_IOR_DEFAULT), THIN_FILM_IOR_MIN, THIN_FILM_IOR_MAX);
    // Always present, as the panel writes it: a weight alone is no older record to derive a film for.
    rec["thin_film_thickness_nm"] =
        std::clamp(value_or(p, "thin_film_thickness_nm", 0.0), 0.0, THIN_FILM_THICK_MAX_NM);
    rec["thin_film"] = rec["thin_film_weight"];
    return rec;
}

// The fallbacks matter only for a record built elsewhere, since preset_layer_record sets each key
// read directly here.
PreviewTexels preview_texels(const Json& rec) {
    PreviewTexels t;
    t.albedo = material_color(rec, "diffuse", DEFAULT_DIFFUSE);
    t.metallic = byte_of(value_or(rec, "metallic", 0.0));
    t.roughness = byte_of(value_or(rec, "roughness", 0.2));
    t.reflection = byte_of(value_or(rec, "reflection", 0.5));
    t.coating = byte_of(value_or(rec, "coating", 0.0));
    t.coat_roughness = byte_of(value_or(rec, "coat_roughness", 0.03));
    t.emission = _emission_texture_rgb(material_color(rec, "emission_color", {0, 0, 0}),
                                       value_or(rec, "emission_strength", 0.0));
    t.sheen = byte_of(value_or(rec, "sheen", 0.0));
    t.sheen_roughness = byte_of(value_or(rec, "sheen_roughness", 0.5));
    t.thin_film = thin_film_preview_rgb(rec);
    return t;
}

// File names depend only on the map and the size, such as albedo_4.png for size 4. A second call
// with the same folder and size reuses the same paths, so the maps must be loaded before the next
// preset is written.
PreviewMapFiles write_flat_preview_maps(const PreviewTexels& t, const QString& folder, int size) {
    const QDir dir(folder);
    auto path = [&](const char* stem) { return dir.filePath(QString("%1_%2.png").arg(stem).arg(size)); };
    auto rgb = [&](const char* stem, QImage::Format format, const Rgb& c) {
        const QString p = path(stem);
        write_png(flat(size, format, c[0], c[1], c[2]), p, PngSpeed::Fast);
        return p;
    };
    auto grey = [&](const char* stem, int v) {
        const QString p = path(stem);
        write_png(flat(size, QImage::Format_Grayscale8, v, v, v), p, PngSpeed::Fast);
        return p;
    };
    PreviewMapFiles f;
    f.albedo = rgb("albedo", QImage::Format_RGBA8888, t.albedo);
    f.metallic = grey("metallic", t.metallic);
    f.roughness = grey("roughness", t.roughness);
    f.reflection = grey("reflection", t.reflection);
    f.coating = grey("coating", t.coating);
    f.coat_roughness = grey("coat_roughness", t.coat_roughness);
    f.emission = rgb("emission", QImage::Format_RGB888, t.emission);
    f.sheen = grey("sheen", t.sheen);
    f.sheen_roughness = grey("sheen_roughness", t.sheen_roughness);
    f.thin_film = rgb("thin_film", QImage::Format_RGB888, t.thin_film);
    return f;
}

}  // namespace brelvik::thumbs
