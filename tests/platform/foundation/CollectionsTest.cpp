// Arrays, dictionaries and the references they hold.
#include "platform/foundation/Collections.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::u16string> keysOf(const NSDictionary& dictionary) {
    std::vector<std::u16string> keys;
    for (const NSString* key : dictionary.allKeys()) keys.push_back(key->units());
    return keys;
}

TEST(NSDictionaryTest, ReplacingKeepsTheFirstOrderAndReleasesTheOldValue) {
    Ref<NSDictionary> dictionary = NSDictionary::dictionary();
    Ref<NSNumber> first = NSNumber::numberWithLongLong(1);
    Ref<NSNumber> replacement = NSNumber::numberWithLongLong(3);
    dictionary->setObject(first.get(), NSString::fromUnits(u"b").get());
    dictionary->setObject(NSNumber::numberWithLongLong(2).get(), NSString::fromUnits(u"a").get());
    EXPECT_EQ(first->retainCount(), 2);

    dictionary->setObject(replacement.get(), NSString::fromUnits(u"b").get());
    EXPECT_EQ(first->retainCount(), 1);
    EXPECT_EQ(dictionary->count(), 2u);
    EXPECT_EQ(keysOf(*dictionary), (std::vector<std::u16string>{u"b", u"a"}));
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"b").get()), replacement.get());
}

TEST(NSDictionaryTest, KeysAreCopiedAndAbsentArgumentsChangeNothing) {
    Ref<NSDictionary> dictionary = NSDictionary::dictionary();
    auto key = makeRef<NSMutableString>(u"key");
    Ref<NSNumber> value = NSNumber::numberWithBool(true);
    dictionary->setObject(value.get(), key.get());
    key->appendUnits(u"-changed");
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"key").get()), value.get());
    EXPECT_EQ(dictionary->objectForKey(key.get()), nullptr);

    dictionary->setObject(nullptr, NSString::fromUnits(u"key").get());
    dictionary->setObject(value.get(), nullptr);
    EXPECT_EQ(dictionary->count(), 1u);
    EXPECT_EQ(dictionary->objectForKey(nullptr), nullptr);

    dictionary->removeObjectForKey(NSString::fromUnits(u"key").get());
    EXPECT_EQ(dictionary->count(), 0u);
    EXPECT_EQ(value->retainCount(), 1);
}

TEST(NSArrayTest, ObjectAtIndexPastTheEndIsNone) {
    Ref<NSArray> array = NSArray::array();
    Ref<NSString> text = NSString::fromUnits(u"x");
    array->addObject(text.get());
    array->addObject(nullptr);  // not added
    EXPECT_EQ(array->count(), 1u);
    EXPECT_EQ(array->objectAtIndex(0), text.get());
    EXPECT_EQ(array->objectAtIndex(1), nullptr);
    EXPECT_EQ(array->objectAtIndex(static_cast<std::size_t>(-1)), nullptr);

    EXPECT_EQ(text->retainCount(), 2);
    array.reset();
    EXPECT_EQ(text->retainCount(), 1);
}

}  // namespace
