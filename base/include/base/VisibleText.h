// visibleText: a text as it can be shown to people or written into a log line whatever it holds.
// Every control character (C0, DEL and the C1 controls U+0080 to U+009F) becomes an escape
// (`\n`, `\r`, `\t`, `\x1b`, `\u009b`), a backslash becomes `\\`, so the escapes read back
// unambiguously, and each byte that is not part of well-formed UTF-8 becomes `\xNN`; everything
// else stays as it is. So a text from outside (a code, a file name, a PPD path) can neither move
// a terminal's cursor nor start a line of its own on CUPS's control channel. Header only, as
// Result is: the front ends and the backend wrapper share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace visible_text_detail {

// The length of the well-formed UTF-8 sequence at the start of `s` and its code point, or 0 when
// the first byte does not begin one (overlong forms, surrogates and code points above U+10FFFF
// are not well-formed).
inline std::size_t utf8Sequence(std::string_view s, char32_t* codePoint) {
    const auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t first = byte(0);
    std::size_t length;
    char32_t value, least;
    if (first < 0x80) {
        *codePoint = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2, value = first & 0x1F, least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, value = first & 0x0F, least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, value = first & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

}  // namespace visible_text_detail

// Whether `bytes` are well-formed UTF-8 throughout.
[[nodiscard]] inline bool isWellFormedUTF8(std::string_view bytes) {
    char32_t c = 0;
    for (std::size_t length; !bytes.empty(); bytes.remove_prefix(length))
        if ((length = visible_text_detail::utf8Sequence(bytes, &c)) == 0) return false;
    return true;
}

[[nodiscard]] inline std::string visibleText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = visible_text_detail::utf8Sequence(text, &c);
        if (length == 0) {
            const auto byte = static_cast<std::uint8_t>(text.front());
            shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
            text.remove_prefix(1);
            continue;
        }
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            shown.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
        } else if (c >= 0x80 && c <= 0x9F) {
            shown.append("\\u00").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}
