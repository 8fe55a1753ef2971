#pragma once
// Doubles made whole numbers without undefined behaviour: a cast of NaN, an infinity or a value
// outside the target type's range is undefined in C++, and such values reach us from files.
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace brelvik {

// The value truncated toward zero (Python's int()), or none when it is not finite or the whole
// number does not fit in T.
template <std::integral T>
std::optional<T> checked_trunc(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double whole = std::trunc(v);
    // Both bounds are exact doubles: the lowest value is zero or minus a power of two, and one
    // past the highest is a power of two.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double past_hi = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (whole < lo || whole >= past_hi) return std::nullopt;
    return static_cast<T>(whole);
}

// Truncated toward zero and clamped into [lo, hi]; NaN gives `if_nan`.
template <std::integral T>
T clamped_trunc(double v, T lo, T hi, T if_nan) {
    if (std::isnan(v)) return if_nan;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<T>(std::trunc(v));
}

// The nearest whole number (halves to even, like Python's round()), or none as for checked_trunc.
template <std::integral T>
std::optional<T> checked_round(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return checked_trunc<T>(std::nearbyint(v));
}

}  // namespace brelvik
