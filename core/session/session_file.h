#pragma once
// Session files (".bksession"): the whole workspace of the window as one JSON object, SessionPayload,
// and the per-user list of recent sessions. Writing streams the live product records straight to the
// file (nothing of them is copied) and replaces the file only once it is whole. Reading parses,
// checks and normalises the whole payload before anything of the workspace is touched, so a file
// that cannot be used changes nothing.
#include "core/base/json_io.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

inline constexpr const char* SESSION_FORMAT_VERSION = "1.0";
inline constexpr const char* SESSION_EXTENSION = ".bksession";
inline constexpr const char* SESSION_FILE_FILTER = "Brelvik Session (*.bksession);;All Files (*)";
inline constexpr const char* RECENT_SESSIONS_FILE = "recent_sessions.json";
inline constexpr int MAX_RECENT_SESSIONS = 10;

using SessionRoi = std::array<double, 4>;  // x, y, width, height over the page, 0..1

// What a save writes. `assets` is the live product list, read while the file is written.
struct SessionPayload {
    std::string saved_at;  // local_iso_timestamp of the save
    std::string project_name;
    std::string project_base_dir;
    std::string pdf_path;
    long long resolution = 1024;
    int active_asset_index = -1;
    std::optional<SessionRoi> global_roi;
    const Json* assets = nullptr;  // none: an empty list
};

// The path with ".bksession" appended unless it already ends so, in any letter case.
QString session_path_with_extension(const QString& path);

// Whether JSON text can hold the value as it is: no number that is not finite, no binary value,
// and only texts (keys included) that are valid UTF-8.
bool json_representable(const Json& value);

// A product as the file holds it: its keys in its own order, `mesh_data` only when it is a record
// that JSON can represent, `shader_materials` in their stored form, every other key only when its
// value can be represented.
Json session_asset_for_file(const Json& asset);
// The whole payload as a record (a copy of every product; for small sessions and tests).
Json session_payload_json(const SessionPayload& payload);
// Its text: indent 2, non-ASCII characters as they are.
std::string session_text(const SessionPayload& payload);
// Writes the text to `path` as it is produced, replacing an older file only when the new one is
// whole. Throws std::runtime_error with the cause.
void write_session_file(const QString& path, const SessionPayload& payload);

// A mesh cache as records hold it: a record with a non-empty `points` list as it is, a text that
// parses into such a record that record, anything else none.
std::optional<Json> _normalize_mesh_data(const Json& value);
// A product read from a session (records only; anything else is left alone): `mesh_data` kept as a
// record only when it matches the product's model path, `shader_groups` normalised,
// `shader_materials` in their stored form with entries that are not records dropped and a `group`
// that is neither a record nor null made null.
void _sanitize_session_asset(Json& asset);

// A session read back, checked and normalised, ready to be applied to an empty workspace.
struct RestoredSession {
    std::optional<std::string> version, saved_at;  // none when missing or not a text
    std::string project_name, project_base_dir, pdf_path;
    std::optional<long long> resolution;  // none when missing or not a whole number
    int active_asset_index = 0;
    std::optional<SessionRoi> global_roi;
    Json assets;                     // the normalised products, records only
    std::vector<std::string> notes;  // console lines on what was left out
};

// Parses a session file. Throws JsonError (unreadable, not JSON, invalid UTF-8, too deep).
Json read_session_json(const QString& path);
// Checks and normalises a parsed payload. Throws JsonError when the top level is not an object.
RestoredSession restore_session(Json payload);

// The recent-sessions list: "recent_sessions.json" in the per-user folder (created when needed).
QString recent_sessions_path();
// Its entries, newest first, that name existing files; empty for a missing or unreadable file.
QStringList read_recent_sessions(const QString& file);
// `entries` with `path` first and no other entry equal to it (exact text), at most ten.
QStringList recent_sessions_with(QStringList entries, const QString& path);
// Indent 2, non-ASCII characters escaped, replaced whole. Throws std::runtime_error.
void write_recent_sessions(const QString& file, const QStringList& entries);

}  // namespace brelvik
