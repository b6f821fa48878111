// Arrays, dictionaries and the references they hold.
#include "platform/foundation/Collections.h"

#include <gtest/gtest.h>

namespace {

// Checks the references that dictionaries and arrays hold, mostly by reading retain counts before
// and after each change. A stored value carries one reference from its container, given up when
// the value is replaced or removed or when the container is destroyed. Keys are listed by first
// entry, so the tests gather the units of the listed keys and compare them with the expected
// order. Null arguments and indexes past the end are expected to be harmless.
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
    // One reference is the local one and the other the dictionary's.
    EXPECT_EQ(first->retainCount(), 2);

    dictionary->setObject(replacement.get(), NSString::fromUnits(u"b").get());
    // Only the local reference is left, so the replaced value was released at once and not kept
    // until the dictionary goes.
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
    // The caller's string now reads "key-changed". The entry must still answer to "key", since an
    // entry that followed the change could no longer be found by the text it was stored under.
    key->appendUnits(u"-changed");
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"key").get()), value.get());
    EXPECT_EQ(dictionary->objectForKey(key.get()), nullptr);

    // A null value for a key that is present neither replaces nor removes its entry, which is why
    // the count stays at 1.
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
    // This is the largest index there is. A bounds check that added one to it would wrap round to
    // 0 and let it through.
    EXPECT_EQ(array->objectAtIndex(static_cast<std::size_t>(-1)), nullptr);

    EXPECT_EQ(text->retainCount(), 2);
    // Drops the only reference to the array, whose destruction must release its elements.
    array.reset();
    EXPECT_EQ(text->retainCount(), 1);
}

}  // namespace

namespace {

// Look-ups go through an index beside the entries; removing one must leave the others found at
// their places, in the order they were first entered.
TEST(DictionaryIndex, RemovalKeepsEveryOtherKeyFoundAndInOrder) {
    auto dictionary = NSDictionary::dictionary();
    std::vector<Ref<NSNumber>> values;
    for (long long i = 0; i < 5; ++i) values.push_back(NSNumber::numberWithLongLong(i));
    const char16_t* keys[] = {u"a", u"b", u"c", u"d", u"e"};
    for (int i = 0; i < 5; ++i)
        dictionary->setObject(values[i].get(), NSString::fromUnits(keys[i]).get());
    // One key goes from the middle, one from the end, and "zz" was never entered, which leaves a,
    // c, d before "b" returns.
    dictionary->removeObjectForKey(NSString::fromUnits(u"b").get());
    dictionary->removeObjectForKey(NSString::fromUnits(u"e").get());
    dictionary->removeObjectForKey(NSString::fromUnits(u"zz").get());
    dictionary->setObject(values[1].get(), NSString::fromUnits(u"b").get());  // back, at the end
    dictionary->setObject(values[4].get(), NSString::fromUnits(u"a").get());  // replaced in place
    std::u16string order;
    for (const NSString* key : dictionary->allKeys()) order += key->units();
    EXPECT_EQ(order, u"acdb");
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"a").get()), values[4].get());
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"c").get()), values[2].get());
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"d").get()), values[3].get());
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"b").get()), values[1].get());
    EXPECT_EQ(dictionary->objectForKey(NSString::fromUnits(u"e").get()), nullptr);
    EXPECT_EQ(dictionary->count(), 4u);
}

}  // namespace
