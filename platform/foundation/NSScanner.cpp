// The scanner's skipping and scanning.
#include "platform/foundation/NSScanner.h"

#include <unicode/uchar.h>

Ref<NSScanner> NSScanner::scannerWithString(const NSString* string) {
    if (!string) return nullptr;
    return makeRef<NSScanner>(string->units());
}

std::size_t NSScanner::skipped(std::size_t from) const {
    // Every White_Space character is in the basic plane, so testing unit by unit is exact.
    while (from < units_.size() && u_isUWhiteSpace(units_[from])) ++from;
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
