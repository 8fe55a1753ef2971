/*
 * Writes diagnostics to one stream under a single mutex, so that lines from different threads do
 * not mix. console_tagged builds its text first and passes it to console_line as one piece, and
 * console_to_stderr switches the stream under the same lock.
 */
#include "core/base/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brelvik {
namespace {
std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}
// Null stands for standard output, which console_line picks at the call.
std::FILE* g_stream = nullptr;
}  // namespace

void console_to_stderr(bool on) {
    std::lock_guard lock(console_mutex());
    g_stream = on ? stderr : nullptr;
}

void console_line(std::string_view line) {
    std::lock_guard lock(console_mutex());
    std::FILE* out = g_stream ? g_stream : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void console_tagged(std::string_view tag, std::string_view msg) {
    std::string line;
    line.reserve(tag.size() + msg.size() + 3);
    line += '[';
    line += tag;
    line += "] ";
    line += msg;
    console_line(line);
}

}  // namespace brelvik
