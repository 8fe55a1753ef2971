/*
 * Writes a session as JSON text, reads it back and keeps the list of recent sessions. Saving goes
 * through PayloadWriter, which streams the header and then one product after another, leaving out
 * values JSON cannot hold. Loading has two steps: read_session_json() checks and parses the text,
 * the products in parallel where the layout allows, and restore_session() turns the result into
 * typed fields and cleans up each product. The filter rules for a product stand twice, in the
 * streaming writer and in session_asset_for_file(), and must be changed together.
 */
#include "core/session/session_file.h"

#include "core/base/json_io.h"
#include "core/base/model_path.h"
#include "core/base/parallel.h"
#include "core/base/streamed_file.h"
#include "core/base/user_paths.h"
#include "core/mask/shader_group.h"
#include "core/material/layer_material.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace brelvik {
namespace {

// Also used for the recent-sessions list at the end.
constexpr int INDENT = 2;
// 4 MiB. A mark at which the buffer is handed on, not an upper limit: it is tested after text has
// been appended, so the buffer can be larger.
constexpr size_t SPILL_AT = 4u << 20;

// Decodes each sequence and checks the code point it gives. The bytes E2 82 AC announce two more
// bytes and start with 2, then grow to 0x82 and 0x20AC, which is in range. Empty text is valid.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned cp = 0;
        // C0 and C1 are left out because they could only begin an overlong form, which is why the
        // range check further down need not cover two-byte sequences. A stray continuation byte or
        // anything from F5 up ends in the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // A sequence cut off by the end of the text is invalid; the test also keeps the read
            // within the text.
            if (i + static_cast<size_t>(k) >= n) return false;
            const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string text_or_empty(const Json& payload, const char* key) {
    const Json* v = find_key(payload, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Unlike text_or_empty(), this keeps an absent or wrongly typed value apart from an empty string.
std::optional<std::string> text_of(const Json& payload, const char* key) {
    const Json* v = find_key(payload, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Whole numbers only: a JSON integer that fits.
std::optional<long long> whole_number(const Json* v) {
    // Goes by the type the parser gave: 300 passes, while 300.0 is a floating-point number and
    // gives none.
    if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return std::nullopt;
    return long_value(*v);
}

// All or nothing: a wrong count or a single value that is not a finite number discards the whole
// region.
std::optional<SessionRoi> roi_of(const Json* v) {
    if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
    SessionRoi r{};
    for (size_t i = 0; i < 4; ++i) {
        const auto d = finite_value((*v)[i]);
        if (!d) return std::nullopt;
        r[i] = *d;
    }
    return r;
}

// JSON has no NaN or infinity, so a region holding one is stored as null, which roi_of() reads
// back as no region.
Json roi_json(const std::optional<SessionRoi>& roi) {
    if (!roi) return nullptr;
    for (double d : *roi)
        if (!std::isfinite(d)) return nullptr;
    return Json::array({(*roi)[0], (*roi)[1], (*roi)[2], (*roi)[3]});
}

// The header keys in their order, assets last.
Json payload_header(const SessionPayload& p) {
    // Used by the streaming writer and by session_payload_json(), so the two cannot drift apart in
    // the header. Both add the assets themselves.
    Json h = Json::object();
    h["version"] = SESSION_FORMAT_VERSION;
    h["saved_at"] = p.saved_at;
    h["project_name"] = p.project_name;
    h["project_base_dir"] = p.project_base_dir;
    h["pdf_path"] = p.pdf_path;
    h["resolution"] = p.resolution;
    h["active_asset_index"] = p.active_asset_index;
    h["global_roi"] = roi_json(p.global_roi);
    return h;
}

// Appends to a buffer it does not own. Buffer and spill function are held by reference and must
// outlive the writer. A spill may empty the buffer between two appends, so no code here may keep a
// position in it or look back at earlier text.
class PayloadWriter {
public:
    PayloadWriter(std::string& out, const std::function<void(std::string&)>& spill)
        : out_(out), spill_(spill) {}

    // Nesting depth drives the indentation: 1 for header keys, 2 for products, 3 for the members
    // of a product.
    void write(const SessionPayload& p) {
        const Json header = payload_header(p);
        out_ += '{';
        bool first = true;
        for (auto it = header.begin(); it != header.end(); ++it) {
            member_start(first, 1, it.key());
            append_json(out_, it.value(), INDENT, false, 1);
        }
        member_start(first, 1, "assets");
        // A named object, so that the reference below binds to it, or to the payload's own array,
        // without copying the products.
        const Json empty = Json::array();
        const Json& assets = p.assets && p.assets->is_array() ? *p.assets : empty;
        if (assets.empty()) {
            out_ += "[]";
        } else {
            out_ += '[';
            bool first_asset = true;
            for (const Json& asset : assets) {
                if (!first_asset) out_ += ',';
                first_asset = false;
                newline(2);
                write_asset(asset);
                spill();
            }
            newline(1);
            out_ += ']';
        }
        newline(0);
        out_ += '}';
    }

private:
    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<size_t>(INDENT * depth), ' ');
    }
    // The comma goes before a member, not after it. A member that is left out therefore leaves no
    // stray comma behind.
    void member_start(bool& first, int depth, std::string_view key) {
        if (!first) out_ += ',';
        first = false;
        newline(depth);
        append_json_string(out_, key, false);
        out_ += ": ";
    }
    // With an empty function, as session_text() passes, the whole text simply gathers in the
    // buffer.
    void spill() {
        if (spill_ && out_.size() >= SPILL_AT) spill_(out_);
    }

    // Whether a product has anything to write is known only once a member passes the filter, so
    // the opening brace is left to write_member(). A product whose members all fail comes out as
    // an empty object.
    void write_asset(const Json& asset) {
        if (!asset.is_object()) {
            // Not a record: written as it stands when it can be, else as null.
            append_json(out_, json_representable(asset) ? asset : Json(nullptr), INDENT, false, 2);
            return;
        }
        bool any = false, first = true;
        for (auto it = asset.begin(); it != asset.end(); ++it) {
            const std::string& key = it.key();
            const Json& value = it.value();
            if (!valid_utf8(key)) continue;
            if (key == "shader_materials") {
                // The stored form: colours as triples, entries that are not records dropped.
                const Json stored = _serialize_shader_materials(value);
                if (json_representable(stored)) write_member(any, first, key, stored);
            } else if (key == "mesh_data") {
                // A mesh record still held as text or any other type is not saved.
                if (value.is_object() && json_representable(value)) write_member(any, first, key, value);
            } else if (json_representable(value)) {
                write_member(any, first, key, value);
            }
        }
        if (!any) {
            out_ += "{}";
            return;
        }
        newline(2);
        out_ += '}';
    }
    void write_member(bool& any, bool& first, const std::string& key, const Json& value) {
        if (!any) out_ += '{';
        any = true;
        member_start(first, 3, key);
        // Gets the spill function and the threshold too, so a very long value can be handed on in
        // parts instead of waiting for the end of the product.
        append_json(out_, value, INDENT, false, 3, spill_, SPILL_AT);
    }

    std::string& out_;
    const std::function<void(std::string&)>& spill_;
};

// --- Reading

// Where the products of a session lie in its text: the element texts of the top-level "assets"
// array, and the text around them. Found by one pass that also measures the nesting; none when the
// text is not laid out so plainly (the whole text is then parsed in one go).
struct SessionLayout {
    // Filled in even when the layout is not usable, because the depth limit applies to the whole
    // text either way.
    int deepest = 0;
    size_t assets_open = 0, assets_close = 0;  // the brackets of the array
    // Start and end offsets, the end not included; the separating commas belong to no element.
    std::vector<std::pair<size_t, size_t>> elements;
    bool usable = false;
};

// Looks at quotes, brackets and commas alone and leaves syntax to the parser. For {"assets": [1,
// 2]} the brackets are at 11 and 16 and the elements are 12 to 13 and 14 to 16; the blank in the
// second is skipped when it is parsed.
SessionLayout scan_layout(std::string_view t) {
    SessionLayout layout;
    int depth = 0;
    bool in_string = false;
    size_t string_start = 0;
    bool key_has_escape = false;
    // At depth 1: whether the next string is a key, the last key read, and how often "assets" came.
    bool expect_key = false;
    std::string_view last_key;
    int assets_keys = 0;
    bool weird_key = false;
    bool top_is_object = false;
    size_t element_start = 0;
    bool in_assets = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (in_string) {
            if (c == '\\') {
                // Set for any string but looked at for top-level keys. Skipping the next character
                // keeps an escaped quote from ending the string.
                key_has_escape = true;
                ++i;
            } else if (c == '"') {
                in_string = false;
                // Strings at depth 1 are keys or values. The flag is raised by the opening brace
                // and by each comma at that depth and lowered by the key, so a text value does not
                // replace last_key.
                if (depth == 1 && expect_key) {
                    last_key = t.substr(string_start, i - string_start);
                    // An escaped key could spell assets without matching it byte for byte, so such
                    // a text is parsed whole instead.
                    if (key_has_escape) weird_key = true;
                    if (last_key == "assets") ++assets_keys;
                    expect_key = false;
                }
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                string_start = i + 1;
                key_has_escape = false;
                break;
            case '{':
            case '[':
                // The brace has to be the first character that is not white space; text in front
                // of it makes the layout unusable.
                if (depth == 0 && c == '{' && i == t.find_first_not_of(" \t\r\n")) top_is_object = true;
                ++depth;
                if (depth > layout.deepest) layout.deepest = depth;
                // Stops at once. The caller tests the depth before anything else and reports it as
                // an error.
                if (layout.deepest > MAX_JSON_DEPTH) return layout;
                if (depth == 1) expect_key = true;
                // Depth 2 after this bracket means a direct member of the top-level object. An
                // array of the same name deeper inside a product does not count, nor does a second
                // one at the top.
                if (depth == 2 && c == '[' && last_key == "assets" && assets_keys == 1 && !in_assets &&
                    layout.assets_close == 0) {
                    in_assets = true;
                    layout.assets_open = i;
                    element_start = i + 1;
                }
                break;
            case '}':
            case ']':
                // The last element ends at the bracket, not at a comma. An empty array thus yields
                // one blank element, which the test for more than one element rules out. The kinds
                // of bracket are not matched here; wrong pairs are left to the parser.
                if (depth == 2 && in_assets && c == ']') {
                    layout.elements.emplace_back(element_start, i);
                    layout.assets_close = i;
                    in_assets = false;
                }
                if (depth > 0) --depth;
                break;
            case ',':
                if (depth == 1) expect_key = true;
                if (depth == 2 && in_assets) {
                    layout.elements.emplace_back(element_start, i);
                    element_start = i + 1;
                }
                break;
            default:
                break;
        }
    }
    // With a repeated assets key the pieces could not stand for what the parser would keep, so
    // that text takes the plain way. A single product would gain nothing from splitting.
    layout.usable = top_is_object && !in_string && depth == 0 && assets_keys == 1 && !weird_key &&
                    layout.assets_close > layout.assets_open && layout.elements.size() > 1;
    return layout;
}

// Turns the parser's exception into the JsonError used throughout this code. Positions in its
// message count from the start of the piece, which need not be the start of the file.
Json parse_piece(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("invalid JSON: ") + e.what());
    }
}

}  // namespace

