// The scanner's skipping and scanning.
#include "platform/foundation/NSScanner.h"

namespace {

// Whether `unit` has Unicode's White_Space property: the 25 characters of that fixed list, all in
// the basic plane. Written out, so that opening a dialog whose texts are scanned does not bring
// ICU's character tables in.
constexpr bool isWhiteSpace(char16_t unit) {
    if (unit <= 0x20) return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D);
    if (unit < 0x85) return false;
    return unit == 0x85 || unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) ||
           unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

}  // namespace

Ref<NSScanner> NSScanner::scannerWithString(const NSString* string) {
    if (!string) return nullptr;
    return makeRef<NSScanner>(string->units());
}

std::size_t NSScanner::skipped(std::size_t from) const {
    // Every White_Space character is in the basic plane, so testing unit by unit is exact.
    while (from < units_.size() && isWhiteSpace(units_[from])) ++from;
    return from;
}

bool NSScanner::scanUpToString(const NSString* stop, Ref<NSString>* into) {
    if (!stop) return false;
    const std::size_t start = skipped(location_);
    std::size_t end = units_.find(stop->units(), start);
    if (end == std::u16string::npos) end = units_.size();
    if (end == start) return false;
    if (into) *into = NSString::fromUnits(units_.substr(start, end - start));
    location_ = end;
    return true;
}

bool NSScanner::isAtEnd() const { return skipped(location_) == units_.size(); }
