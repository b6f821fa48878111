// ASCII as the printing side reads it, whatever the locale: the value of a hexadecimal digit of
// the record's form (upper case only) and case folding of the letters A to Z alone, for names
// that CUPS and PPD files compare without regard to case.
#pragma once

#include <cstddef>
#include <string_view>

namespace printcheck {

// The value of an upper-case hexadecimal digit ('0'-'9', 'A'-'F'); -1 for any other character,
// lower-case digits among them.
[[nodiscard]] constexpr int upperHexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `c` with A-Z made a-z; every other byte as it is.
[[nodiscard]] constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` are the same bytes once A-Z are folded to a-z.
[[nodiscard]] constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace printcheck
