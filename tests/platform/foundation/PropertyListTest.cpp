// Reading property-list files: both formats, every kind of value, and the files that give none.
//
// Kinds.bplist is Kinds.plist in the binary format, made with Python's standard library:
//   python3 -c "import plistlib; plistlib.dump(plistlib.load(open('Kinds.plist', 'rb')),
//               open('Kinds.bplist', 'wb'), fmt=plistlib.FMT_BINARY, sort_keys=False)"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kData = std::string(BC_TEST_DATA) + "/foundation/";

Object* valueOf(const NSDictionary* dictionary, const char16_t* key) {
    return dictionary->objectForKey(NSString::fromUnits(key).get());
}

std::u16string textOf(Object* object) {
    auto* text = kindCast<NSString>(object);
    return text ? text->units() : u"(not a string)";
}

TEST(PropertyListTest, ReadsTheSystemVersion) {
    Ref<NSDictionary> info = dictionaryWithContentsOfFile(kData + "SystemVersion.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(textOf(valueOf(info.get(), u"ProductVersion")), u"10.5.8");
    // Keys keep the order of the file.
    std::vector<std::u16string> keys;
    for (const NSString* key : info->allKeys()) keys.push_back(key->units());
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"ProductBuildVersion", u"ProductName",
                                                 u"ProductVersion"}));
}

class PropertyListKindsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PropertyListKindsTest, ConvertsEveryKindAndLeavesOutTheOthers) {
    Ref<NSDictionary> kinds = dictionaryWithContentsOfFile(kData + GetParam());
    ASSERT_TRUE(kinds);
    EXPECT_EQ(textOf(valueOf(kinds.get(), u"Text")), u"Gr\u00FC\u00DFe \u65E5\u672C");

    struct NumberRow {
        const char16_t* key;
        long long value;
        bool isBoolean;
    };
    const std::vector<NumberRow> numbers = {
        {u"Count", 42, false},
        {u"Negative", -5, false},
        {u"Ratio", 2, false},  // a real, truncated
        {u"Enabled", 1, true},
        {u"Disabled", 0, true},
    };
    for (const NumberRow& row : numbers) {
        SCOPED_TRACE(utf8FromUTF16(row.key));
        auto* number = kindCast<NSNumber>(valueOf(kinds.get(), row.key));
        ASSERT_TRUE(number);
        EXPECT_EQ(number->longLongValue(), row.value);
        EXPECT_EQ(number->isBoolean(), row.isBoolean);
    }

    // The data element of the array is left out; the others keep their order.
    auto* list = kindCast<NSArray>(valueOf(kinds.get(), u"List"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2u);
    EXPECT_EQ(textOf(list->objectAtIndex(0)), u"one");
    auto* two = kindCast<NSNumber>(list->objectAtIndex(1));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->longLongValue(), 2);

    auto* nested = kindCast<NSDictionary>(valueOf(kinds.get(), u"Nested"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(textOf(valueOf(nested, u"Inner")), u"deep");

    EXPECT_EQ(valueOf(kinds.get(), u"Blob"), nullptr);
    EXPECT_EQ(valueOf(kinds.get(), u"When"), nullptr);
    EXPECT_EQ(kinds->count(), 8u);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, PropertyListKindsTest,
                         ::testing::Values("Kinds.plist", "Kinds.bplist"));

TEST(PropertyListTest, FilesThatGiveNone) {
    const std::vector<std::string> paths = {
        kData + "Missing.plist",
        kData + "Malformed.plist",
        kData + "ArrayRoot.plist",  // a valid list whose root is not a dictionary
        kData,                      // a directory
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(dictionaryWithContentsOfFile(path));
    }
}

class PropertyListFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = ::testing::TempDir() + "foundation_property_list_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".plist";
    }
    void TearDown() override { std::remove(path.c_str()); }

    // A valid list padded with white space to `size` bytes.
    void writeList(std::size_t size) {
        std::string text = "<plist version=\"1.0\"><dict><key>A</key><string>b</string></dict>";
        const std::string end = "</plist>";
        text.append(size - text.size() - end.size(), ' ');
        std::ofstream(path, std::ios::binary) << text << end;
    }

    std::string path;
};

TEST_F(PropertyListFileTest, AFileAtTheLimitIsReadAndALargerOneRefused) {
    writeList(kPropertyListMaxFileSize);
    EXPECT_TRUE(dictionaryWithContentsOfFile(path));
    writeList(kPropertyListMaxFileSize + 1);
    EXPECT_FALSE(dictionaryWithContentsOfFile(path));
}

// How many arrays nest under key "a" of the root.
std::size_t nestedArrays(const NSDictionary* root) {
    std::size_t levels = 0;
    for (auto* array = kindCast<NSArray>(valueOf(root, u"a")); array;
         array = kindCast<NSArray>(array->objectAtIndex(0)))
        ++levels;
    return levels;
}

TEST_F(PropertyListFileTest, ContainersNestedTooDeepAreLeftOut) {
    for (std::size_t levels : {std::size_t{kPropertyListMaxDepth}, std::size_t{20000}}) {
        SCOPED_TRACE(levels);
        std::string text = "<plist><dict><key>a</key>";
        for (std::size_t i = 0; i < levels; ++i) text += "<array>";
        for (std::size_t i = 0; i < levels; ++i) text += "</array>";
        std::ofstream(path, std::ios::binary) << text << "</dict></plist>";
        Ref<NSDictionary> root = dictionaryWithContentsOfFile(path);
        ASSERT_TRUE(root);
        EXPECT_EQ(nestedArrays(root.get()), std::min<std::size_t>(levels, kPropertyListMaxDepth));
    }
}

TEST_F(PropertyListFileTest, AnEmptyFileGivesNone) {
    std::ofstream{path};
    EXPECT_FALSE(dictionaryWithContentsOfFile(path));
}

}  // namespace
