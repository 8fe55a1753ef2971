#pragma once
// Numbers read from text without the C locale: the whole text must be one number.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace brelvik {

// A leading "+" is accepted (files and command lines write it); blanks are not.
template <typename T>
std::optional<T> parse_number(std::string_view t) {
    if (!t.empty() && t[0] == '+') {
        t.remove_prefix(1);
        if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
    }
    T out{};
    const char* end = t.data() + t.size();
    const auto res = std::from_chars(t.data(), end, out);
    if (t.empty() || res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return out;
}

}  // namespace brelvik
