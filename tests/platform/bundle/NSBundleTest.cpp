#include "platform/bundle/NSBundle.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

namespace {

namespace fs = std::filesystem;

// The fixture bundle that the build assembles from tests/data/bundle/Fixture.plugin.
const fs::path kFixture = BC_FIXTURE_BUNDLE;
// The fixture's sources: a directory, but no bundle (it has no Contents/Info.plist).
const fs::path kFixtureSources = BC_TEST_DATA "/bundle/Fixture.plugin";

int functionOfTheTestProgram() { return 0; }

void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
}

std::string manifest(const char* extraEntries) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>test.fixture.Made</string>)") +
           extraEntries + "\n</dict>\n</plist>\n";
}

// A directory of its own under the test's temporary directory, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::path(::testing::TempDir()) / "bundle_test.XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(NSBundle, BundleWithPathReadsTheManifestAndCachesByCanonicalPath) {
    NSBundle* bundle = NSBundle::bundleWithPath(kFixture);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundlePath(), fs::canonical(kFixture));
    auto* identifier =
        kindCast<NSString>(bundle->infoDictionary()->objectForKey(S("CFBundleIdentifier")));
    ASSERT_NE(identifier, nullptr);
    EXPECT_EQ(identifier->utf8(), "test.fixture.Fixture");

    EXPECT_EQ(NSBundle::bundleWithPath(kFixture), bundle);
    EXPECT_EQ(NSBundle::bundleWithPath(kFixture / "Contents" / ".."), bundle)
        << "another spelling of the same directory";

    for (const fs::path& path : {
             kFixtureSources,                   // a directory without a manifest
             kFixture / "Contents/Info.plist",  // the manifest itself, a file
             kFixture / "Missing.plugin",       // nothing there
             fs::path(),
         })
        EXPECT_EQ(NSBundle::bundleWithPath(path), nullptr) << path;
}

TEST(NSBundle, AnUnreadableManifestGivesNoBundle) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    writeFile(scratch.path() / "Bad.plugin/Contents/Info.plist", "<plist><dict><key>");
    EXPECT_EQ(NSBundle::bundleWithPath(scratch.path() / "Bad.plugin"), nullptr);
}

