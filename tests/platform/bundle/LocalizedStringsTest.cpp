#include "platform/bundle/LocalizedStrings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/bundle/NSBundle.h"
#include "platform/foundation/Diagnostics.h"
#include "tests/support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixture = BC_FIXTURE_BUNDLE;
const fs::path kData = BC_TEST_DATA "/bundle";

Ref<NSString> S(const char* text) { return NSString::fromUTF8(text); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

// A copy of the fixture bundle's manifest and strings under a fresh temporary directory, removed
// with everything in it; a test damages its own copy.
class BundleCopy {
public:
    BundleCopy() {
        std::string pattern = (fs::path(::testing::TempDir()) / "strings_test.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        fs::create_directories(path() / "Contents/Resources");
        fs::copy_file(kFixture / "Contents/Info.plist", path() / "Contents/Info.plist");
        fs::copy(kFixture / "Contents/Resources/strings", strings(), fs::copy_options::recursive);
    }
    ~BundleCopy() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    BundleCopy(const BundleCopy&) = delete;
    BundleCopy& operator=(const BundleCopy&) = delete;

    [[nodiscard]] fs::path path() const { return root_ / "Copy.plugin"; }
    [[nodiscard]] fs::path strings() const { return path() / "Contents/Resources/strings"; }
    // The bundle, read once its files are in place.
    [[nodiscard]] NSBundle* bundle() const {
        return root_.empty() ? nullptr : NSBundle::bundleWithPath(path());
    }

private:
    fs::path root_;
};

// Collects every reason reported while it lives.
class ReasonRecorder {
public:
    ReasonRecorder()
        : previous_(setDiagnosticHandler(
              [this](std::string_view reason) { reasons_.emplace_back(reason); })) {}
    ~ReasonRecorder() { setDiagnosticHandler(std::move(previous_)); }
    ReasonRecorder(const ReasonRecorder&) = delete;
    ReasonRecorder& operator=(const ReasonRecorder&) = delete;

    [[nodiscard]] const std::vector<std::string>& reasons() const { return reasons_; }
    // The reasons that name `file`.
    [[nodiscard]] std::vector<std::string> about(const fs::path& file) const {
        std::vector<std::string> found;
        for (const std::string& reason : reasons_)
            if (reason.find(file.string()) != reason.npos) found.push_back(reason);
        return found;
    }

private:
    std::vector<std::string> reasons_;
    DiagnosticHandler previous_;
};

// The text of `key` in `table` for the current languages; the key object itself when no table
// has it.
NSString* lookUp(NSBundle* bundle, const Ref<NSString>& key, const char* table) {
    return bundle->localizedStringForKey(key.get(), nullptr, S(table).get());
}

TEST(StringsTableParse, AcceptsAFlatObjectOfStrings) {
    struct Case {
        const char* bytes;
        StringsTable expected;
    };
    const std::vector<Case> cases = {
        {"{}", {}},
        {" \n{ \"a\" : \"b\" , \"c\":\"\" }\r\n\t", {{"a", u"b"}, {"c", u""}}},
        // A leading byte-order mark is skipped.
        {"\xEF\xBB\xBF{\"a\":\"b\"}", {{"a", u"b"}}},
        // Escapes in keys and values; a pair of escaped surrogates and the raw four-byte form
        // give the same two UTF-16 units.
        {R"({"say \"hi\"\\": "\u65e5\t", "\ud83d\ude00": "\ud83d\ude00"})",
         {{"say \"hi\"\\", u"\u65e5\t"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}}},
        {"{\"\xE8\xAB\x8B\xE6\xB1\x82\": \"\xF0\x9F\x98\x80\"}",
         {{"\xE8\xAB\x8B\xE6\xB1\x82", u"\U0001F600"}}},
    };
    for (const Case& c : cases) {
        Result<StringsTable> table = parseStringsTable(c.bytes);
        ASSERT_TRUE(table) << c.bytes << ": " << table.reason();
        EXPECT_EQ(*table, c.expected) << c.bytes;
    }
}

