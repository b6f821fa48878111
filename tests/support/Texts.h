// Test helpers that hand out texts. Each text is put in the innermost autorelease pool (a test's
// or its fixture's, else the thread's outermost one), so the plain pointer stays valid until that
// pool drains and a test can pass it wherever a text is taken.
#pragma once

#include <string>
#include <utility>

#include "platform/foundation/NSString.h"

namespace testing_texts {

// A text from UTF-8.
inline NSString* S(const char* utf8) { return autoreleased(NSString::fromUTF8(utf8)); }
// A text from UTF-16 units.
inline NSString* U(std::u16string units) {
    return autoreleased(NSString::fromUnits(std::move(units)));
}

}  // namespace testing_texts

using testing_texts::S;
using testing_texts::U;
