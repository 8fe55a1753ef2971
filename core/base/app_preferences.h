#pragma once
// The user's preferences, "app_preferences.json" in the per-user configuration folder. Nothing is
// cached: every getter reads the file and every setter rewrites it.
#include "core/base/json_fwd.h"

#include <QString>

namespace brelvik {

QString config_dir();  // created when missing
QString preferences_path();

Json default_preferences();
// The defaults overlaid with the file's keys; a missing or unreadable file, or one that holds
// no JSON object, gives the defaults.
Json load_preferences();
// Writes the defaults overlaid with `prefs` atomically; false when the write failed (the old file stays).
bool save_preferences(const Json& prefs);

bool show_ai_pdf_compat_reminder();
bool set_show_ai_pdf_compat_reminder(bool enabled);

// Python's truth value of a JSON value: false, 0, "", [], {} and null are false.
bool json_truthy(const Json& value);

}  // namespace brelvik
