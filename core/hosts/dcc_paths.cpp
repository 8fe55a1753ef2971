#include "core/hosts/dcc_paths.h"

#include "core/base/atomic_file.h"
#include "core/base/user_paths.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <utility>
#include <vector>

namespace brelvik {
namespace {

bool is_host_key(std::string_view key) {
    return std::find(DCC_PATH_KEYS.begin(), DCC_PATH_KEYS.end(), key) != DCC_PATH_KEYS.end();
}

// Our writer recurses, so a member nested deeper than any real file is not kept.
bool can_write_back(const Json& value) {
    std::vector<std::pair<const Json*, int>> stack{{&value, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > MAX_DCC_PATHS_DEPTH) return false;
        if (node->is_structured())
            for (const Json& child : *node) stack.emplace_back(&child, depth + 1);
    }
    return true;
}

}  // namespace

QString dcc_paths_file() { return QDir(brelvik_config_dir()).filePath("dcc_paths.json"); }

Json default_dcc_paths() {
    Json paths = Json::object();
    for (const char* key : DCC_PATH_KEYS) paths[key] = "";
    return paths;
}

bool merge_dcc_paths(Json& paths, std::string_view text) {
    Json data;
    try {
        data = parse_json(text);
    } catch (const JsonError&) {
        return false;
    }
    if (!data.is_object()) return false;
    if (!paths.is_object()) paths = default_dcc_paths();
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (is_host_key(it.key()) ? it.value().is_string() : can_write_back(it.value()))
            paths[it.key()] = std::move(it.value());
    }
    return true;
}

bool load_dcc_paths(Json& paths, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    return merge_dcc_paths(paths, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::string dcc_paths_text(const Json& paths) {
    Json out = Json::object();
    for (const char* key : DCC_PATH_KEYS) {
        const Json* v = find_key(paths, key);
        out[key] = v && v->is_string() ? *v : Json("");
    }
    if (paths.is_object())
        for (auto it = paths.begin(); it != paths.end(); ++it)
            if (!is_host_key(it.key())) out[it.key()] = it.value();
    return write_json(out, 4, true);
}

void save_dcc_paths(const Json& paths, const QString& file) {
    const std::string text = dcc_paths_text(paths);
    write_file_atomically(file, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

QString dcc_path(const Json& paths, std::string_view key) {
    const Json* v = find_key(paths, key);
    if (!v || !v->is_string()) return {};
    // QString::fromUtf8 would drop a leading U+FEFF, which is part of the path.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(QByteArrayView(v->get_ref<const std::string&>()));
}

}  // namespace brelvik
