#include <gtest/gtest.h>

#include "billingcode/billingcode.h"
#include "platform/printing/PrintSettings.h"
#include "settings/BillingCodeRecord.h"

namespace {

// Print settings that hold "old", locked, under the main-code key.
class AsciiSetting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PMPrintSettingsSetValue(settings.get(), key.get(),
                                          NSString::fromUTF8("old").get(), true),
                  noErr);
    }
    // The text under the key, "(none)" when absent, "(not text)" for another object.
    std::string stored() const {
        Object* value = nullptr;
        if (PMPrintSettingsGetValue(settings.get(), key.get(), &value) != noErr) return "(none)";
        auto* text = kindCast<NSString>(value);
        return text ? text->utf8() : "(not text)";
    }

    Ref<PMPrintSettings> settings = makeRef<PMPrintSettings>();
    Ref<NSString> key = kMainCodeKey.string();
};

TEST_F(AsciiSetting, SetsAsciiUnlockedRemovesEmptyAndKeepsTheOldValueForOtherText) {
    struct Case {
        const char* text;
        const char* stored;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"0A1B2C", "0A1B2C", false},   // set unlocked, though the old value was locked
        {"", "(none)", false},         // empty text removes the key
        {nullptr, "(none)", false},    // absent text removes it too
        {"caf\xC3\xA9", "old", true},  // not ASCII: the old value stays as it was
        {"\x80", "old", true},
    };
    for (const auto& c : cases) {
        SetUp();
        MyPMPrintSetAsciiCStrValue(settings.get(), kMainCodeKey.c_str(), c.text);
        EXPECT_EQ(stored(), c.stored) << (c.text ? c.text : "(absent)");
        EXPECT_EQ(settings->isLocked(key.get()), c.locked) << (c.text ? c.text : "(absent)");
    }
}

TEST_F(AsciiSetting, WithoutSettingsOrAnAsciiKeyNothingChanges) {
    MyPMPrintSetAsciiCStrValue(nullptr, kMainCodeKey.c_str(), "new");
    MyPMPrintSetAsciiCStrValue(settings.get(), nullptr, "new");
    MyPMPrintSetAsciiCStrValue(settings.get(), "k\xC3\xA9y", "new");
    EXPECT_EQ(stored(), "old");
    EXPECT_EQ(settings->count(), 1u);
}

}  // namespace
