#include <gtest/gtest.h>

#include "billingcode/billingcode.h"
#include "platform/printing/PrintSettings.h"
#include "settings/BillingCodeRecord.h"

namespace {

// Print settings that hold "old", locked, under the main-code key.
class AsciiSetting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PMPrintSettingsSetValue(settings, key, NSString::fromUTF8("old"), true), noErr);
    }
    // The text under the key, "(none)" when absent, "(not text)" for another object.
    std::string stored() const {
        Object* value = nullptr;
        if (PMPrintSettingsGetValue(settings, key, &value) != noErr) return "(none)";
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
        {"0A1B2C", "0A1B2C", false},  // set unlocked, though the old value was locked
        {"", "(none)", false},        // empty text removes the key
        {nullptr, "(none)", false},   // absent text removes it too
        {"caf\xC3\xA9", "old", true},  // not ASCII: the old value stays as it was
        {"\x80", "old", true},
    };
    for (const auto& c : cases) {
        SetUp();
        MyPMPrintSetAsciiCStrValue(settings, kMainCodeKey.c_str(), c.text);
        EXPECT_EQ(stored(), c.stored) << (c.text ? c.text : "(absent)");
        EXPECT_EQ(settings->isLocked(key), c.locked) << (c.text ? c.text : "(absent)");
    }
}

TEST_F(AsciiSetting, WithoutSettingsOrAnAsciiKeyNothingChanges) {
    MyPMPrintSetAsciiCStrValue(nullptr, kMainCodeKey.c_str(), "new");
    MyPMPrintSetAsciiCStrValue(settings, nullptr, "new");
    MyPMPrintSetAsciiCStrValue(settings, "k\xC3\xA9y", "new");
    EXPECT_EQ(stored(), "old");
    EXPECT_EQ(settings->count(), 1u);
}

}  // namespace
