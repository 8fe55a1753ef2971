#pragma once
// Number formatting and rounding with the semantics the stored files were defined with:
// never through the C locale, Python's repr of floats, round half to even.
#include <string>

namespace brelvik {

// Shortest text that reads back exactly, ".0" on whole numbers, exponent outside 1e-4 .. 1e16.
std::string py_float_repr(double v);
// The same appended to `out`, without allocating: quick enough for the millions of numbers a
// mesh cache holds.
void append_py_float_repr(std::string& out, double v);

// Exactly `decimals` digits after the point, correctly rounded from the binary value ("%.2f").
std::string format_fixed(double v, int decimals);

// Appends format_fixed(v, decimals) to `out`; quick enough for the millions of numbers a mesh writes.
void append_fixed(std::string& out, double v, int decimals);

// round(v, ndigits) on floats: correctly rounded, ties to even.
double py_round(double v, int ndigits = 0);

// Durations in console lines: seconds with two decimals.
inline std::string seconds_text(double seconds) { return format_fixed(seconds, 2); }

}  // namespace brelvik
