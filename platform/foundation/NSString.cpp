/*
 * Converts text between UTF-8 and the UTF-16 units an NSString holds, and cuts those units into
 * new strings. Positions and lengths count units, not characters, so a cut can fall inside a
 * surrogate pair.
 */
#include "platform/foundation/NSString.h"

#include <algorithm>

#include <unicode/unistr.h>

Ref<NSString> NSString::fromUTF8(std::string_view utf8) { return fromUnits(utf16FromUTF8(utf8)); }

std::string NSString::utf8() const { return utf8FromUTF16(units_); }

Ref<NSString> NSString::substring(std::size_t location, std::size_t length) const {
    // Past the end, substr would throw; such a location gives an empty string instead. A length
    // that runs too far is cut at the end.
    if (location >= units_.size()) return fromUnits({});
    return fromUnits(units_.substr(location, length));
}

std::vector<std::u16string> NSString::components(std::u16string_view separator) const {
    std::vector<std::u16string> parts;
    // An empty separator matches at every position without moving start on, so the loop below
    // would never finish.
    if (separator.empty()) {
        parts.push_back(units_);
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t found = units_.find(separator, start);
        if (found == std::u16string::npos) {
            // The rest is added even when empty: "a,,b," split at "," gives "a", "", "b" and "".
            parts.push_back(units_.substr(start));
            return parts;
        }
        parts.push_back(units_.substr(start, found - start));
        start = found + separator.size();
    }
}

// ASCII texts (the names, keys and labels a panel is made of, most codes) convert unit for byte;
// only other texts go through ICU, which also settles how ill-formed input is replaced.
std::u16string utf16FromUTF8(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::u16string(utf8.begin(), utf8.end());
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The length is passed because ICU's buffer need not end in a NUL.
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::string utf8FromUTF16(std::u16string_view units) {
    if (std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; }))
        return std::string(units.begin(), units.end());
    icu::UnicodeString text(units.data(), static_cast<int32_t>(units.size()));
    std::string out;
    text.toUTF8String(out);
    return out;
}
