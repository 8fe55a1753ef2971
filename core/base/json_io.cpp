/*
 * Turns JSON values into text and back, and reads single members of a record with fallbacks.
 * Writing runs through write_value, which recurses over the value and appends to the string held
 * by a TextSink; the sink can hand that string to a callback between elements. Reading goes from
 * the file's bytes through a depth check to the nlohmann parser, whose errors leave as JsonError.
 * The member readers build on find_key, and whole numbers go through whole_value, so a missing key
 * or a value of the wrong kind becomes a fallback and not an exception.
 */
#include "core/base/json_io.h"

#include "core/base/atomic_file.h"
#include "core/base/checked_number.h"
#include "core/base/py_format.h"

#include <QFile>

#include <cmath>
#include <functional>
#include <utility>

namespace brelvik {
namespace {

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    auto hex4 = [&out](unsigned v) {
        static const char* digits = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
    };
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The continue in these cases belongs to the loop, so only bytes that need no short escape
        // reach the tests after the switch.
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            hex4(c);
            ++i;
            continue;
        }
        if (c < 0x80 || !ensure_ascii) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence; nlohmann has already validated the text.
        unsigned cp = 0;
        int extra = 0;
        // The lead byte tells how many bytes follow, and each of those adds six bits: C3 A9 gives
        // 3, then 3 << 6 | 0x29 = 0xE9.
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        // The size test keeps a sequence cut short at the end of the text from being read past it.
        for (int k = 0; k < extra && i < s.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            hex4(0xD800 + (cp >> 10));
            hex4(0xDC00 + (cp & 0x3FF));
        } else {
            hex4(cp);
        }
    }
    out += '"';
}

// Where a document's text goes: `out`, handed to `spill` between elements once it is long enough.
struct TextSink {
    std::string& out;
    const std::function<void(std::string&)>* spill = nullptr;
    size_t spill_at = 0;

    // Runs after a whole element and before the comma or bracket that follows it. The callback may
    // empty the string, because the writer only appends and does not look back at earlier text.
    void between() {
        if (spill && out.size() >= spill_at) (*spill)(out);
    }
};

// A negative indent gives one line. Otherwise elements stand at depth + 1 and the closing bracket
// at depth: with indent 2 and depth 1, after 4 and 2 blanks.
void write_value(TextSink& sink, const Json& v, int indent, bool ensure_ascii, int depth) {
    std::string& out = sink.out;
    auto newline = [&](int d) {
        out += '\n';
        out.append(static_cast<size_t>(indent * d), ' ');
    };
    switch (v.type()) {
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        // Values above the signed 64-bit maximum exist only in this kind, so it is read by its own
        // type.
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // Standard JSON has no form for these values; the words are those that Python's
            // json.dumps writes.
            if (std::isnan(d))
                out += "NaN";
            else if (std::isinf(d))
                out += d < 0 ? "-Infinity" : "Infinity";
            else
                append_py_float_repr(out, d);
            break;
        }
        case Json::value_t::string:
            write_string(out, v.get_ref<const std::string&>(), ensure_ascii);
            break;
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                // With an indent the line break stands in for the blank, so no line ends in one.
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(depth + 1);
                write_value(sink, item, indent, ensure_ascii, depth + 1);
                sink.between();
            }
            if (indent >= 0) newline(depth);
            out += ']';
            break;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(depth + 1);
                write_string(out, it.key(), ensure_ascii);
                out += ": ";
                write_value(sink, it.value(), indent, ensure_ascii, depth + 1);
                sink.between();
            }
            if (indent >= 0) newline(depth);
            out += '}';
            break;
        }
        // Neither kind has a JSON form; null keeps the document well formed.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            out += "null";
            break;
    }
}

// The deepest nesting of arrays and objects, stopping once it passes `limit`. Brackets inside
// strings do not count; the text need not be valid (the parser judges that).
int nesting_depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Stops at the first bracket past the limit, so the result is then limit + 1 and the
            // rest of a long text is not scanned.
            if (++depth > deepest && (deepest = depth) > limit) return deepest;
        } else if (c == ']' || c == '}') {
            // A stray closing bracket must not take the depth below zero, or the nesting after it
            // would be counted too low.
            if (depth > 0) --depth;
        }
    }
    return deepest;
}

