#pragma once
// The clock of the window benchmarks: milliseconds, medians, and event pumps while waiting.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace brelvik::bench {

inline double ms_since(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The upper middle of an even count.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Serves the event loop, `pump_ms` at a time, until `done` or `ms` milliseconds have passed;
// whether it is done.
inline bool wait_for(const std::function<bool()>& done, int ms, int pump_ms = 5) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, pump_ms);
    return done();
}

// Serves the event loop for `ms` milliseconds.
inline void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace brelvik::bench
