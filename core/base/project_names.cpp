/*
 * Makes folder and file names from typed names, with a fixed fallback for an empty folder name and
 * "_" for each rejected character in a group name.
 */
#include "core/base/project_names.h"

#include <QChar>
#include <QList>

namespace brelvik {

namespace {

template <typename Keep>
QString replace_unless(const QString& name, Keep keep) {
    QString out;
    // Walks whole code points, so "A b/1" gives "A_b_1" and different names can end up equal.
    for (const uint code : name.toUcs4()) {
        const char32_t c = code;
        if (keep(c))
            out.append(QString::fromUcs4(&c, 1));
        else
            out.append(QLatin1Char('_'));
    }
    return out;
}

}  // namespace

QString project_folder_name(const QString& name) {
    const QString safe = safe_project_name(name);
    return safe.isEmpty() ? QString(UNTITLED_PROJECT) : safe;
}

QString safe_group_file_name(const QString& name) {
    return replace_unless(name, [](char32_t c) { return QChar::isLetterOrNumber(c); });
}

}  // namespace brelvik
