#pragma once
// The host executables' paths, "dcc_paths.json" in the per-user configuration folder: the setup page
// edits them and the studio's host launch reads them. The record is an ordered JSON object holding
// "blender", "c4d" and "houdini" first, then whatever other keys an older file brought along.
#include "core/base/json_io.h"

#include <QString>

#include <array>
#include <string>
#include <string_view>

namespace brelvik {

inline constexpr std::array<const char*, 3> DCC_PATH_KEYS = {"blender", "c4d", "houdini"};

// brelvik_config_dir() + "/dcc_paths.json" (the folder is created).
QString dcc_paths_file();

// The three host keys, each with an empty path.
Json default_dcc_paths();

// Merges the members of a "dcc_paths.json" text into `paths`, key by key. A host key takes only a text
// value; any other member is kept as it stands, so that the next save writes it back, unless it is
// nested deeper than MAX_DCC_PATHS_DEPTH. Returns false, merging nothing, when the text is not a JSON
// object.
inline constexpr int MAX_DCC_PATHS_DEPTH = 64;
bool merge_dcc_paths(Json& paths, std::string_view text);

// Reads `file` and merges it into `paths`; false when the file is missing, unreadable or malformed.
bool load_dcc_paths(Json& paths, const QString& file);

// The file's bytes: the three host keys in order, then the other keys in theirs; an indent of 4 and
// every non-ASCII character as a \u escape; no final line feed.
std::string dcc_paths_text(const Json& paths);

// Writes the file atomically, creating its folder. Throws std::runtime_error with the reason.
void save_dcc_paths(const Json& paths, const QString& file);

// The stored path of a host key; empty when it is missing or not text.
QString dcc_path(const Json& paths, std::string_view key);

}  // namespace brelvik
