/*
 * Produces a Python start-up script by putting a manifest path into a template. The template is
 * read and checked first, the path is turned into a Python literal and swapped in, and only then
 * is the script written, so a bad template never replaces an existing script.
 */
#include "core/hosts/blender_bootstrap.h"

#include "core/base/atomic_file.h"
#include "core/base/user_paths.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace brelvik {
namespace {

// The quotes belong to the placeholder, because the literal that replaces it brings its own.
constexpr const char* PLACEHOLDER = "\"__BRELVIK_MANIFEST__\"";

// Writes the hex digits from the highest down: 0x1b with two digits gives "\x1b".
void append_hex_escape(std::string& out, char prefix, unsigned value, int digits) {
    static const char* hex = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

std::string python_string_literal(const QString& value) {
    std::string out = "\"";
    // Going by code points keeps a surrogate pair together as one character, so only lone
    // surrogates reach the escape below.
    for (char32_t c : value.toUcs4()) {
        // Each "continue" moves on to the next character; only the default case reaches the
        // general handling after the switch.
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form; Python reads the escape back as the same code point.
            append_hex_escape(out, 'u', c, 4);
        } else {
            out += QString::fromUcs4(&c, 1).toStdString();
        }
    }
    out += '"';
    return out;
}

QString blender_bootstrap_template() { return QDir(resources_dir()).filePath("dcc/blender_bootstrap.py"); }

QString write_blender_bootstrap(const QString& batch_dir, const QString& manifest_path) {
    const QString template_path = blender_bootstrap_template();
    QFile file(template_path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the Blender start-up template " + template_path.toStdString() +
                                 ": " + file.errorString().toStdString());
    std::string text = file.readAll().toStdString();
    // A second occurrence is refused as well, since only one is replaced and the other would stay
    // in the script.
    const size_t at = text.find(PLACEHOLDER);
    if (at == std::string::npos || text.find(PLACEHOLDER, at + 1) != std::string::npos)
        throw std::runtime_error("the Blender start-up template " + template_path.toStdString() +
                                 " does not hold its manifest placeholder exactly once");
    text.replace(at, std::char_traits<char>::length(PLACEHOLDER),
                 python_string_literal(QDir::fromNativeSeparators(manifest_path)));
    const QString script = QDir(batch_dir).filePath(BLENDER_BOOTSTRAP_NAME);
    write_file_atomically(script, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    return script;
}

}  // namespace brelvik
