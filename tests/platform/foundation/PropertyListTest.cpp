// Reading property-list files: both formats, every kind of value, and the files that give none.
//
// Kinds.bplist is Kinds.plist in the binary format, made with Python's standard library:
//   python3 -c "import plistlib; plistlib.dump(plistlib.load(open('Kinds.plist', 'rb')),
//               open('Kinds.bplist', 'wb'), fmt=plistlib.FMT_BINARY, sort_keys=False)"
// (it shares one data object between two keys, as that writer does with equal values).
// DictionaryKeyWithNul.bplist is Kinds.bplist with a key's bytes changed to hold a NUL;
// SharedReferences24/40.bplist are chains of arrays that each hold the next one twice (24 and 40
// levels), which a reader that copies each reference expands to 2^24 and 2^40 arrays.
#include "platform/foundation/PropertyList.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Diagnostics.h"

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
        {u"Count", 42, false}, {u"Negative", -5, false}, {u"Ratio", 2, false},  // a real, truncated
        {u"Enabled", 1, true}, {u"Disabled", 0, true},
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

TEST_F(PropertyListFileTest, ListsNestedTooDeepAreRefused) {
    const std::size_t limit = kPropertyListMaxDepth;
    for (std::size_t levels : {limit, limit + 1, std::size_t{20000}}) {
        SCOPED_TRACE(levels);
        std::string text = "<plist><dict><key>a</key>";
        for (std::size_t i = 0; i < levels; ++i) text += "<array>";
        for (std::size_t i = 0; i < levels; ++i) text += "</array>";
        std::ofstream(path, std::ios::binary) << text << "</dict></plist>";
        Ref<NSDictionary> root = dictionaryWithContentsOfFile(path);
        if (levels > limit) {
            EXPECT_FALSE(root);
            continue;
        }
        ASSERT_TRUE(root);
        EXPECT_EQ(nestedArrays(root.get()), levels);
    }
}

TEST_F(PropertyListFileTest, AnEmptyFileGivesNone) {
    std::ofstream{path};
    EXPECT_FALSE(dictionaryWithContentsOfFile(path));
}

// ---- Lists that must be refused before the underlying reader sees them ----

// A binary list of `objects` (each an encoded object) with root `root`: 4-byte offsets and
// 2-byte references, as make_plists.py of the audit writes them.
std::string binaryList(const std::vector<std::string>& objects, std::uint64_t root) {
    auto bigEndian = [](std::uint64_t value, int size) {
        std::string bytes;
        for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    std::string body = "bplist00";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(body.size());
        body += object;
    }
    const std::size_t table = body.size();
    for (std::size_t offset : offsets) body += bigEndian(offset, 4);
    return body + std::string(6, '\0') + '\x04' + '\x02' + bigEndian(objects.size(), 8) +
           bigEndian(root, 8) + bigEndian(table, 8);
}

std::string reference(std::uint16_t index) {
    return {static_cast<char>(index >> 8), static_cast<char>(index & 0xFF)};
}

// An array (fewer than 15 elements) of the objects at `indices`.
std::string arrayObject(const std::vector<std::uint16_t>& indices) {
    std::string object(1, static_cast<char>(0xA0 | indices.size()));
    for (std::uint16_t index : indices) object += reference(index);
    return object;
}

// A dictionary of one entry.
std::string dictionaryObject(std::uint16_t key, std::uint16_t value) {
    return "\xD1" + reference(key) + reference(value);
}

std::string asciiObject(std::string_view text) {
    return static_cast<char>(0x50 | text.size()) + std::string(text);
}

// A binary list {"k": [[[...]]]} with `levels` arrays, as make_plists.py's deep_binary.
std::string deepBinaryList(std::uint16_t levels) {
    std::vector<std::string> objects;
    for (std::uint16_t i = 0; i + 1 < levels; ++i)
        objects.push_back(arrayObject({static_cast<std::uint16_t>(i + 1)}));
    objects.push_back(arrayObject({}));
    objects.push_back(asciiObject("k"));
    objects.push_back(dictionaryObject(levels, 0));
    return binaryList(objects, levels + 1u);
}

// An XML list {"k": [[[...]]]} with `levels` arrays, as make_plists.py's deep_xml.
std::string deepXmlList(std::size_t levels) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict><key>k</key>";
    for (std::size_t i = 0; i < levels; ++i) text += "<array>";
    for (std::size_t i = 0; i < levels; ++i) text += "</array>";
    return text + "</dict></plist>\n";
}

// Runs `read` on a thread with a stack of `stackSize` bytes, as a host's worker thread may have;
// a reader that recurses once per level of the file's nesting overflows it.
template <class Read>
void onSmallStack(std::size_t stackSize, Read read) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackSize), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<Read*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &read), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

