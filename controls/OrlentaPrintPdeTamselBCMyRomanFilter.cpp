/*
 * Hands text through as its own object value and judges each edit of a code field against a
 * maximum length, either accepting it, refusing it or replacing it with a shortened text.
 */
#include "controls/OrlentaPrintPdeTamselBCMyRomanFilter.h"

Ref<NSString> OrlentaPrintPdeTamselBCMyRomanFilter::stringForObjectValue(Object* object) {
    if (!object) return nullptr;
    if (auto* string = kindCast<NSString>(object)) return Ref<NSString>(string);
    return NSString::fromUnits(object->description());
}

bool OrlentaPrintPdeTamselBCMyRomanFilter::getObjectValue(Ref<Object>* object,
                                                          const NSString* string,
                                                          Ref<NSString>* error) {
    (void)error;
    // The object is the string itself, not a copy; the cast only drops the const that the
    // reference type cannot carry.
    if (object) *object = Ref<Object>(const_cast<NSString*>(string));
    return true;
}

bool OrlentaPrintPdeTamselBCMyRomanFilter::isPartialStringValid(Ref<NSString>* partialString,
                                                                NSRange* proposedSelRange,
                                                                const NSString* origString,
                                                                NSRange origSelRange,
                                                                Ref<NSString>* error) {
    (void)error;
    if (!partialString || !proposedSelRange) return true;
    const auto limit = static_cast<std::size_t>(maxValue);
    const std::size_t caret = proposedSelRange->location;

    if (caret > limit) {
        const std::u16string& units = (*partialString) ? (*partialString)->units() : u"";
        std::size_t cut = std::min(limit, units.size());
        // With a limit of 32 and a 40-unit text, the cut falls at 32, or at 31 when units 31 and
        // 32 (counted from 0) form a pair.
        if (splitsSurrogatePair(units, cut)) --cut;
        *partialString = NSString::fromUnits(units.substr(0, cut));
        *proposedSelRange = NSMakeRange(0, cut);
        return false;
    }
    if (caret <= origSelRange.location) return true;
    const std::size_t originalLength = origString ? origString->length() : 0;
    // With a limit of 32, a character typed inside a 31-unit text is accepted and one typed inside
    // a 32-unit text is refused.
    return originalLength < limit;
}
