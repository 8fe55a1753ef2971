#pragma once
// Records as ordered JSON, and a writer whose bytes match Python's json.dumps.
#include "core/base/json_fwd.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelvik {

// indent < 0 writes one line with ", " and ": " separators; otherwise nested lines of `indent` blanks.
// Floats are written in their shortest exact form with ".0" on whole numbers.
std::string write_json(const Json& value, int indent = -1, bool ensure_ascii = true);
// The same text appended to `out` for a value at nesting `depth` of a larger document (its inner
// lines indented one level more). Between elements `spill(out)` runs once `out` holds `spill_at`
// bytes, so that a large document can go to a file while it is produced.
void append_json(std::string& out, const Json& value, int indent, bool ensure_ascii, int depth = 0,
                 const std::function<void(std::string&)>& spill = {}, size_t spill_at = 0);
// A text as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text, bool ensure_ascii);

// Documents nested deeper than this are refused before they are parsed: copying or walking them
// would exhaust the stack.
inline constexpr int MAX_JSON_DEPTH = 512;

Json parse_json(std::string_view text);    // throws JsonError (malformed, or nested too deeply)
Json read_json_file(const QString& path);  // throws JsonError (missing, unreadable, malformed)
std::optional<Json> try_read_json_file(const QString& path);

// Written atomically: a failed write leaves the old file whole. Throws std::runtime_error.
void write_json_file(const QString& path, const Json& value, int indent, bool ensure_ascii,
                     bool final_newline = false);

// Reader defaults: a missing key, a null or a value of another kind gives `fallback`.
double value_or(const Json& rec, std::string_view key, double fallback);
// Floats are truncated toward zero; a number whose whole part does not fit in an int gives `fallback`.
int value_or(const Json& rec, std::string_view key, int fallback);
bool value_or(const Json& rec, std::string_view key, bool fallback);
std::string value_or(const Json& rec, std::string_view key, const char* fallback);
std::string value_or(const Json& rec, std::string_view key, const std::string& fallback);

// A number's whole part (floats truncated toward zero) when it fits in the type; none for a value
// that is no number, not finite or out of range.
std::optional<int> int_value(const Json& v);
std::optional<long long> long_value(const Json& v);
// A number that is finite; none for anything else.
std::optional<double> finite_value(const Json& v);

bool has_key(const Json& rec, std::string_view key);
const Json* find_key(const Json& rec, std::string_view key);  // nullptr when missing or rec is no object
// The texts of the list `rec[key]`, its other members skipped; empty when there is no such list.
std::vector<std::string> text_entries(const Json& rec, std::string_view key);

}  // namespace brelvik