constexpr std::size_t kOneMebibyte = 1024 * 1024;

TEST(PropertyListTest, TheAuditedBinaryListsAreRefusedAndSayWhy) {
    std::vector<std::string> reasons;
    DiagnosticHandler old =
        setDiagnosticHandler([&](std::string_view reason) { reasons.emplace_back(reason); });
    // Before these were checked: an assertion in the reader aborted the process; 10 s and
    // 2.9 GB; a crash when the memory ran out.
    const std::vector<std::pair<const char*, const char*>> rows = {
        // Its offset table also points two objects into the magic, which is found first; the
        // key alone is a row of MalformedBinaryListsAreRefused.
        {"DictionaryKeyWithNul.bplist", "lies outside the file"},
        {"SharedReferences24.bplist", "an array or dictionary is reached twice"},
        {"SharedReferences40.bplist", "an array or dictionary is reached twice"},
    };
    for (const auto& [name, why] : rows) {
        SCOPED_TRACE(name);
        reasons.clear();
        EXPECT_FALSE(dictionaryWithContentsOfFile(kData + name));
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_NE(reasons[0].find(kData + name), std::string::npos) << reasons[0];
        EXPECT_NE(reasons[0].find(why), std::string::npos) << reasons[0];
    }
    setDiagnosticHandler(std::move(old));
}