TEST(StringsTableParse, RefusesAnythingElseAndSaysWhere) {
    struct Case {
        std::string bytes;
        const char* reason;  // the start of the reason
    };
    const std::vector<Case> cases = {
        {"", "not valid JSON at byte"},
        {"{\"a\":\"b\"", "not valid JSON at byte"},                  // truncated
        {"{\"a\":\"b\"} {}", "not valid JSON at byte"},              // a second value
        {"{\"a\":\"b\"} // note", "not valid JSON at byte"},         // no comments
        {"{\"a\":\"b\",}", "not valid JSON at byte"},                // trailing comma
        {"{\"a\":\"\xFF\"}", "not valid JSON at byte"},              // not UTF-8 at all
        {"{\"\xC0\xAF\":\"b\"}", "not valid JSON at byte"},          // overlong '/'
        {"{\"a\":\"\xED\xA0\x80\"}", "not valid JSON at byte"},      // encoded surrogate
        {"{\"a\":\"\xF4\x90\x80\x80\"}", "not valid JSON at byte"},  // past U+10FFFF
        {"{\"a\":\"\xE6\x97\"}", "not valid JSON at byte"},          // cut character
        {R"({"a":"\ud800"})", "not valid JSON at byte"},             // lone surrogate
        {R"({"a":"\udc00\ud800"})", "not valid JSON at byte"},       // pair reversed
        {"{\"a\":\"tab\there\"}", "not valid JSON at byte"},         // raw control
        {R"({"a":"b","c":{"d":"e"}})", "not a JSON object of strings at byte 14"},
        {R"({"a":["b"]})", "not a JSON object of strings at byte"},
        {R"({"a":1})", "not a JSON object of strings at byte"},
        {R"({"a":-1})", "not a JSON object of strings at byte"},
        {R"({"a":-1.5e3})", "not a JSON object of strings at byte"},
        {R"({"a":true})", "not a JSON object of strings at byte"},
        {R"({"a":null})", "not a JSON object of strings at byte"},
        {R"(["a","b"])", "not a JSON object of strings at byte 1"},
        {R"("a")", "not a JSON object of strings at byte"},
        {"null", "not a JSON object of strings at byte"},
        {std::string(100000, '[') + "\"a\"", "not a JSON object of strings at byte 1"},
        {"{\"a\":" + std::string(100000, '{'), "not a JSON object of strings at byte 6"},
        // One key, two translations: neither is chosen, whatever escapes spell the key.
        {R"({"a":"b","a":"c"})", "a key repeated at byte"},
        {R"({"a":"b","\u0061":"c"})", "a key repeated at byte"},
        {"{\"a\":\"" + std::string(kMaxStringsTableSize, 'x') + "\"}", "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        Result<StringsTable> table = parseStringsTable(c.bytes);
        EXPECT_FALSE(table) << c.bytes.substr(0, 40);
        EXPECT_EQ(table.reason().rfind(c.reason, 0), 0u)
            << c.bytes.substr(0, 40) << ": " << table.reason();
    }
    // The parser's own words come after the place, printable and short, never the bytes read.
    Result<StringsTable> refused =
        parseStringsTable("{\"a\":\"" + std::string(5000, 'x') + "\xFF\"}");
    EXPECT_FALSE(refused);
    const std::string& error = refused.reason();
    EXPECT_LT(error.size(), 250u) << error;
    EXPECT_TRUE(std::all_of(error.begin(), error.end(), [](char c) {
        return c >= ' ' && c <= '~';
    })) << error;
}

// Damaged files in place of one language's file: each reads as no file for that language, so the
// next language's text comes back, or the key itself when no language is left; each is told
// once, naming the file, however often it is asked for.
TEST(LocalizedStrings, ADamagedTableIsAMissingTranslationToldOnce) {
    struct Case {
        const char* name;
        std::string bytes;  // written in place of the file; empty: made by `make` instead
        void (*make)(const fs::path& file) = nullptr;
    };
    const std::string english =
        readFile(kFixture / "Contents/Resources/strings/Localizable/en.json");
    ASSERT_GT(english.size(), 20u);
    const std::vector<Case> cases = {
        {"Truncated", english.substr(0, english.size() / 2)},
        {"NestedObject", R"({"Billing Code": {"Billing Code": "x"}})"},
        {"NumberValue", R"({"January": "x", "Billing Code": 1})"},
        {"ArrayAtTop", R"([{"Billing Code": "x"}])"},
        {"InvalidUtf8", "{\"Billing Code\": \"\xC3\x28\"}"},
        {"Brackets", std::string(100000, '[')},
        {"RepeatedKey", R"({"Billing Code": "x", "Billing Code": "y"})"},
        {"Oversize", R"({"Billing Code": "x")" + std::string(kMaxStringsTableSize, ' ') + "}"},
        {"Fifo", "", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"Directory", "", [](const fs::path& file) { fs::create_directory(file); }},
        {"DanglingLink", "",
         [](const fs::path& file) { fs::create_symlink(file.parent_path() / "none", file); }},
        // Resource bundles of the old form that crashed their reader (the outside audit's
        // reproducers).
        {"PoolKey", readFile(kData / "damaged/strings-pool-key.res")},
        {"BadStringOffset", readFile(kData / "damaged/strings-bad-string-offset.res")},
        {"WildString", readFile(kData / "damaged/strings-wild-string.res")},
    };
    BundleCopy copy;
    ScopedEnv languages("PDE_LANGUAGES", "ja");
    // Two tables a case: <name> has a damaged Japanese and a whole English file, <name>Only has
    // nothing but a damaged English one.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.make || !c.bytes.empty()) << c.name;
        const fs::path table = copy.strings() / c.name;
        writeFile(table / "en.json", R"({"Billing Code": "English text"})");
        const fs::path only = copy.strings() / (c.name + std::string("Only")) / "en.json";
        for (const fs::path& file : {table / "ja.json", only}) {
            fs::create_directories(file.parent_path());
            if (c.make)
                c.make(file);
            else
                writeFile(file, c.bytes);
        }
    }
    NSBundle* bundle = copy.bundle();
    ASSERT_NE(bundle, nullptr);

    ReasonRecorder recorder;
    Ref<NSString> key = S("Billing Code");
    for (const Case& c : cases) {
        AutoreleasePool pool;
        const std::string only = c.name + std::string("Only");
        for (int time = 0; time < 3; ++time) {
            NSString* text = lookUp(bundle, key, c.name);
            ASSERT_NE(text, nullptr) << c.name;
            EXPECT_EQ(text->utf8(), "English text") << c.name;
            EXPECT_EQ(lookUp(bundle, key, only.c_str()), key.get()) << c.name;
        }
        for (const fs::path& file :
             {copy.strings() / c.name / "ja.json", copy.strings() / only / "en.json"}) {
            std::vector<std::string> told = recorder.about(file);
            ASSERT_EQ(told.size(), 1u) << file;
            EXPECT_EQ(told[0].rfind("strings table " + file.string() + " refused: ", 0), 0u)
                << told[0];
        }
    }
    EXPECT_EQ(recorder.reasons().size(), 2 * cases.size()) << "nothing else is told";
}

