// A scanner that reads a text piece by piece from a scan location, skipping white space and line
// breaks before each piece.
#pragma once

#include <cstddef>
#include <string>

#include "platform/foundation/NSString.h"

class NSScanner : public Object {
public:
    // A scanner over a copy of `units`, at location 0.
    explicit NSScanner(std::u16string units) : units_(std::move(units)) {}
    // A scanner over the text of `string`; none when the string is absent.
    [[nodiscard]] static Ref<NSScanner> scannerWithString(const NSString* string);

    // Skips white space and line breaks (Unicode White_Space), then takes every character up to
    // but not including the first occurrence of `stop`, or to the end when there is none, and
    // moves the scan location past them. Gives true and, when `into` is given, the taken text in
    // it. When no character is taken, or `stop` is absent, gives false and leaves `into` and the
    // scan location as they were.
    [[nodiscard]] bool scanUpToString(const NSString* stop, Ref<NSString>* into);
    // Whether only white space and line breaks remain after the scan location.
    [[nodiscard]] bool isAtEnd() const;
    // The index, in UTF-16 units, of the next unit to scan.
    [[nodiscard]] std::size_t scanLocation() const noexcept { return location_; }

private:
    // The index of the first unit at or after `from` that is not skipped.
    [[nodiscard]] std::size_t skipped(std::size_t from) const;

    std::u16string units_;
    std::size_t location_ = 0;
};
