#include "platform/foundation/NSString.h"

#include <unicode/unistr.h>

Ref<NSString> NSString::fromUTF8(std::string_view utf8) { return fromUnits(utf16FromUTF8(utf8)); }

std::string NSString::utf8() const { return utf8FromUTF16(units_); }

Ref<NSString> NSString::substring(std::size_t location, std::size_t length) const {
    if (location >= units_.size()) return fromUnits({});
    return fromUnits(units_.substr(location, length));
}

std::vector<std::u16string> NSString::components(std::u16string_view separator) const {
    std::vector<std::u16string> parts;
    if (separator.empty()) {
        parts.push_back(units_);
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t found = units_.find(separator, start);
        if (found == std::u16string::npos) {
            parts.push_back(units_.substr(start));
            return parts;
        }
        parts.push_back(units_.substr(start, found - start));
        start = found + separator.size();
    }
}

std::u16string utf16FromUTF8(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::string utf8FromUTF16(std::u16string_view units) {
    icu::UnicodeString text(units.data(), static_cast<int32_t>(units.size()));
    std::string out;
    text.toUTF8String(out);
    return out;
}
