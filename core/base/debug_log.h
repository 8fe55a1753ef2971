#pragma once
// The append-only diagnostics file "debug.log".
#include <QString>

#include <chrono>
#include <string>

namespace brelvik {

// "debug.log" in the program's root folder: the source tree in a development run, the folder of
// the executable in a packaged one.
QString debug_log_path();

// Local date and time as "2024-05-01 14:03:07.250000"; the fraction only when it is not zero.
std::string debug_log_timestamp(std::chrono::system_clock::time_point when);

// Appends "<timestamp>: <message>" and a line break, UTF-8, with text that cannot be encoded
// replaced. Throws std::runtime_error with the reason when the file cannot be opened or written.
void append_debug_log(const QString& path, const QString& message);

}  // namespace brelvik
