// "app_preferences.json" as the program reads it at start-up, and written back.
#include "support/fuzz_support.h"

#include "core/base/app_preferences.h"
#include "core/base/json_io.h"

#include <QDir>
#include <QFile>

using namespace brelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const QString path = preferences_path();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const Json prefs = load_preferences();
    for (const auto& [key, value] : prefs.items()) (void)json_truthy(value);
    const bool shown = show_ai_pdf_compat_reminder();
    (void)write_json(prefs, 2, false);
    if (!save_preferences(prefs)) std::abort();  // a record read back is always written
    if (show_ai_pdf_compat_reminder() != shown) std::abort();
    (void)set_show_ai_pdf_compat_reminder(!shown);
    return 0;
}
