// Date formatting: the fixed English form whatever the user's language, and the time zone as TZ
// gives it at each call.
#include "platform/foundation/NSDate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"

namespace {

constexpr double kFixedMoment = 1700000000;  // 2023-11-14 22:13:20 UTC

class NSDateFormatterTest : public ::testing::Test {
protected:
    NSDateFormatterTest() {
        formatter->setLocale("en_US");
        formatter->setDateFormat(u"EEE, dd MMM yyyy HH:mm:ss ZZZ");
    }

    std::string format(double seconds) const {
        Ref<NSString> text =
            formatter->stringFromDate(NSDate::dateWithTimeIntervalSince1970(seconds).get());
        return text ? text->utf8() : "(none)";
    }

    Ref<NSDateFormatter> formatter = makeRef<NSDateFormatter>();
};

TEST_F(NSDateFormatterTest, FollowsTZAtEachCall) {
    struct Row {
        const char* zone;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"UTC", "Tue, 14 Nov 2023 22:13:20 +0000"},
        {"America/New_York", "Tue, 14 Nov 2023 17:13:20 -0500"},
        {"Asia/Kolkata", "Wed, 15 Nov 2023 03:43:20 +0530"},  // a half-hour offset
        {"America/New_York", "Tue, 14 Nov 2023 17:13:20 -0500"},  // back again
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        ScopedEnv tz("TZ", row.zone);
        EXPECT_EQ(format(kFixedMoment), row.text);
    }
}

TEST_F(NSDateFormatterTest, EnglishNamesWhateverTheUserLanguage) {
    const ::testing::Matcher<std::string> form = ::testing::MatchesRegex(
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
        "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}");
    struct Row {
        const char* lang;
        const char* lcAll;
    };
    const std::vector<Row> rows = {{"ja_JP.UTF-8", nullptr}, {nullptr, "de_DE.UTF-8"}};
    for (const Row& row : rows) {
        ScopedEnv lang("LANG", row.lang);
        ScopedEnv lcAll("LC_ALL", row.lcAll);
        ScopedEnv tz("TZ", "Europe/Berlin");
        Ref<NSString> now = formatter->stringFromDate(NSDate::date().get());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->length(), 31u);
        EXPECT_THAT(now->utf8(), form);
        // 2023-05-03 is a Wednesday in May: names that differ in German and Japanese.
        EXPECT_EQ(format(1683115200), "Wed, 03 May 2023 14:00:00 +0200");
    }
}

TEST_F(NSDateFormatterTest, NamedZoneAndBadInput) {
    ScopedEnv tz("TZ", "America/New_York");
    formatter->setTimeZone("Asia/Kolkata");
    EXPECT_EQ(format(kFixedMoment), "Wed, 15 Nov 2023 03:43:20 +0530");
    formatter->setTimeZone("Nowhere/Bogus");
    EXPECT_EQ(format(kFixedMoment), "(none)");
    formatter->setTimeZone("");
    EXPECT_EQ(format(kFixedMoment), "Tue, 14 Nov 2023 17:13:20 -0500");
    EXPECT_FALSE(formatter->stringFromDate(nullptr));
}

}  // namespace