template <typename T>
std::optional<T> whole_value(const Json& v) {
    // nlohmann reports unsigned numbers as integers too, so this test comes first; read as signed,
    // a value above the 64-bit signed maximum would turn negative. For an int, 3000000000 gives
    // none.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (!std::in_range<T>(u)) return std::nullopt;
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (!std::in_range<T>(i)) return std::nullopt;
        return static_cast<T>(i);
    }
    if (v.is_number_float()) return checked_trunc<T>(v.get<double>());
    return std::nullopt;
}

}  // namespace

std::string write_json(const Json& value, int indent, bool ensure_ascii) {
    std::string out;
    TextSink sink{out};
    write_value(sink, value, indent, ensure_ascii, 0);
    return out;
}

void append_json(std::string& out, const Json& value, int indent, bool ensure_ascii, int depth,
                 const std::function<void(std::string&)>& spill, size_t spill_at) {
    // An empty function becomes a null pointer, since calling it would throw. Text written after
    // the last spill stays in `out` for the caller to deal with.
    TextSink sink{out, spill ? &spill : nullptr, spill_at};
    write_value(sink, value, indent, ensure_ascii, depth);
}

void append_json_string(std::string& out, std::string_view text, bool ensure_ascii) {
    write_string(out, text, ensure_ascii);
}

Json parse_json(std::string_view text) {
    // Files written by editors on Windows may start with a byte-order mark.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Exactly MAX_JSON_DEPTH levels still pass.
    if (nesting_depth(text, MAX_JSON_DEPTH) > MAX_JSON_DEPTH)
        throw JsonError("invalid JSON: nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    // Translated so that callers need to catch only JsonError for bad text.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("invalid JSON: ") + e.what());
    }
}

Json read_json_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw JsonError("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    // parse_json does not know the path, so it is put before the message here.
    try {
        return parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const JsonError& e) {
        throw JsonError(path.toStdString() + ": " + e.what());
    }
}

// Drops the reason: the caller cannot tell a missing file from a malformed one.
std::optional<Json> try_read_json_file(const QString& path) {
    try {
        return read_json_file(path);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

void write_json_file(const QString& path, const Json& value, int indent, bool ensure_ascii,
                     bool final_newline) {
    // The whole text is built before the file is touched.
    std::string text = write_json(value, indent, ensure_ascii);
    if (final_newline) text += '\n';
    write_file_atomically(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

// The pointer leads into `rec` and holds only while that record lives unchanged; an ordered object
// keeps its members in a vector, so adding a key may move them.
const Json* find_key(const Json& rec, std::string_view key) {
    if (!rec.is_object()) return nullptr;
    auto it = rec.find(key);
    return it == rec.end() ? nullptr : &*it;
}

bool has_key(const Json& rec, std::string_view key) { return find_key(rec, key) != nullptr; }

std::vector<std::string> text_entries(const Json& rec, std::string_view key) {
    std::vector<std::string> out;
    if (const Json* list = find_key(rec, key); list && list->is_array())
        for (const Json& v : *list)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Integers count as well, so 3 gives 3.0, but true is no number and gives the fallback.
double value_or(const Json& rec, std::string_view key, double fallback) {
    const Json* v = find_key(rec, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

// 7.9 gives 7; 1e12 does not fit in an int and gives the fallback.
int value_or(const Json& rec, std::string_view key, int fallback) {
    const Json* v = find_key(rec, key);
    return v ? int_value(*v).value_or(fallback) : fallback;
}

std::optional<int> int_value(const Json& v) { return whole_value<int>(v); }
std::optional<long long> long_value(const Json& v) { return whole_value<long long>(v); }

// Unlike value_or for doubles, which passes on a stored NaN or infinity, this gives none for them.
std::optional<double> finite_value(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Numbers are not taken as truth values: 1 gives the fallback.
bool value_or(const Json& rec, std::string_view key, bool fallback) {
    const Json* v = find_key(rec, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string value_or(const Json& rec, std::string_view key, const std::string& fallback) {
    const Json* v = find_key(rec, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Needed for text literals: without it a const char* would pick the bool overload, as C++ prefers
// the built-in pointer conversion to building a std::string.
std::string value_or(const Json& rec, std::string_view key, const char* fallback) {
    return value_or(rec, key, std::string(fallback));
}

}  // namespace brelvik
