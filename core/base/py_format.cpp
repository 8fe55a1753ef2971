/*
 * Writes and rounds doubles through to_chars and from_chars, which ignore the locale. The repr
 * writer lays out the shortest digits itself, and the fixed writer has a fast integer path that
 * hands doubtful values to the exact one. Rounding to decimals formats the value and reads the
 * text back, so it agrees with the fixed text.
 */
#include "core/base/py_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace brelvik {

void append_py_float_repr(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "nan";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // Zero is handled apart to keep its sign and to leave the code below a nonzero first digit.
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    // The shortest digits that read back exactly, as "[-]d[.ddd]e[+-]XX", laid out as repr() does.
    char sci[40];
    const char* sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int n = 0;
    for (; p < sci_end && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int exp10 = 0;
    // from_chars takes a "-" but no "+", so a plus sign is stepped over.
    std::from_chars(p + 1 + (p[1] == '+'), sci_end, exp10);
    // `decpt` is where the point falls among the digits: 1234.5 comes as "1.2345e+03", so the
    // digits are "12345", `decpt` is 4 and the result "1234.5".
    const int decpt = exp10 + 1;

    // 0.0001 has `decpt` -3 and is still written out, 0.00001 becomes "1e-05"; at the top, 1e16
    // has `decpt` 17 and becomes "1e+16".
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-decpt), '0');
            out.append(digits, static_cast<size_t>(n));
        } else if (decpt >= n) {
            out.append(digits, static_cast<size_t>(n));
            out.append(static_cast<size_t>(decpt - n), '0');
            out += ".0";
        } else {
            out.append(digits, static_cast<size_t>(decpt));
            out += '.';
            out.append(digits + decpt, static_cast<size_t>(n - decpt));
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out += exp10 < 0 ? "e-" : "e+";
    const int a = std::abs(exp10);
    if (a < 10) out += '0';
    char e[8];
    out.append(e, std::to_chars(e, e + sizeof e, a).ptr);
}

std::string py_float_repr(double v) {
    std::string out;
    append_py_float_repr(out, v);
    return out;
}

std::string format_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return py_float_repr(v);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // Text that does not fit the buffer falls back to the repr form.
    if (res.ec != std::errc()) return py_float_repr(v);
    return std::string(buf, res.ptr);
}

void append_fixed(std::string& out, double v, int decimals) {
    static constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals >= 0 && decimals <= 9 && std::isfinite(v)) {
        // Scaled to an integer count of the last digit; only when that count is far from a rounding
        // tie is the binary product certain to round like the exact decimal value does.
        const double x = std::fabs(v) * POW10[decimals];
        const double f = x - std::floor(x);
        // Below 4e12 the product is off by at most 2^-12, well under the 1e-3 margin, so it cannot
        // land on the wrong side of a tie. 2.675 with two decimals scales to about 267.5 and takes
        // the exact path, which gives "2.67".
        if (x < 4e12 && std::fabs(f - 0.5) > 1e-3) {
            auto r = static_cast<unsigned long long>(std::nearbyint(x));
            char buf[32];
            char* end = buf + sizeof buf;
            char* s = end;
            for (int i = 0; i < decimals; ++i) {
                *--s = static_cast<char>('0' + r % 10);
                r /= 10;
            }
            if (decimals > 0) *--s = '.';
            // Digits are filled in from the right, and this loop runs at least once so that 0.04
            // with one decimal gives "0.0" and not ".0".
            do {
                *--s = static_cast<char>('0' + r % 10);
                r /= 10;
            } while (r);
            // The sign comes from `v`, not from the count, so -0.001 with two decimals gives
            // "-0.00".
            if (std::signbit(v)) *--s = '-';
            out.append(s, end);
            return;
        }
    }
    out += format_fixed(v, decimals);
}

double py_round(double v, int ndigits) {
    if (!std::isfinite(v)) return v;
    if (ndigits == 0) return std::nearbyint(v);  // the default rounding mode is ties to even
    if (ndigits < 0 || ndigits > 300) {
        const double p = std::pow(10.0, ndigits);
        return std::nearbyint(v * p) / p;
    }
    // The decimal text of the exact binary value, rounded to ndigits, read back.
    const std::string text = format_fixed(v, ndigits);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace brelvik