// Adds the ending to whatever is there: another extension is kept, and the session ending is
// recognised in upper or lower case.
QString session_path_with_extension(const QString& path) {
    return path.endsWith(QString::fromLatin1(SESSION_EXTENSION), Qt::CaseInsensitive)
               ? path
               : path + QString::fromLatin1(SESSION_EXTENSION);
}

// One bad leaf makes the whole value unfit: a NaN or infinity, a string or key that is not UTF-8,
// or binary data. Null, booleans and integers pass through the default case. Callers then drop the
// member or write null.
bool json_representable(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_float:
            return std::isfinite(v.get<double>());
        case Json::value_t::string:
            return valid_utf8(v.get_ref<const std::string&>());
        case Json::value_t::array:
            for (const Json& e : v)
                if (!json_representable(e)) return false;
            return true;
        case Json::value_t::object:
            for (auto it = v.begin(); it != v.end(); ++it)
                if (!valid_utf8(it.key()) || !json_representable(it.value())) return false;
            return true;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false;
        default:
            return true;
    }
}

// The same choice of members as PayloadWriter::write_asset(), built as a tree instead of text.
Json session_asset_for_file(const Json& asset) {
    if (!asset.is_object()) return json_representable(asset) ? asset : Json(nullptr);
    Json out = Json::object();
    for (auto it = asset.begin(); it != asset.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (!valid_utf8(key)) continue;
        if (key == "shader_materials") {
            Json stored = _serialize_shader_materials(value);
            if (json_representable(stored)) out[key] = std::move(stored);
        } else if (key == "mesh_data") {
            if (value.is_object() && json_representable(value)) out[key] = value;
        } else if (json_representable(value)) {
            out[key] = value;
        }
    }
    return out;
}

