// How toolkit objects keep a text they are given (a title, a value, a format).
//
// The object keeps the caller's text object itself, so reading it back gives the same object. A
// mutable string is copied instead, so that the caller's later changes do not reach the control.
#pragma once

#include "platform/foundation/NSString.h"

// The text to keep for `text`; none for none.
[[nodiscard]] inline Ref<NSString> keptText(const NSString* text) {
    if (!text) return nullptr;
    if (isKindOf<NSMutableString>(text)) return NSString::fromUnits(text->units());
    // Taking a reference does not change the text, so the const may go.
    return Ref<NSString>(const_cast<NSString*>(text));
}
