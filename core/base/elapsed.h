#pragma once
// Durations of the steps the engine and its tools time, as numbers and as console text.
#include "core/base/py_format.h"

#include <QElapsedTimer>

#include <string>

namespace brelvik {

// Seconds since the timer started.
inline double elapsed_seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The seconds of one step in a run of steps: the time since the timer started, which then starts anew.
inline double lap_seconds(QElapsedTimer& timer) {
    const double seconds = elapsed_seconds(timer);
    timer.restart();
    return seconds;
}

// The same as console text: two decimals and "s" ("1.25s").
inline std::string elapsed_text(const QElapsedTimer& timer) {
    return seconds_text(elapsed_seconds(timer)) + "s";
}
inline std::string lap_text(QElapsedTimer& timer) { return seconds_text(lap_seconds(timer)) + "s"; }

}  // namespace brelvik