// The assets key is present even without products, as an empty array, just as in the streamed
// text.
Json session_payload_json(const SessionPayload& p) {
    Json out = payload_header(p);
    Json assets = Json::array();
    if (p.assets && p.assets->is_array())
        for (const Json& a : *p.assets) assets.push_back(session_asset_for_file(a));
    out["assets"] = std::move(assets);
    return out;
}

std::string session_text(const SessionPayload& payload) {
    std::string out;
    const std::function<void(std::string&)> none;
    PayloadWriter(out, none).write(payload);
    return out;
}

void write_session_file(const QString& path, const SessionPayload& payload) {
    StreamedFileWriter file(path);
    // The argument is the file's own buffer, so the call goes to the writer object that owns it.
    const std::function<void(std::string&)> spill = [&file](std::string&) { file.flush_if_full(); };
    PayloadWriter(file.buffer(), spill).write(payload);
    // Reached only when the whole payload has been written; an exception before it leaves the file
    // uncommitted.
    file.commit();
}

// Accepts a mesh record as an object or as JSON text holding one. It must have a non-empty points
// array; anything else, unparsable text included, gives none rather than an error, so the cache is
// dropped and loading goes on.
std::optional<Json> _normalize_mesh_data(const Json& value) {
    auto usable = [](const Json& rec) {
        const Json* points = find_key(rec, "points");
        return points && points->is_array() && !points->empty();
    };
    if (value.is_object()) return usable(value) ? std::optional<Json>(value) : std::nullopt;
    if (!value.is_string()) return std::nullopt;
    try {
        Json rec = parse_json(value.get_ref<const std::string&>());
        if (rec.is_object() && usable(rec)) return rec;
    } catch (const JsonError&) {
    }
    return std::nullopt;
}