// The fixture's own tables are whole, and a language without a file is no reason to tell.
TEST(LocalizedStrings, AWholeOrAbsentTableTellsNothing) {
    BundleCopy copy;
    NSBundle* bundle = copy.bundle();
    ASSERT_NE(bundle, nullptr);
    ReasonRecorder recorder;
    Ref<NSString> key = S("January");
    AutoreleasePool pool;
    for (const char* languages : {"ja", "de_AT", "fr_FR", "en"}) {
        ScopedEnv env("PDE_LANGUAGES", languages);
        EXPECT_NE(lookUp(bundle, key, "Localizable"), key.get()) << languages;
        EXPECT_EQ(lookUp(bundle, key, "Missing"), key.get()) << languages;
    }
    EXPECT_TRUE(recorder.reasons().empty()) << recorder.reasons().front();
}

// A table is read the first time a language is asked for and kept: a file that changes later,
// or turns whole later, is not read again.
TEST(LocalizedStrings, EachFileIsReadOnce) {
    BundleCopy copy;
    writeFile(copy.strings() / "Later/en.json", "{");
    NSBundle* bundle = copy.bundle();
    ASSERT_NE(bundle, nullptr);
    ScopedEnv languages("PDE_LANGUAGES", "ja");
    ReasonRecorder recorder;
    Ref<NSString> key = S("Billing Code");
    AutoreleasePool pool;
    ASSERT_EQ(lookUp(bundle, key, "Localizable")->utf8(), "課金コード");
    EXPECT_EQ(lookUp(bundle, key, "Later"), key.get());

    writeFile(copy.strings() / "Localizable/ja.json", R"({"Billing Code": "changed"})");
    writeFile(copy.strings() / "Later/en.json", R"({"Billing Code": "whole now"})");
    EXPECT_EQ(lookUp(bundle, key, "Localizable")->utf8(), "課金コード");
    EXPECT_EQ(lookUp(bundle, key, "Later"), key.get());
    EXPECT_EQ(recorder.reasons().size(), 1u);
}

// Threads that ask for the same tables at once all get the same answers, and a damaged file is
// still read and told once.
TEST(LocalizedStrings, ConcurrentLookUpsReadEachTableOnce) {
    BundleCopy copy;
    writeFile(copy.strings() / "Localizable/de.json", "{\"Billing Code\": 7}");
    NSBundle* bundle = copy.bundle();
    ASSERT_NE(bundle, nullptr);
    ScopedEnv languages("PDE_LANGUAGES", "de_AT:ja");
    ReasonRecorder recorder;
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([&bundle, &result] {
            AutoreleasePool pool;
            Ref<NSString> key = S("Billing Code");
            for (int i = 0; i < 50; ++i) result = lookUp(bundle, key, "Localizable")->utf8();
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, "課金コード");
    EXPECT_EQ(recorder.about(copy.strings() / "Localizable/de.json").size(), 1u);
    EXPECT_EQ(recorder.reasons().size(), 1u);
}

// The reason is told with no lock of the strings tables held: a handler may look strings up.
TEST(LocalizedStrings, AHandlerMayLookUpStrings) {
    BundleCopy copy;
    writeFile(copy.strings() / "Localizable/ja.json", "[");
    NSBundle* bundle = copy.bundle();
    ASSERT_NE(bundle, nullptr);
    ScopedEnv languages("PDE_LANGUAGES", "ja");
    std::string seenInHandler;
    DiagnosticHandler previous = setDiagnosticHandler([&](std::string_view) {
        AutoreleasePool pool;
        seenInHandler = lookUp(bundle, S("January"), "Localizable")->utf8();
    });
    AutoreleasePool pool;
    Ref<NSString> key = S("Billing Code");
    EXPECT_EQ(lookUp(bundle, key, "Localizable")->utf8(), "Billing code");
    setDiagnosticHandler(std::move(previous));
    EXPECT_EQ(seenInHandler, "January");
}

}  // namespace
