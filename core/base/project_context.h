#pragma once
// The project's shared rules: the identity of a product, the name and place of the project folder,
// the product record the PROJECT tab makes, "project.json" and the studio preparation's state hash
// (the one product key lives in core/base/product_key.h). Every page that files something under the
// project folder finds it through here.
#include "core/base/json_fwd.h"

#include <QString>

#include <chrono>
#include <string>
#include <vector>

namespace brelvik {

inline constexpr const char* UNTITLED_PROJECT = "Untitled_Project";
inline constexpr const char* PROJECT_JSON = "project.json";

// A product's `id`: the name upper-cased by Unicode's full case mapping ("straße" gives "STRASSE"),
// then every code point that is not a letter or digit of any script replaced by "_". Names that
// differ only in case or punctuation share an id.
QString product_id(const QString& name);

// Every code point kept when it is a letter or digit of any script, "-", "_" or a blank, else "_";
// then the blanks at both ends removed. Empty when nothing is left.
QString safe_project_name(const QString& name);

// `base` and `name` joined by the platform's separator (no second one when `base` ends with one).
QString join_native_path(const QString& base, const QString& name);

// The base folder joined with the safe name, or with "Untitled_Project" when that is empty.
QString project_folder(const QString& base_dir, const QString& name);

// "Brelvik_Projects" in the "Documents" folder of the user's home folder.
QString default_projects_base_dir();

// The record of a product added on the PROJECT tab: exactly `id`, `name`, `obj_path`, `all_groups`
// and `selected_groups` (a copy of the groups). `name` is taken as given (the caller trims it).
Json make_project_asset(const QString& name, const QString& obj_path, const std::vector<std::string>& groups);

// Local date and time as year-month-dayThour:minute:second, with six digits of microseconds only
// when they are not zero; no time zone.
QString local_iso_timestamp(std::chrono::system_clock::time_point when);

// The text of "project.json": `name`, `pdf_path`, `assets`, `created_at` in this order, indented by
// four blanks, non-ASCII characters as \u escapes, no final newline.
std::string project_json_text(const QString& name, const QString& pdf_path, const Json& assets,
                              const QString& created_at);

// Creates `folder` with its missing parents and writes "project.json" into it atomically, so that a
// failure leaves an older file whole. Returns the file's path; throws std::runtime_error with the
// reason.
QString write_project_json(const QString& folder, const QString& name, const QString& pdf_path,
                           const Json& assets,
                           std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// A record's canonical JSON text: members sorted by name at every depth, one line.
std::string canonical_json_text(const Json& value);

// What the studio was last prepared for: the MD5, as 32 lower-case hexadecimal digits, of the
// canonical JSON text of {"groups": the product's normalised shader groups, "idx": its index, "load":
// the document load they belong to, "multi": the box-unwrap rectangles (each [x, y, width, height]),
// "multi_mode": whether box-unwrap mode is on, "roi": the page ROI ([x, y, width, height] or null)}.
// Two preparations with equal hashes saw the same product, crop, groups and document.
QString shader_state_hash(const Json& groups, int index, const Json& roi, const Json& multi_roi_rects,
                          bool multi_roi_mode, int load_generation);

}  // namespace brelvik