// Changes the product in place. Afterwards shader_groups and shader_materials exist whatever was
// stored, and mesh_data remains only if it is usable and belongs to the product's model.
void _sanitize_session_asset(Json& asset) {
    if (!asset.is_object()) return;

    if (auto it = asset.find("mesh_data"); it != asset.end()) {
        const std::string obj_path = value_or(asset, "obj_path", "");
        bool keep = false;
        // A record is checked where it lies: a cache is large, and copying it would double the load.
        if (it->is_object()) {
            const Json* points = find_key(*it, "points");
            keep = points && points->is_array() && !points->empty();
        } else if (auto rec = _normalize_mesh_data(*it)) {
            *it = std::move(*rec);
            keep = true;
        }
        if (keep) {
            // The cache names the model it was made from. Without a path on both sides, or when
            // the two name different models, it would show the wrong shape and is removed.
            const Json* cached = find_key(*it, "obj_path");
            keep = !obj_path.empty() && cached && cached->is_string() &&
                   same_model_path(cached->get_ref<const std::string&>(), obj_path);
        }
        if (!keep) asset.erase(it);
    }

    const Json* groups = find_key(asset, "shader_groups");
    // A missing key is passed on as null, so the normalised form is stored in that case too.
    asset["shader_groups"] = normalize_shader_groups(groups ? *groups : Json());

    const Json* materials = find_key(asset, "shader_materials");
    Json stored = _serialize_shader_materials(materials ? *materials : Json());
    for (auto& [key, rec] : stored.items()) {
        (void)key;
        // Leaves later readers two cases to handle, an object or null.
        if (auto g = rec.find("group"); g != rec.end() && !g->is_object() && !g->is_null()) *g = nullptr;
    }
    asset["shader_materials"] = std::move(stored);
}

