/*
 * Loads a JSON list of presets and answers lookups by id and category from one cached copy. Bytes
 * pass through parse_material_presets and then usable_catalogue, so malformed JSON ends as an
 * empty catalogue and the lookups need no checks of the document's shape. The cache and the folder
 * it is read from share one state behind a mutex; changing the folder drops the cache, and the
 * next lookup reads again.
 */
#include "core/material/material_presets_catalog.h"

#include "core/base/json_io.h"
#include "core/base/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace brelvik {
namespace {

struct CatalogueState {
    std::mutex mutex;
    QString resources;  // empty: the program's resources folder
    std::optional<Json> cached;
};

CatalogueState& state() {
    static CatalogueState s;
    return s;
}

QString resources_root() {
    std::lock_guard lock(state().mutex);
    return state().resources.isEmpty() ? resources_dir() : state().resources;
}

Json empty_catalogue() {
    Json c = Json::object();
    c["version"] = 0;
    c["presets"] = Json::array();
    return c;
}

// What every reader of the catalogue may rely on: an object whose `presets` is a list of objects.
// Everything else in the document is kept as it stands.
Json usable_catalogue(Json doc) {
    if (!doc.is_object()) return empty_catalogue();
    auto presets = doc.find("presets");
    if (presets == doc.end()) {
        // A missing list is filled in, so {"version": 3} keeps its version 3, whereas a `presets`
        // of another type costs the whole document and gives version 0.
        doc["presets"] = Json::array();
        return doc;
    }
    if (!presets->is_array()) return empty_catalogue();
    Json kept = Json::array();
    for (Json& p : *presets)
        if (p.is_object()) kept.push_back(std::move(p));
    *presets = std::move(kept);
    return doc;
}

}  // namespace

QString material_presets_json_path() { return QDir(resources_root()).filePath("material_presets.json"); }

QString preset_thumbnails_dir() { return QDir(resources_root()).filePath("preset_thumbs"); }

std::optional<QString> preset_thumbnail_path(const std::string& id) {
    // The ".." test matches anywhere in the id, so "gold..v2" has no thumbnail either.
    if (id.empty() || id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
        id.find("..") != std::string::npos)
        return std::nullopt;
    // A NUL would cut the name short in the file system's eyes.
    if (id.find('\0') != std::string::npos) return std::nullopt;
    const QString path = QDir(preset_thumbnails_dir()).filePath(QString::fromStdString(id) + ".png");
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

Json parse_material_presets(std::string_view bytes) {
    try {
        return usable_catalogue(parse_json(bytes));
    } catch (const JsonError&) {
        return empty_catalogue();
    }
}

Json read_material_presets_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return empty_catalogue();
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so this check keeps a partly read file
    // from being parsed.
    if (f.error() != QFileDevice::NoError) return empty_catalogue();
    return parse_material_presets(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

const Json& load_material_presets() {
    // Worked out before the lock is taken: resources_root locks the same non-recursive mutex, and
    // calling it further down would deadlock.
    const QString path = material_presets_json_path();
    CatalogueState& s = state();
    std::lock_guard lock(s.mutex);
    // An absent file is cached as the empty catalogue too, so it is not looked for again. The
    // returned reference points into this cache and ends with the next
    // set_material_presets_resources_dir.
    if (!s.cached) s.cached = QFileInfo::exists(path) ? read_material_presets_file(path) : empty_catalogue();
    return *s.cached;
}

std::optional<Json> get_preset_by_id(const std::string& id) {
    // The const `[]` has no fallback for a missing key; it relies on usable_catalogue having put
    // `presets` there.
    for (const Json& p : load_material_presets()["presets"])
        if (const Json* v = find_key(p, "id"); v && v->is_string() && v->get_ref<const std::string&>() == id)
            return p;
    return std::nullopt;
}

std::string preset_display_label(const Json& preset) {
    // An empty label counts as missing: label_en "" with label_fr "Or" gives "Or".
    for (const char* key : {"label_en", "label_fr", "id"}) {
        const std::string s = value_or(preset, key, "");
        if (!s.empty()) return s;
    }
    return "?";
}

std::string preset_id(const Json& preset) { return value_or(preset, "id", ""); }

Json material_presets_in_category(std::string_view category) {
    Json out = Json::array();
    for (const Json& p : load_material_presets()["presets"])
        if (value_or(p, "category", "") == category) out.push_back(p);
    return out;
}

void set_material_presets_resources_dir(const QString& resources) {
    CatalogueState& s = state();
    std::lock_guard lock(s.mutex);
    s.resources = resources;
    s.cached.reset();
}

}  // namespace brelvik
