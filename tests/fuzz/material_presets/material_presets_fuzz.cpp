// Any bytes as "material_presets.json": the reader never throws or crashes, what it hands out is an
// object whose `presets` is a list of records, the file reader agrees with the in-memory one, the
// cached catalogue and the lookups the panel makes hold on it, and no id leads a thumbnail outside
// its folder.
#include "core/base/json_io.h"
#include "core/material/material_presets_catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "material_presets fuzz check failed: %s\n", what);
    std::abort();
}

// One private resources folder for the whole run, its catalogue rewritten for every input.
const QTemporaryDir& resources() {
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brelvik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json c = parse_material_presets(text);
    check(c.is_object(), "catalogue is no object");
    check(c.contains("presets") && c["presets"].is_array(), "presets is no list");
    for (const Json& p : c["presets"]) check(p.is_object(), "an entry is no record");

    const QString path = QDir(resources().path()).filePath("material_presets.json");
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the catalogue");
        check(f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                  static_cast<qint64>(size),
              "short write");
    }
    check(read_material_presets_file(path) == c, "file and memory readers differ");
    set_material_presets_resources_dir(resources().path());
    check(load_material_presets() == c, "cached catalogue differs");

    const QString thumbs = QFileInfo(preset_thumbnails_dir()).absoluteFilePath();
    for (const Json& p : c["presets"]) {
        check(!preset_display_label(p).empty(), "empty display label");
        const std::string id = preset_id(p);
        if (id.empty()) continue;
        const auto found = get_preset_by_id(id);
        check(found.has_value() && preset_id(*found) == id, "an id of the catalogue is not found");
        if (const auto thumb = preset_thumbnail_path(id))
            check(QFileInfo(*thumb).absolutePath() == thumbs, "thumbnail outside its folder");
    }
    for (const char* category : {"base", "mask"})
        for (const Json& p : material_presets_in_category(category))
            check(value_or(p, "category", "") == category, "preset of another category offered");
    return 0;
}
