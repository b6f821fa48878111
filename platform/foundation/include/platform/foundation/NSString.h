// The text type: a sequence of UTF-16 units, shared by reference.
//
// Absent text (a null pointer) and empty text (a string of length 0) are different values.
// Strings compare equal by content (`isEqualToString`); handing back the same object keeps its
// identity, which callers may test by pointer.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

class NSString : public Object {
public:
    explicit NSString(std::u16string units = {}) : units_(std::move(units)) {}

    // A new string from UTF-8 text (for literals and tests; invalid sequences become U+FFFD).
    [[nodiscard]] static Ref<NSString> fromUTF8(std::string_view utf8);
    // A new string holding the given UTF-16 units.
    [[nodiscard]] static Ref<NSString> fromUnits(std::u16string units) {
        return makeRef<NSString>(std::move(units));
    }

    [[nodiscard]] std::size_t length() const noexcept { return units_.size(); }
    [[nodiscard]] const std::u16string& units() const noexcept { return units_; }
    // The unit at `index`; 0 past the end.
    [[nodiscard]] char16_t characterAtIndex(std::size_t index) const noexcept {
        return index < units_.size() ? units_[index] : u'\0';
    }
    // The text as UTF-8 (for logs and tests; lone surrogates become U+FFFD).
    [[nodiscard]] std::string utf8() const;

    [[nodiscard]] bool isEqualToString(const NSString* other) const noexcept {
        return other && other->units_ == units_;
    }
    // A new string of the units in [location, location + length), clipped to the text.
    [[nodiscard]] Ref<NSString> substring(std::size_t location, std::size_t length) const;
    // The parts between each occurrence of `separator` (`componentsSeparatedByString:`).
    [[nodiscard]] std::vector<std::u16string> components(std::u16string_view separator) const;

    [[nodiscard]] std::u16string description() const override { return units_; }

protected:
    std::u16string units_;
};

// A string that can grow in place.
class NSMutableString : public NSString {
public:
    using NSString::NSString;
    void appendString(const NSString* other) {
        if (other) units_ += other->units();
    }
    void appendUnits(std::u16string_view units) { units_ += units; }
    void setString(std::u16string units) { units_ = std::move(units); }
};

// Converts between UTF-8 and UTF-16 (invalid input becomes U+FFFD).
[[nodiscard]] std::u16string utf16FromUTF8(std::string_view utf8);
[[nodiscard]] std::string utf8FromUTF16(std::u16string_view units);

// UTF-16 surrogates. A character outside the Basic Multilingual Plane is a pair of units, lead
// then trail; whatever cuts, selects or converts text never separates the two.
[[nodiscard]] constexpr bool isLeadSurrogate(char16_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
[[nodiscard]] constexpr bool isTrailSurrogate(char16_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
// Whether position `index` of `text` falls between the two halves of a surrogate pair.
[[nodiscard]] constexpr bool splitsSurrogatePair(std::u16string_view text,
                                                 std::size_t index) noexcept {
    return index > 0 && index < text.size() && isLeadSurrogate(text[index - 1]) &&
           isTrailSurrogate(text[index]);
}

// Content equality that treats two absent strings as equal and absent as unequal to any text.
[[nodiscard]] inline bool sameText(const NSString* a, const NSString* b) noexcept {
    return a == b || (a && a->isEqualToString(b));
}
