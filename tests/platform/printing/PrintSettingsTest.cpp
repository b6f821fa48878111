/*
 * Checks the plain-function calls on a print-settings store and a print session: the status each
 * returns and what it leaves in the caller's out-parameter. A value goes in with a key and a lock
 * flag and comes back as a borrowed pointer, so pointers and reference counts are compared as well
 * as status codes. Setting null removes a key. Several tests start the out-parameter at a non-null
 * pointer, since only then does a null afterwards show that the call cleared it.
 */
#include "platform/printing/PrintSettings.h"
#include "tests/support/StagedPrintSettings.h"
#include "tests/support/Texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PrintSettings, SetThenGetGivesTheValueAndRecordsTheLock) {
    PMPrintSettings settings;
    auto key = S("k");
    auto value = S("v");
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, key, value, true), noErr);

    Object* read = nullptr;
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("k"), &read), noErr);
    EXPECT_EQ(read, value);
    // One reference is held outside the store and one by it. The get just before adds none, so
    // `read` is borrowed and stays valid only while someone else holds the value.
    EXPECT_EQ(value->retainCount(), 2) << "the store keeps a reference of its own";
    EXPECT_TRUE(settings.isLocked(key));

    // The lock follows the latest set: true locked the key, false now unlocks it. A locked key
    // still takes a new value.
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, key, S("w"), false), noErr);
    EXPECT_FALSE(settings.isLocked(key));
    EXPECT_EQ(value->retainCount(), 1) << "replacing gives the old value up";
}

TEST(PrintSettings, SetWithNullRemovesTheKey) {
    PMPrintSettings settings;
    auto key = S("vellam.print.PrintSettings.bc.mainCode");
    ASSERT_EQ(PMPrintSettingsSetValue(&settings, key, S("41"), false), noErr);
    ASSERT_EQ(settings.count(), 1u);

    EXPECT_EQ(PMPrintSettingsSetValue(&settings, key, nullptr, false), noErr);
    EXPECT_EQ(settings.count(), 0u);
    Object* read = S("placeholder");
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, key, &read), kPMKeyNotFound);
    EXPECT_EQ(read, nullptr);
    // Removing a key that is not there is no error.
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, key, nullptr, false), noErr);
}

TEST(PrintSettings, KeysAreCaseSensitiveAndValuesNeedNotBeText) {
    PMPrintSettings settings;
    auto number = NSNumber::numberWithLongLong(7);
    ASSERT_EQ(PMPrintSettingsSetValue(&settings, S("bc.mainCodecb"), number.get(), false), noErr);
    Object* read = nullptr;
    // This key differs from the stored one only in its last two letters, CB for cb, so a look-up
    // that folded case would find it.
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("bc.mainCodeCB"), &read), kPMKeyNotFound);
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("bc.mainCodecb"), &read), noErr);
    EXPECT_FALSE(isKindOf<NSString>(read));
    EXPECT_EQ(read, number.get());
}

// Keys are listed in UTF-16 unit order whatever order they were set in, once each, without the
// removed ones: U+FF21 sorts after a surrogate pair's units (U+D83D), a prefix before its longer
// keys, and 'B' before 'a'.
TEST(PrintSettings, KeysAreListedInUnitOrder) {
    PMPrintSettings settings;
    // Eight sets, of which one repeats bc.mainCode and one is undone below: 8 - 1 - 1 leaves the
    // six keys expected.
    const std::vector<std::u16string> set = {u"vellam.print.PrintSettings.\uFF21",
                                             u"vellam.print.PrintSettings.bc.mainCode",
                                             u"vellam.print.PrintSettings.",
                                             u"vellam.print.PrintSettings.\U0001F600",
                                             u"vellam.print.PrintSettings.bc.gone",
                                             u"vellam.print.PrintSettings.Bc",
                                             u"vellam.print.PrintSettings.bc.mainCode2",
                                             u"vellam.print.PrintSettings.bc.mainCode"};
    for (const std::u16string& key : set)
        ASSERT_EQ(PMPrintSettingsSetValue(&settings, U(key), S("1"), false), noErr);
    ASSERT_EQ(PMPrintSettingsSetValue(&settings, U(u"vellam.print.PrintSettings.bc.gone"), nullptr,
                                      false),
              noErr);
    // After the shared prefix the next units are 0x42 for B, 0x62 for b, 0xD83D for the first half
    // of the pair, and 0xFF21. Ordering by code point would swap the last two, because U+1F600 is
    // greater than U+FF21.
    const std::vector<std::u16string> expected = {u"vellam.print.PrintSettings.",
                                                  u"vellam.print.PrintSettings.Bc",
                                                  u"vellam.print.PrintSettings.bc.mainCode",
                                                  u"vellam.print.PrintSettings.bc.mainCode2",
                                                  u"vellam.print.PrintSettings.\U0001F600",
                                                  u"vellam.print.PrintSettings.\uFF21"};
    EXPECT_EQ(settings.keys(), expected);
    EXPECT_EQ(settings.count(), expected.size());
}

TEST(PrintSettings, BadArgumentsAndStagedLookUps) {
    StagedPrintSettings settings;
    Object* read = nullptr;
    EXPECT_EQ(PMPrintSettingsGetValue(nullptr, S("k"), &read), kPMInvalidParameter);
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, nullptr, &read), kPMInvalidParameter);
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("k"), nullptr), kPMInvalidParameter);
    EXPECT_EQ(PMPrintSettingsSetValue(nullptr, S("k"), S("v"), false), kPMInvalidParameter);
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, nullptr, S("v"), false), kPMInvalidParameter);

    ASSERT_EQ(PMPrintSettingsSetValue(&settings, S("k"), S("v"), false), noErr);
    // The staged status changes the answer to a look-up, not the stored value: after noErr is
    // staged below, the key reads again without another set.
    settings.failLookups(S("k"), -1);
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("k"), &read), -1);
    EXPECT_EQ(read, nullptr);
    settings.failLookups(S("k"), noErr);
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("k"), &read), noErr);
    EXPECT_NE(read, nullptr);

    // A store may answer a look-up with success and no value; the caller gets none.
    settings.answerWithoutValue(S("k"));
    read = S("stale");
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, S("k"), &read), noErr);
    EXPECT_EQ(read, nullptr);
    // The three are the look-ups answered with -1, with the value and with no value. The bad gets
    // return before they ask the store, and sets do not count.
    EXPECT_EQ(settings.lookUps(), 3) << "bad arguments never reach the store";
}

TEST(PrintSession, CurrentPrinterAndItsIdentifier) {
    auto printer = makeRef<PMPrinter>(Ref<NSString>(S("Office_MFP")));
    auto session = makeRef<PMPrintSession>(printer);
    PMPrinter* current = nullptr;
    EXPECT_EQ(PMSessionGetCurrentPrinter(session.get(), &current), noErr);
    EXPECT_EQ(current, printer.get());
    EXPECT_EQ(PMPrinterGetID(current)->utf8(), "Office_MFP");

    PMPrintSession empty;
    // Having no printer is told apart from a null session, which is a bad parameter. `current`
    // still points to the first session's printer, so the null below shows a reset.
    EXPECT_EQ(PMSessionGetCurrentPrinter(&empty, &current), kPMNoCurrentPrinter);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(PMPrinterGetID(nullptr), nullptr);
    EXPECT_EQ(PMSessionGetCurrentPrinter(nullptr, &current), kPMInvalidParameter);
}

}  // namespace
