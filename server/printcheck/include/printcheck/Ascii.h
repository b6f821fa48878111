// ASCII as the printing side reads it, whatever the locale: the value of a hexadecimal digit of
// the record's form (upper case only), and the base's case folding of the letters A to Z alone.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/Text.h"

namespace printcheck {

// The value of an upper-case hexadecimal digit ('0'-'9', 'A'-'F'); -1 for any other character,
// lower-case digits among them.
[[nodiscard]] constexpr int upperHexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII case folding is the base's (base/Text.h), shared with the configuration's readers.
using base::asciiLower;
using base::equalsIgnoringCase;

}  // namespace printcheck