TEST_F(PropertyListFileTest, DeepListsAreRefusedOnASmallStack) {
    struct Row {
        const char* name;
        std::string contents;
    };
    const std::vector<Row> rows = {
        {"binary, 60000 levels", deepBinaryList(60000)},
        {"XML, 65000 levels", deepXmlList(65000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.contents.size(), kPropertyListMaxFileSize);
        std::ofstream(path, std::ios::binary) << row.contents;
        bool read = true;
        onSmallStack(kOneMebibyte, [&] { read = bool(dictionaryWithContentsOfFile(path)); });
        EXPECT_FALSE(read);
    }
}

// How many arrays nest under key "k" of the root, each the only element of the one above.
std::size_t nestedArraysUnderK(const NSDictionary* root) {
    std::size_t levels = 0;
    for (auto* array = kindCast<NSArray>(valueOf(root, u"k")); array;
         array = kindCast<NSArray>(array->objectAtIndex(0)))
        ++levels;
    return levels;
}

TEST(PropertyListTest, ABinaryListNestedToTheLimitIsRead) {
    Ref<NSDictionary> root = dictionaryWithPropertyListData(deepBinaryList(kPropertyListMaxDepth));
    ASSERT_TRUE(root);
    EXPECT_EQ(nestedArraysUnderK(root.get()), std::size_t{kPropertyListMaxDepth});
    EXPECT_FALSE(dictionaryWithPropertyListData(deepBinaryList(kPropertyListMaxDepth + 1)));

    // A dictionary within the arrays, and a string shared by two keys, as writers share equal
    // values: {"k": [{"a": "s", "b": "s"}]}.
    const std::vector<std::string> objects = {
        asciiObject("k"),
        arrayObject({2}),
        "\xD2" + reference(3) + reference(4) + reference(5) + reference(5),
        asciiObject("a"),
        asciiObject("b"),
        asciiObject("s"),
        dictionaryObject(0, 1)};
    Ref<NSDictionary> shared = dictionaryWithPropertyListData(binaryList(objects, 6));
    ASSERT_TRUE(shared);
    auto* array = kindCast<NSArray>(valueOf(shared.get(), u"k"));
    ASSERT_TRUE(array);
    auto* inner = kindCast<NSDictionary>(array->objectAtIndex(0));
    ASSERT_TRUE(inner);
    EXPECT_EQ(textOf(valueOf(inner, u"a")), u"s");
    EXPECT_EQ(textOf(valueOf(inner, u"b")), u"s");
}

TEST(PropertyListTest, MalformedBinaryListsAreRefused) {
    // Each row breaks one rule of a valid list {"k": [[]]} (objects: 0 [1], 1 [], 2 "k",
    // 3 {2: 0}, root 3).
    const std::vector<std::string> valid = {arrayObject({1}), arrayObject({}), asciiObject("k"),
                                            dictionaryObject(2, 0)};
    ASSERT_TRUE(dictionaryWithPropertyListData(binaryList(valid, 3)));
    auto with = [&](std::size_t index, std::string object) {
        std::vector<std::string> objects = valid;
        objects[index] = std::move(object);
        return binaryList(objects, 3);
    };
    // The last byte before the 32-byte trailer is the low byte of the root's offset; the
    // trailer's seventh byte is the offset size.
    std::string tableCutShort = binaryList(valid, 3);
    tableCutShort.erase(tableCutShort.size() - 33, 1);
    std::string badOffsetSize = binaryList(valid, 3);
    badOffsetSize[badOffsetSize.size() - 26] = 3;
    std::string offsetPastObjects = binaryList(valid, 3);
    offsetPastObjects[offsetPastObjects.size() - 33] = static_cast<char>(0x7F);
    struct Row {
        const char* what;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"a cycle", with(1, arrayObject({0}))},
        {"the root inside itself", with(1, arrayObject({3}))},
        {"a container held twice", with(0, arrayObject({1, 1}))},
        {"a reference out of range", with(1, arrayObject({9}))},
        {"a key that is not a string", with(3, dictionaryObject(1, 0))},
        {"an ASCII key with a NUL", with(2, asciiObject(std::string_view("k\0", 2)))},
        {"a UTF-16 key with a NUL", with(2, std::string("\x62\x00\x6B\x00\x00", 5))},
        {"a string longer than the objects", with(2, "\x5F\x10\x40k")},
        {"an object of an unknown kind", with(1, "\x70")},
        {"an offset table cut short", tableCutShort},
        {"an offset size of 3", badOffsetSize},
        {"an offset past the objects", offsetPastObjects},
        {"the magic alone", "bplist00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string error;
        EXPECT_FALSE(dictionaryWithPropertyListData(row.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PropertyListTest, XmlMarkupThatCouldHideATagIsRefused) {
    // Each unit, repeated, nests one array deeper for a reader that skips a '>' between double
    // quotes (as libplist does in tags, processing instructions and document types) while a
    // count that ignored the quotes would see it balanced. Read on a small stack, so that a list
    // let through would crash in the reader's recursion.
    const std::vector<const char*> units = {
        R"(<array><?x a="?></array>"?>)",
        R"(<array><array a="/></array>">)",
        R"(<array><!DOCTYPE x "></array>">)",
    };
    for (const char* unit : units) {
        SCOPED_TRACE(unit);
        std::string text = "<plist><dict><key>a</key>";
        for (int i = 0; i < 20000; ++i) text += unit;
        text += "</dict></plist>";
        ASSERT_LE(text.size(), kPropertyListMaxFileSize);
        bool read = true;
        onSmallStack(kOneMebibyte / 4, [&] { read = bool(dictionaryWithPropertyListData(text)); });
        EXPECT_FALSE(read);
    }
}

TEST(PropertyListTest, XmlListsAcceptedAndRefused) {
    struct Row {
        const char* what;
        std::string text;
        bool read;
    };
    auto list = [](std::string_view value) {
        return "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" "
               "\"plist.dtd\"><plist version=\"1.0\"><dict><key>a</key>" +
               std::string(value) + "</dict></plist>";
    };
    std::string manyEntities = "<string>";
    for (int i = 0; i < 100000; ++i) manyEntities += "&amp;";
    manyEntities += "</string>";
    const std::vector<Row> rows = {
        {"markup in a comment", list("<!-- <array> \" > --><true/>"), true},
        {"markup in CDATA", list("<string><![CDATA[<array>]]></string>"), true},
        {"empty elements", list("<array><array/><dict /><array x=\"1\"/></array>"), true},
        {"a few entities", list("<string>&lt;&amp;&#65;</string>"), true},
        {"a NUL byte", list(std::string("<string>a\0b</string>", 20)), false},
        {"an internal subset", "<!DOCTYPE plist [<!ENTITY e \"x\">]>" + list("<true/>"), false},
        {"an end tag that names another element", list("<array></dict>"), false},
        {"an element left open", "<plist><dict><key>a</key><array>", false},
        {"an end tag with more than its name", list("<array></array x>"), false},
        {"a comment not closed", list("<!-- <true/>"), false},
        {"entities that cost the reader too much", list(manyEntities), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(bool(dictionaryWithPropertyListData(row.text)), row.read);
    }
}

TEST(PropertyListTest, ADictionaryOfMoreEntriesThanTheLimitIsRefused) {
    const std::size_t limit = kPropertyListMaxDictionaryCount;
    for (std::size_t count : {limit, limit + 1}) {
        SCOPED_TRACE(count);
        std::string text = "<plist><dict>";
        for (std::size_t i = 0; i < count; ++i)
            text += "<key>" + std::to_string(i) + "</key><true/>";
        Ref<NSDictionary> root = dictionaryWithPropertyListData(text + "</dict></plist>");
        EXPECT_EQ(root ? root->count() : 0, count <= limit ? count : 0);
    }
}

}  // namespace