Json read_session_json(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw JsonError("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw JsonError("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    // A view into bytes, not a copy: bytes must stay alive until the parsing is done.
    std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    // A UTF-8 byte order mark is not part of the JSON. Offsets reported further down count from
    // after it.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The parser takes a NUL byte for the end of its input and would accept what comes before it
    // (a product cut off by a zero-filled tail, say): JSON text never holds one.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw JsonError("invalid JSON: a NUL byte at offset " + std::to_string(nul));

    const SessionLayout layout = scan_layout(text);
    // Checked before any parsing and for every layout, so the limit holds for the split and the
    // plain way alike.
    if (layout.deepest > MAX_JSON_DEPTH)
        throw JsonError("invalid JSON: nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    if (!layout.usable) return parse_piece(text);

    // The products are parsed side by side; the rest of the file is parsed with an empty list in
    // their place, so every byte of the file is still checked by the parser.
    std::string rest;
    // For the 18-character text {"assets": [1, 2]}, with brackets at 11 and 16, the rest is
    // {"assets": []} with 14 characters; the reserve asks for one more than that.
    rest.reserve(layout.assets_open + 2 + (text.size() - layout.assets_close));
    rest.append(text.substr(0, layout.assets_open));
    rest += "[]";
    rest.append(text.substr(layout.assets_close + 1));
    // Sized up front, so each task writes to its own slot and no lock is needed.
    std::vector<Json> products(layout.elements.size());
    Json payload;
    // One index more than there are products: the last one parses the rest.
    parallel_for(static_cast<int>(products.size()) + 1, [&](int i) {
        if (i == static_cast<int>(products.size())) {
            payload = parse_piece(rest);
            return;
        }
        const auto [from, to] = layout.elements[static_cast<size_t>(i)];
        products[static_cast<size_t>(i)] = parse_piece(text.substr(from, to - from));
    });
    // The empty array put into the rest, present because a usable layout has exactly one such key.
    // Appending after the parallel part keeps the order of the file.
    Json& assets = payload["assets"];
    for (Json& p : products) assets.push_back(std::move(p));
    return payload;
}

// Takes the payload by value so that products can be moved out of it. Just a top level that is not
// an object is an error; a field that is missing or of the wrong type becomes empty or none, or
// keeps its default.
RestoredSession restore_session(Json payload) {
    if (!payload.is_object()) throw JsonError("the file holds no session: its top level is not an object");
    RestoredSession s;
    s.version = text_of(payload, "version");
    s.saved_at = text_of(payload, "saved_at");
    s.project_name = text_or_empty(payload, "project_name");
    s.project_base_dir = text_or_empty(payload, "project_base_dir");
    s.pdf_path = text_or_empty(payload, "pdf_path");
    s.resolution = whole_number(find_key(payload, "resolution"));
    // An index that does not fit an int is ignored; a bare cast would turn 4294967296 into 0 and
    // select the first product.
    if (const auto index = whole_number(find_key(payload, "active_asset_index"));
        index && std::in_range<int>(*index))
        s.active_asset_index = static_cast<int>(*index);
    s.global_roi = roi_of(find_key(payload, "global_roi"));

    s.assets = Json::array();
    if (auto it = payload.find("assets"); it != payload.end() && it->is_array()) {
        Json& list = *it;
        for (size_t i = 0; i < list.size(); ++i) {
            Json& asset = list[i];
            if (!asset.is_object()) {
                // The number is the position in the file. After a skipped entry, the products in
                // s.assets sit at lower positions than in the file.
                s.notes.push_back("[Session] Product " + std::to_string(i) + " is not a record (" +
                                  std::string(asset.type_name()) + "); left out");
                continue;
            }
            _sanitize_session_asset(asset);
            s.assets.push_back(std::move(asset));
        }
    }
    return s;
}

// Creates the directory as a side effect, so that a list can be written to the returned path
// straight away.
QString recent_sessions_path() {
    const QString dir = brelvik_user_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(QString::fromLatin1(RECENT_SESSIONS_FILE));
}

// A missing or unreadable list counts as empty. Entries whose file is not there are left out of
// the result but stay in the list on disk until it is next written, so they return if the file
// does.
QStringList read_recent_sessions(const QString& file) {
    QStringList out;
    const std::optional<Json> list = try_read_json_file(file);
    if (!list || !list->is_array()) return out;
    for (const Json& v : *list)
        if (v.is_string()) {
            const QString path = QString::fromStdString(v.get<std::string>());
            if (QFileInfo(path).isFile()) out << path;
        }
    return out;
}

// Works on its own copy and removes the path before putting it in front, so it appears once: a, b,
// c with b gives b, a, c. Paths are compared exactly, including case. The oldest entries fall off
// the end.
QStringList recent_sessions_with(QStringList entries, const QString& path) {
    entries.removeAll(path);
    entries.prepend(path);
    while (entries.size() > MAX_RECENT_SESSIONS) entries.removeLast();
    return entries;
}

void write_recent_sessions(const QString& file, const QStringList& entries) {
    Json list = Json::array();
    // Stored as UTF-8, which read_recent_sessions() turns back into a QString.
    for (const QString& e : entries) list.push_back(e.toStdString());
    write_json_file(file, list, INDENT, true);
}

}  // namespace brelvik
