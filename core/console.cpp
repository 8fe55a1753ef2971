/*
 * Prints whole lines to stdout under one mutex; a tagged message is joined into one string first,
 * so lines that several threads print through these functions do not interleave.
 */
#include "core/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brelvik {
namespace {
std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}
} // namespace

void console_line(std::string_view line) {
    std::lock_guard lock(console_mutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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

} // namespace brelvik
