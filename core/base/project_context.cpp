/*
 * Turns what the user typed into ids and folder names, and project data into JSON text, files and
 * hashes. Names pass through one code point filter with a different keep rule for each use. The
 * text and file forms of the project share one record builder, and the state hash goes through the
 * canonical JSON text, so member order cannot influence it.
 */
#include "core/base/project_context.h"

#include "core/base/digest.h"
#include "core/base/json_io.h"

#include <QChar>
#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace brelvik {
namespace {

// Code points, never UTF-16 units: a letter outside the basic plane is one letter.
template <typename Keep>
QString map_code_points(const QString& text, Keep keep) {
    // UCS-4 makes a surrogate pair one element, so a rejected character outside the basic plane
    // becomes one "_" and not two.
    QList<uint> points = text.toUcs4();
    for (uint& cp : points)
        if (!keep(static_cast<char32_t>(cp))) cp = '_';
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

// Rebuilds the value with its object members inserted in byte order of their names. Lists keep
// their order, since there the position carries meaning, but objects inside them are sorted too.
Json sorted_members(const Json& v) {
    if (v.is_object()) {
        std::vector<std::string> keys;
        keys.reserve(v.size());
        for (const auto& [k, e] : v.items()) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        for (const std::string& k : keys) out[k] = sorted_members(v[k]);
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const Json& e : v) out.push_back(sorted_members(e));
        return out;
    }
    return v;
}

QString two_digits(int v) { return QString::number(v).rightJustified(2, '0'); }

// The one place that sets the members and their order for both the returned text and the written
// file.
Json project_record(const QString& name, const QString& pdf_path, const Json& assets,
                    const QString& created_at) {
    Json doc = Json::object();
    doc["name"] = name.toStdString();
    doc["pdf_path"] = pdf_path.toStdString();
    doc["assets"] = assets;
    doc["created_at"] = created_at.toStdString();
    return doc;
}

}  // namespace

QString product_id(const QString& name) {
    // Upper-casing runs on the whole string before the filter, because it can change the length.
    // "Cap-1" and "cap 1" both give "CAP_1".
    return map_code_points(name.toUpper(), [](char32_t cp) { return QChar::isLetterOrNumber(cp); });
}

QString safe_project_name(const QString& name) {
    QString safe = map_code_points(name, [](char32_t cp) {
        return QChar::isLetterOrNumber(cp) || cp == U'-' || cp == U'_' || cp == U' ';
    });
    // Trimming comes after the replacement, so only real blanks go: a leading tab has already
    // become "_" and stays.
    qsizetype start = 0, end = safe.size();
    while (start < end && safe[start] == u' ') ++start;
    while (end > start && safe[end - 1] == u' ') --end;
    return safe.mid(start, end - start);
}

QString join_native_path(const QString& base, const QString& name) {
    if (base.isEmpty()) return name;
    // "/" is accepted beside the native separator, so a base such as "C:/work/" gets no second one
    // on Windows.
    if (base.endsWith(u'/') || base.endsWith(QDir::separator())) return base + name;
    return base + QDir::separator() + name;
}

QString project_folder(const QString& base_dir, const QString& name) {
    const QString safe = safe_project_name(name);
    return join_native_path(base_dir, safe.isEmpty() ? QString(UNTITLED_PROJECT) : safe);
}

QString default_projects_base_dir() {
    return join_native_path(join_native_path(QDir::homePath(), "Documents"), "Brelvik_Projects");
}

Json make_project_asset(const QString& name, const QString& obj_path,
                        const std::vector<std::string>& groups) {
    Json asset = Json::object();
    asset["id"] = product_id(name).toStdString();
    asset["name"] = name.toStdString();
    asset["obj_path"] = obj_path.toStdString();
    asset["all_groups"] = groups;
    asset["selected_groups"] = groups;
    return asset;
}

QString local_iso_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    long long seconds = micros / 1'000'000;
    long long fraction = micros % 1'000'000;
    // Division truncates toward zero, so a time before 1970 leaves a negative fraction. One
    // microsecond before the epoch gives 0 and -1, corrected here to second -1 and fraction
    // 999999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    const QDate d = local.date();
    const QTime t = local.time();
    QString text = QString::number(d.year()).rightJustified(4, '0') + '-' + two_digits(d.month()) + '-' +
                   two_digits(d.day()) + 'T' + two_digits(t.hour()) + ':' + two_digits(t.minute()) + ':' +
                   two_digits(t.second());
    // The padding keeps the place value: 42 microseconds must read ".000042", not ".42".
    if (fraction != 0) text += '.' + QString::number(fraction).rightJustified(6, '0');
    return text;
}

std::string project_json_text(const QString& name, const QString& pdf_path, const Json& assets,
                              const QString& created_at) {
    return write_json(project_record(name, pdf_path, assets, created_at), 4, true);
}

QString write_project_json(const QString& folder, const QString& name, const QString& pdf_path,
                           const Json& assets, std::chrono::system_clock::time_point when) {
    // mkpath also succeeds when the folder already exists, so saving a project again passes here.
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create folder " + folder.toStdString());
    const QString path = QDir(folder).filePath(PROJECT_JSON);
    write_json_file(path, project_record(name, pdf_path, assets, local_iso_timestamp(when)), 4, true);
    return path;
}

std::string canonical_json_text(const Json& value) { return write_json(sorted_members(value)); }

QString shader_state_hash(const Json& groups, int index, const Json& roi, const Json& multi_roi_rects,
                          bool multi_roi_mode, int load_generation) {
    // Each input that should count as a change of state needs a member here; one left out would
    // let two different states share a hash.
    Json record = Json::object();
    record["groups"] = groups;
    record["idx"] = index;
    record["load"] = load_generation;
    record["multi"] = multi_roi_rects;
    record["multi_mode"] = multi_roi_mode;
    record["roi"] = roi;
    // Sorting reaches into `groups` and the rectangles as well, so groups that differ only in
    // member order hash alike.
    return md5_hex(canonical_json_text(record));
}

}  // namespace brelvik
