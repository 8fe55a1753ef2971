#pragma once
// Console diagnostics: one line at a time, whole lines even from worker threads.
#include <string_view>

namespace brelvik {

void console_line(std::string_view line);                         // printed as it stands
void console_tagged(std::string_view tag, std::string_view msg);  // "[tag] msg"

// Sends diagnostics to standard error instead of standard output (tools whose stdout is data).
void console_to_stderr(bool on);

}  // namespace brelvik
