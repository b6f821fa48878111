// What a store allocates. The program counts every allocation (operator new and malloc) while a
// flag is up; a store into print settings that already hold a valid spool time may allocate only
// the text values it hands to the print settings.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "billingcode/billingcode.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/TextEncoding.h"
#include "settings/RecordValues.h"
#include "tests/support/PanelHost.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

#if defined(__SANITIZE_ADDRESS__)
#define BC_COUNTS_ALLOCATIONS 0
#else
#define BC_COUNTS_ALLOCATIONS 1
#endif

#if BC_COUNTS_ALLOCATIONS
#include "tests/support/CountingAllocator.h"
#endif

namespace {

TEST(StoreAllocations, OnlyTheValuesItSets) {
#if !BC_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are not counted under the address sanitizer";
#else
    ScopedEnv encoding("PDE_SYSTEM_ENCODING", "UTF-8");
    PanelHost host;
    ASSERT_NE(host.showView(), nullptr);
    host.f().mainCodeCB->performClick();
    host.f().mainCodeText->setStringValue(S("\u8ACB\u6C42-0123456789"));
    host.f().subCodeCB->performClick();
    host.f().subCodeText->setStringValue(S("SUB-42"));
    host.panel().writeNonPPDSettingsToPrintSettings();  // makes the spool time, warms up

    const long store = allocationsOf([&] { host.panel().writeNonPPDSettingsToPrintSettings(); });

    // The same values, made and set by hand into the same print settings.
    const RecordKeyStrings& keys = recordKeyStrings();
    std::vector<std::pair<const NSString*, std::string>> values;
    for (const NSString* key : {keys.mainCodeSwitch, keys.mainCode, keys.mainCode2,
                                keys.subCodeSwitch, keys.subCode, keys.subCode2, keys.holdButton})
        values.emplace_back(key, host.value(key));
    const long byHand = allocationsOf([&] {
        for (const auto& [key, text] : values) {
            Ref<NSString> value = CFStringCreateWithCString(text.c_str(), kCFStringEncodingASCII);
            PMPrintSettingsSetValue(host.settings(), key, value.get(), false);
        }
    });
    std::printf("a store allocates %ld times; making and setting its 7 values allocates %ld\n",
                store, byHand);
    EXPECT_GT(byHand, 0) << "the count sees allocations";
    EXPECT_EQ(store, byHand);
#endif
}

// A spool time, once the formatter is made, allocates only what the C library allocates
// for the local time (tzset may copy TZ's text): no date object, the text written in place.
TEST(StoreAllocations, ASpoolTimeOnlyWhatTheCLibraryAllocates) {
#if !BC_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are not counted under the address sanitizer";
#else
    char text[64];
    GetSpoolTime(text);  // makes the formatter
    const long spoolTime = allocationsOf([&] { GetSpoolTime(text); });
    const long localTime = allocationsOf([] {
        const time_t now = time(nullptr);
        tzset();
        struct tm local {};
        (void)localtime_r(&now, &local);
    });
    EXPECT_EQ(std::strlen(text), 31u) << text;
    EXPECT_EQ(spoolTime, localTime);
    EXPECT_GT(allocationsOf([] { (void)NSDate::date(); }), 0) << "the count sees allocations";
#endif
}

}  // namespace
