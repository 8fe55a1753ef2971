/*
 * Locates and loads the host paths record, giving callers an empty object instead of an error when
 * nothing usable was read.
 */
#include "core/hosts/dcc_paths.h"

#include "core/base/json_io.h"
#include "core/base/user_paths.h"

#include <QDir>

namespace brelvik {

QString dcc_paths_file() { return QDir(brelvik_config_dir()).filePath("dcc_paths.json"); }

Json load_dcc_paths(const QString& path) {
    std::optional<Json> paths = try_read_json_file(path);
    if (!paths || !paths->is_object()) return Json::object();
    return *std::move(paths);
}

}  // namespace brelvik