TEST(NSBundle, BundleForAddressFindsTheBundleOfTheModule) {
    void* module = ::dlopen(BC_FIXTURE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    const void* function = ::dlsym(module, "fixtureModuleFunction");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(NSBundle::bundleForAddress(function), NSBundle::bundleWithPath(kFixture));

    // The test program and the platform library are no bundle's modules.
    EXPECT_EQ(NSBundle::bundleForAddress(reinterpret_cast<const void*>(&functionOfTheTestProgram)),
              nullptr);
    EXPECT_EQ(NSBundle::bundleForAddress(reinterpret_cast<const void*>(&NSBundle::bundleWithPath)),
              nullptr);
    EXPECT_EQ(NSBundle::bundleForAddress(nullptr), nullptr);
    ::dlclose(module);
}

TEST(NSBundle, BundleForAddressOfAModuleLoadedByAWindingPath) {
    // The loader keeps the path the module was opened by; one with "." and ".." in it still
    // names the module's bundle.
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path copy = scratch.path() / "Copy.plugin";
    fs::copy(kFixture, copy, fs::copy_options::recursive);
    const fs::path winding =
        copy / "Contents/../Contents/Linux/." / fs::path(BC_FIXTURE_MODULE).filename();
    void* module = ::dlopen(winding.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    const void* function = ::dlsym(module, "fixtureModuleFunction");
    ASSERT_NE(function, nullptr);
    NSBundle* bundle = NSBundle::bundleForAddress(function);
    EXPECT_NE(bundle, nullptr);
    EXPECT_EQ(bundle, NSBundle::bundleWithPath(copy));
    EXPECT_NE(bundle, NSBundle::bundleWithPath(kFixture));
    ::dlclose(module);
}

TEST(NSBundle, ClassOutsideAnyBundleBelongsToTheMainBundle) {
    {
        ScopedEnv unset("PDE_MAIN_BUNDLE", nullptr);
        EXPECT_EQ(NSBundle::mainBundle(), nullptr);
        EXPECT_EQ(NSBundle::bundleForClass(typeid(NSBundle)), nullptr);
    }
    ScopedEnv main("PDE_MAIN_BUNDLE", kFixture.c_str());
    EXPECT_EQ(NSBundle::mainBundle(), NSBundle::bundleWithPath(kFixture));
    EXPECT_EQ(NSBundle::bundleForClass(typeid(NSBundle)), NSBundle::bundleWithPath(kFixture));
}

TEST(NSBundle, ExecutableAndResourcePaths) {
    NSBundle* bundle = NSBundle::bundleWithPath(kFixture);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->executablePath(), fs::canonical(BC_FIXTURE_MODULE));

    EXPECT_EQ(bundle->pathForResource("About", "txt"), bundle->resourcePath() / "About.txt");
    EXPECT_TRUE(fs::is_regular_file(bundle->pathForResource("About", "txt")));
    struct Missing {
        const char* name;
        const char* type;
    };
    for (const Missing& missing : std::vector<Missing>{
             {"About", "json"},
             {"About", ""},  // the type is part of the file name
             {"Nothing", "txt"},
             {"", "txt"},
             {"../Info", "plist"},  // exists, but outside the resources
             {"About", "txt/.."},
         })
        EXPECT_TRUE(bundle->pathForResource(missing.name, missing.type).empty())
            << missing.name << " . " << missing.type;
}

// Every variable the languages are read from is unset for the test and put back after it.
class NSBundleStrings : public ::testing::Test {
protected:
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    NSBundle* bundle_ = NSBundle::bundleWithPath(kFixture);

private:
    ScopedEnv pdeLanguages_{"PDE_LANGUAGES", nullptr};
    ScopedEnv language_{"LANGUAGE", nullptr};
    ScopedEnv lcAll_{"LC_ALL", nullptr};
    ScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
    ScopedEnv lang_{"LANG", nullptr};
};

TEST_F(NSBundleStrings, PreferredLanguagesComeFromTheEnvironment) {
    ASSERT_NE(bundle_, nullptr);
    // nullptr: unset. The fixture's development region is "en".
    struct Case {
        const char* pdeLanguages;
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Nothing set: the C locale, only the development region.
        {nullptr, nullptr, nullptr, nullptr, nullptr, {"en"}},
        // The setting wins even over a C locale; codesets, modifiers, '-' and empty entries.
        {"ja_JP.UTF-8@x:de-AT::en",
         "fr",
         nullptr,
         nullptr,
         "C",
         {"ja_JP", "ja", "de_AT", "de", "en"}},
        // Names that are no file name of a table are dropped.
        {"../x:fr", nullptr, nullptr, nullptr, nullptr, {"fr", "en"}},
        // Every parent, and no name twice.
        {"zh_Hant_TW:en_GB:en",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         {"zh_Hant_TW", "zh_Hant", "zh", "en_GB", "en"}},
        // LANGUAGE replaces the locale's own language...
        {nullptr, "de:ja", nullptr, nullptr, "ja_JP.UTF-8", {"de", "ja", "en"}},
        // ...but not in the C locale, however it is spelled, nor without any locale.
        {nullptr, "de", nullptr, nullptr, "C.UTF-8", {"en"}},
        {nullptr, "de", "POSIX", "fr_FR", "ja_JP", {"en"}},
        {nullptr, "de", nullptr, nullptr, nullptr, {"en"}},
        // LC_ALL, then LC_MESSAGES, then LANG; an empty one counts as unset.
        {nullptr, nullptr, "", "fr_CA.UTF-8", "ja_JP", {"fr_CA", "fr", "en"}},
        {nullptr, nullptr, "ja_JP.eucJP", "fr_CA", "de", {"ja_JP", "ja", "en"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        set("PDE_LANGUAGES", c.pdeLanguages);
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(bundle_->preferredLanguages(), c.expected) << "case " << i;
    }
}

TEST_F(NSBundleStrings, TranslationsFollowTheLanguagesInOrder) {
    ASSERT_NE(bundle_, nullptr);
    struct Case {
        const char* pdeLanguages;
        const char* lang;
        const char* key;
        const char* table;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"en", nullptr, "Billing Code", nullptr, "Billing code"},
        {"ja", nullptr, "Billing Code", nullptr, "課金コード"},
        // The locale variable alone; the locale need not be installed.
        {nullptr, "ja_JP.UTF-8", "Billing Code", nullptr, "課金コード"},
        // No ja_JP table: its language's.
        {"ja_JP", nullptr, "January", nullptr, "1月"},
        {"de_AT", nullptr, "January", nullptr, "Jänner"},
        // de_AT lacks it: de has it.
        {"de_AT", nullptr, "Billing Code", nullptr, "Abrechnungscode"},
        // Neither de_AT nor de has it: the development region.
        {"de_AT", nullptr, "English only", nullptr, "In English"},
        {"xx_YY", nullptr, "Billing Code", nullptr, "Billing code"},
        // An empty table name is the default table.
        {"en", nullptr, "Billing Code", "", "Billing code"},
        // Another table; it has no Japanese, so English.
        {"ja", nullptr, "Billing Code", "Other", "Code for billing"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        set("PDE_LANGUAGES", c.pdeLanguages);
        set("LANG", c.lang);
        NSString* key = S(c.key);
        NSString* unused = S("unused");
        NSString* table = c.table ? S(c.table) : nullptr;
        AutoreleasePool pool;
        NSString* text = bundle_->localizedStringForKey(key, unused, table);
        ASSERT_NE(text, nullptr) << "case " << i;
        EXPECT_EQ(text->utf8(), c.expected) << "case " << i;
        EXPECT_EQ(pool.count(), 1u) << "case " << i << ": the translation is autoreleased";
    }
}

TEST_F(NSBundleStrings, WithoutATranslationTheCallerGetsItsOwnObjectBack) {
    ASSERT_NE(bundle_, nullptr);
    set("PDE_LANGUAGES", "ja");
    NSString* missing = S("Not translated");
    NSString* known = S("Billing Code");
    NSString* value = S("Given value");
    NSString* empty = S("");
    NSString* missingTable = S("Missing");
    NSString* outsidePath = S("../strings/Localizable");
    AutoreleasePool pool;

    EXPECT_EQ(bundle_->localizedStringForKey(missing, nullptr, nullptr), missing);
    EXPECT_EQ(bundle_->localizedStringForKey(missing, value, nullptr), value);
    EXPECT_EQ(bundle_->localizedStringForKey(missing, empty, nullptr), missing);
    EXPECT_EQ(bundle_->localizedStringForKey(known, value, missingTable), value);
    // This path reaches the default table from the strings directory; a table name never does.
    EXPECT_EQ(bundle_->localizedStringForKey(known, nullptr, outsidePath), known);
    EXPECT_EQ(bundle_->localizedStringForKey(nullptr, value, nullptr), value);
    EXPECT_EQ(bundle_->localizedStringForKey(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_EQ(missing->retainCount(), 1);
    EXPECT_EQ(value->retainCount(), 1);
}

TEST_F(NSBundleStrings, DevelopmentRegionComesFromTheManifest) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    writeFile(scratch.path() / "Region.plugin/Contents/Info.plist",
              manifest("<key>CFBundleDevelopmentRegion</key><string>fr_CA</string>"));
    writeFile(scratch.path() / "Plain.plugin/Contents/Info.plist", manifest(""));
    NSBundle* region = NSBundle::bundleWithPath(scratch.path() / "Region.plugin");
    NSBundle* plain = NSBundle::bundleWithPath(scratch.path() / "Plain.plugin");
    ASSERT_NE(region, nullptr);
    ASSERT_NE(plain, nullptr);

    set("PDE_LANGUAGES", "de");
    EXPECT_EQ(region->preferredLanguages(), (std::vector<std::string>{"de", "fr_CA", "fr"}));
    EXPECT_EQ(plain->preferredLanguages(), (std::vector<std::string>{"de", "en"}));
}

}  // namespace
