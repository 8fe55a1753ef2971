/*
 * Loads and saves the user's preferences as a JSON object laid over built-in defaults, so a key
 * absent from the file still has its default value. A setter loads the full set, changes one key
 * and saves it all again, which carries along keys this code does not know. Read failures fall
 * back to the defaults, while write failures are reported as false.
 */
#include "core/base/app_preferences.h"

#include "core/base/json_io.h"
#include "core/base/user_paths.h"

#include <QDir>
#include <QFile>

namespace brelvik {
namespace {
constexpr const char* REMINDER_KEY = "show_ai_pdf_compat_reminder";
}

QString config_dir() { return brelvik_config_dir(); }

QString preferences_path() { return QDir(config_dir()).filePath("app_preferences.json"); }

Json default_preferences() { return Json{{REMINDER_KEY, true}}; }

Json load_preferences() {
    Json prefs = default_preferences();
    QFile f(preferences_path());
    if (!f.open(QIODevice::ReadOnly)) return prefs;
    const QByteArray bytes = f.readAll();
    Json data;
    try {
        data = parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const std::exception&) {
        return prefs;
    }
    if (!data.is_object()) return prefs;
    // Only top-level keys are merged: a nested object in the file replaces the default value
    // whole.
    for (auto it = data.begin(); it != data.end(); ++it) prefs[it.key()] = it.value();
    return prefs;
}

bool save_preferences(const Json& prefs) {
    // Starting from the defaults means a partial object still writes a complete file, and anything
    // that is not an object writes the defaults alone.
    Json data = default_preferences();
    if (prefs.is_object())
        for (auto it = prefs.begin(); it != prefs.end(); ++it) data[it.key()] = it.value();
    try {
        write_json_file(preferences_path(), data, 2, false, true);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The test is on type and emptiness, not on meaning: the strings "0" and "false" are true because
// they are not empty, and so is [0].
bool json_truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<long long>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<unsigned long long>() != 0;
        case Json::value_t::number_float:
            return v.get<double>() != 0.0;
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v.empty();
        default:
            return true;
    }
}

bool show_ai_pdf_compat_reminder() {
    const Json prefs = load_preferences();
    const Json* v = find_key(prefs, REMINDER_KEY);
    // A hand-edited value need not be a boolean: 0 or null in the file turns the reminder off, 1
    // turns it on.
    return v ? json_truthy(*v) : true;
}

bool set_show_ai_pdf_compat_reminder(bool enabled) {
    Json prefs = load_preferences();
    prefs[REMINDER_KEY] = enabled;
    return save_preferences(prefs);
}

}  // namespace brelvik
