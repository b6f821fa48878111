/*
 * Checks that each record key reads the same as a C string, a string object and a UTF-16 view, and
 * that a check box state becomes the right switch text.
 */
#include "settings/BillingCodeRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <std::size_t N>
void expectBothFormsAgree(const RecordKey<N>& key) {
    const std::string ascii = key.c_str();
    // N counts the terminating zero, so a four-character key has N = 5. A zero inside the key
    // would cut the string short and fail here.
    EXPECT_EQ(ascii.size(), N - 1) << ascii;
    // Searching backwards from position 0 can match only at the start.
    EXPECT_EQ(ascii.rfind(kRecordKeyPrefix, 0), 0u) << ascii;
    EXPECT_EQ(std::string(key.string()->utf8()), ascii);
    EXPECT_EQ(key.view(), utf16FromUTF8(ascii)) << ascii;
}

TEST(BillingCodeRecord, KeysHaveTheSameTextInBothFormsUnderThePrefix) {
    expectBothFormsAgree(kSpoolTimeKey);
    expectBothFormsAgree(kMainCodeSwitchKey);
    expectBothFormsAgree(kMainCodeKey);
    expectBothFormsAgree(kMainCode2Key);
    expectBothFormsAgree(kSubCodeSwitchKey);
    expectBothFormsAgree(kSubCodeKey);
    expectBothFormsAgree(kSubCode2Key);
    expectBothFormsAgree(kHoldButtonKey);
}

TEST(BillingCodeRecord, SwitchIsOnOnlyForStateOne) {
    struct Case {
        long state;
        const char* text;
    };
    const std::vector<Case> cases = {
        {1, "1"},
        {0, "0"},
        {-1, "0"},  // the mixed state of a check box is not on
        {2, "0"},   // nor is any other non-zero state
    };
    for (const auto& c : cases) EXPECT_STREQ(switchText(c.state), c.text) << c.state;
}

}  // namespace
