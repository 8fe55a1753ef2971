#pragma once
// The truth of a layer record's flags as stored records may hold them (booleans, numbers, text).
#include "core/base/json_io.h"

namespace brelvik {

// Python's truth of `key`, `fallback` when the key is missing.
inline bool record_flag(const Json& rec, std::string_view key, bool fallback) {
    const Json* v = find_key(rec, key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    // The JSON library's empty() is false for every text, also "".
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    if (v->is_array() || v->is_object()) return !v->empty();
    return false;
}

// `enabled`, true when missing.
inline bool layer_enabled(const Json& rec) { return record_flag(rec, "enabled", true); }

}  // namespace brelvik
