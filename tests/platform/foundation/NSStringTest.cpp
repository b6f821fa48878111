// Text identity and equality, and the absent/empty distinction.
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

namespace {

// Pins down what callers may rely on in strings: equal content in separate objects, null kept
// apart from empty text, and lengths and positions counted in UTF-16 units.
TEST(NSStringTest, EqualityIsByContentAndIdentityByPointer) {
    Ref<NSString> a = NSString::fromUTF8("Billing");
    Ref<NSString> b = NSString::fromUnits(u"Billing");
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->isEqualToString(b.get()));
    EXPECT_FALSE(a->isEqualToString(nullptr));

    Ref<NSString> same = a;  // another reference keeps the identity
    EXPECT_EQ(same.get(), a.get());
}

TEST(NSStringTest, AbsentAndEmptyTextDiffer) {
    Ref<NSString> empty = NSString::fromUnits(u"");
    Ref<NSString> otherEmpty = NSString::fromUTF8("");
    EXPECT_TRUE(sameText(nullptr, nullptr));
    EXPECT_FALSE(sameText(nullptr, empty.get()));
    EXPECT_FALSE(sameText(empty.get(), nullptr));
    EXPECT_TRUE(sameText(empty.get(), otherEmpty.get()));
    EXPECT_FALSE(sameText(empty.get(), NSString::fromUnits(u" ").get()));
}

TEST(NSStringTest, LengthCountsUTF16Units) {
    // One character outside the basic plane is two units.
    Ref<NSString> text = NSString::fromUTF8("a\xF0\x9F\x98\x80");
    EXPECT_EQ(text->length(), 3u);
    // The character is U+1F600. Less 0x10000 that is 0xF600, whose top ten bits, 0x3D, added to
    // 0xD800 give the first unit of the pair.
    EXPECT_EQ(text->characterAtIndex(1), 0xD83D);
    EXPECT_EQ(text->utf8(), "a\xF0\x9F\x98\x80");
}

TEST(NSStringTest, SubstringIsClippedToTheText) {
    Ref<NSString> text = NSString::fromUnits(u"abcdef");
    EXPECT_EQ(text->substring(2, 3)->units(), u"cde");
    // Only two units remain from 4 on, so the length of 100 is cut to 2.
    EXPECT_EQ(text->substring(4, 100)->units(), u"ef");
    // A start equal to the length is allowed and gives empty text, not null.
    EXPECT_EQ(text->substring(6, 1)->units(), u"");
}

}  // namespace
