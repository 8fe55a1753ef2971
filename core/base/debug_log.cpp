/*
 * Appends time-stamped lines to a text file that is opened anew for each message, so no handle is
 * kept between calls. append_debug_log takes the path from its caller, joins the results of
 * debug_log_timestamp and encode_replacing into one line in memory, and hands that line over in a
 * single write.
 */
#include "core/base/debug_log.h"

#include "core/base/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <stdexcept>

namespace brelvik {
namespace {

// Fills with zeros on the left and does not cut: 7 at width 2 gives "07", while 12345 at width 4
// stays whole.
void put_padded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

// Lone UTF-16 surrogates have no UTF-8 form; they become "?" so that the line is still written.
QByteArray encode_replacing(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            // Steps over the second half of the pair, which the next round would otherwise take
            // for a lone surrogate.
            clean += text[++i];
        } else if (c.isSurrogate()) {
            clean += QLatin1Char('?');
        } else {
            clean += c;
        }
    }
    return clean.toUtf8();
}

}  // namespace

QString debug_log_path() {
    // An installed program's own folder may not be writable; its log lives with the user's files.
    const QString root = is_development_run() ? source_tree_dir() : QDir(brelvik_user_dir()).filePath("logs");
    return QDir(root).filePath("debug.log");
}

std::string debug_log_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    long long seconds = micros / 1000000;
    long long fraction = micros % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -250000
    // microseconds split into 0 and -250000, which become -1 second and 750000.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    // The two systems' functions take their arguments in opposite order; both fill our own struct,
    // not one shared between threads.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    std::string out;
    put_padded(out, local.tm_year + 1900, 4);
    out += '-';
    put_padded(out, local.tm_mon + 1, 2);
    out += '-';
    put_padded(out, local.tm_mday, 2);
    out += ' ';
    put_padded(out, local.tm_hour, 2);
    out += ':';
    put_padded(out, local.tm_min, 2);
    out += ':';
    put_padded(out, local.tm_sec, 2);
    if (fraction != 0) {
        out += '.';
        // The width keeps the leading zeros: 5000 microseconds must read ".005000", not ".5000".
        put_padded(out, fraction, 6);
    }
    return out;
}

void append_debug_log(const QString& path, const QString& message) {
    // Opening a file does not create its folder. A folder that could not be made shows up as a
    // failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    QByteArray line = QByteArray::fromStdString(debug_log_timestamp(std::chrono::system_clock::now()));
    line += ": ";
    line += encode_replacing(message);
    line += '\n';
    // QFile buffers what it is given, so a full disk may show only at the flush.
    if (f.write(line) != line.size() || !f.flush())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + f.errorString().toStdString());
}

}  // namespace brelvik
