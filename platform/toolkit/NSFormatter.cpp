/*
 * The base formatter lets strings through as they are: a string object is its own text, a text is
 * its own value, and each partial edit is accepted.
 */
#include "platform/toolkit/NSFormatter.h"

#include "platform/toolkit/KeptText.h"

Ref<NSString> NSFormatter::stringForObjectValue(Object* object) {
    return Ref<NSString>(kindCast<NSString>(object));
}

bool NSFormatter::getObjectValue(Ref<Object>* object, const NSString* string,
                                 Ref<NSString>* error) {
    (void)error;
    // A false return leaves `object` untouched. On success it gets the kept text, so a mutable
    // string is copied and later changes to it do not reach the value.
    if (!object || !string) return false;
    *object = keptText(string);
    return true;
}

bool NSFormatter::isPartialStringValid(Ref<NSString>* partial, NSRange* proposedSelRange,
                                       const NSString* original, NSRange originalSelRange,
                                       Ref<NSString>* error) {
    (void)partial;
    (void)proposedSelRange;
    (void)original;
    (void)originalSelRange;
    (void)error;
    return true;
}

void NSNumberFormatter::setFormat(const NSString* format) {
    if (format) format_ = keptText(format);
}
