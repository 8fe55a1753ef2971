#pragma once
// The host paths file "dcc_paths.json" ("blender", "c4d", "houdini": host executables), as far as
// the host launch reads it. The setup page's reader and writer join it here.
#include "core/base/json_fwd.h"

#include <QString>

namespace brelvik {

// "dcc_paths.json" in the per-user configuration folder.
QString dcc_paths_file();

// The file's record; a missing, unreadable or malformed file, or one that holds no record, gives an
// empty record.
Json load_dcc_paths(const QString& path);

}  // namespace brelvik
