// Date formatting: the fixed English form whatever the user's language, and the time zone as TZ
// gives it at each call.
#include "platform/foundation/NSDate.h"

#include <time.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
        {"Asia/Kolkata", "Wed, 15 Nov 2023 03:43:20 +0530"},      // a half-hour offset
        {"America/New_York", "Tue, 14 Nov 2023 17:13:20 -0500"},  // back again
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        ScopedEnv tz("TZ", row.zone);
        EXPECT_EQ(format(kFixedMoment), row.text);
    }
}

// The same moment as the C library writes it for TZ as it is now: the wall clock of localtime_r
// and strftime's %z (the test never sets a locale, so the names are the C locale's English ones).
std::string cLibraryText(double seconds) {
    tzset();
    const time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&moment, &local)) return "(localtime_r failed)";
    char text[64];
    return std::string(text, strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local));
}

TEST_F(NSDateFormatterTest, MachineZoneIsTheCLibrarysForEveryFormOfTZ) {
    const std::vector<std::optional<std::string>> zones = {
        std::nullopt,  // unset: the machine's own zone file
        "",            // empty: UTC
        "UTC",
        "Europe/Berlin",
        ":Asia/Tokyo",                   // a zone file, with the leading colon
        "America/St_Johns",              // -0330 / -0230
        "CET-1CEST",                     // a POSIX rule with daylight time, default dates
        "CET-1CEST,M3.5.0,M10.5.0/3",    // and with its dates
        "AEST-10AEDT,M10.1.0,M4.1.0/3",  // southern hemisphere: daylight time in January
        "EST5",                          // no daylight time
        "IST-5:30",                      // half an hour
        "NPT-5:45",                      // three quarters
        "<+0330>-3:30",                  // a quoted abbreviation
        "<-01>1",
        "XYZ-1:30:15",    // seconds, which %z leaves out
        "Nowhere/Bogus",  // unknown to the C library: UTC
    };
    const double moments[] = {
        kFixedMoment,  // November
        1688000000,    // 2023-06-29 00:53:20 UTC
        1704067199,    // 2023-12-31 23:59:59 UTC: a different date east of UTC
    };
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.value_or("(unset)"));
        ScopedEnvironment environment;
        environment.set("TZ", zone);
        for (double moment : moments) {
            EXPECT_EQ(format(moment), cLibraryText(moment)) << static_cast<long>(moment);
            EXPECT_EQ(format(moment + 0.75), cLibraryText(moment)) << "a fraction of a second";
        }
    }
    // Checked by hand, apart from the C library.
    struct Row {
        const char* zone;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Tue, 14 Nov 2023 23:13:20 +0100"},
        {"<+0330>-3:30", "Wed, 15 Nov 2023 01:43:20 +0330"},
        {"XYZ-1:30:15", "Tue, 14 Nov 2023 23:43:35 +0130"},
        {"XYZ+1:30:15", "Tue, 14 Nov 2023 20:43:05 -0130"},
    };
    for (const Row& row : rows) {
        ScopedEnv tz("TZ", row.zone);
        EXPECT_EQ(format(kFixedMoment), row.text) << row.zone;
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

// English patterns of numbers and names are written without ICU: the same text as ICU's formatter
// gives, for every field written so, each locale written so, zones with whole, half-hour and
// three-quarter offsets, daylight time, a zone file's offset with seconds (1900), and dates far
// apart; a date before 1583, fields and locales that are left to ICU give ICU's text as well.
TEST_F(NSDateFormatterTest, PatternsWrittenDirectlyGiveICUsText) {
    const std::vector<std::u16string> patterns = {
        u"EEE, dd MMM yyyy HH:mm:ss ZZZ",
        u"EEEE d MMMM y H:m:s Z",
        u"E EE M MM ZZ 'at' HH'h' ''quoted'' 'it''s' ''",
        u"yyyy-MM-dd'T'HH:mm:ssZ",
        u"dd/MM/yyyy \u2014 HH.mm 'caf\u00e9'",
        // A text longer than the formatter writes in place.
        u"EEEE, dd MMMM yyyy 'at' HH:mm:ss ZZZ; EEEE, dd MMMM yyyy 'once more at' HH:mm:ss ZZZ; "
        u"EEEE, dd MMMM yyyy 'and for the third time at' HH:mm:ss ZZZ",
        u"",
        u"yy-MM-dd hh:mm a zzzz",  // fields left to ICU
        u"EEEEE MMMMM",
        u"'unclosed",
    };
    const std::vector<const char*> locales = {"en_US", "en_US_POSIX", "en", "de_DE"};
    const std::vector<const char*> zones = {
        "UTC",           "Asia/Tokyo",     "America/St_Johns", "America/Los_Angeles",
        "Europe/London", "Asia/Kathmandu", "Pacific/Chatham",  "Australia/Lord_Howe",
        "XYZ-1:30:15",
    };
    const double moments[] = {
        kFixedMoment,    // November
        1688000000.25,   // June: daylight time in the north
        951782400,       // 2000-02-29
        0,               // 1970
        -1.5,            // just before 1970
        -2208988800,     // 1900: local mean time in many zone files
        4102444800,      // 2100
        253402300799,    // 9999-12-31 23:59:59 UTC
        1e11,            // the year 5138
        -12219292801.0,  // 1582-10-14 23:59:59 UTC, in ICU's Julian calendar
    };
    auto through = [](const char* locale, const std::u16string& pattern, bool icu) {
        auto made = makeRef<NSDateFormatter>();
        made->setLocale(locale);
        made->setDateFormat(pattern);
        made->setAlwaysThroughICU(icu);
        return made;
    };
    for (const char* zone : zones) {
        ScopedEnv tz("TZ", zone);
        for (const char* locale : locales) {
            for (const std::u16string& pattern : patterns) {
                const Ref<NSDateFormatter> direct = through(locale, pattern, false);
                const Ref<NSDateFormatter> icu = through(locale, pattern, true);
                for (double moment : moments) {
                    const Ref<NSDate> date = NSDate::dateWithTimeIntervalSince1970(moment);
                    const Ref<NSString> expected = icu->stringFromDate(date.get());
                    const Ref<NSString> text = direct->stringFromDate(date.get());
                    ASSERT_TRUE(expected) << zone << " " << locale << " " << moment;
                    ASSERT_TRUE(text);
                    EXPECT_EQ(text->utf8(), expected->utf8())
                        << zone << " " << locale << " " << NSString::fromUnits(pattern)->utf8()
                        << " " << static_cast<long long>(moment);
                    // The same units into a buffer, which takes a text of its size and no more.
                    char16_t units[256];
                    const std::size_t length = text->length();
                    ASSERT_LT(length, std::size(units));
                    std::optional<std::size_t> written =
                        direct->unitsFromTimeInterval(moment, units, length);
                    ASSERT_EQ(written, length) << NSString::fromUnits(pattern)->utf8();
                    EXPECT_EQ(std::u16string(units, length), text->units());
                    if (length > 0) {
                        EXPECT_FALSE(direct->unitsFromTimeInterval(moment, units, length - 1));
                    }
                }
            }
        }
    }
    // Checked by hand, apart from ICU.
    ScopedEnv tz("TZ", "America/St_Johns");
    formatter->setDateFormat(u"EEEE d MMMM y H:m:s Z 'it''s'");
    EXPECT_EQ(format(1688000000), "Wednesday 28 June 2023 22:23:20 -0230 it's");
    EXPECT_EQ(format(kFixedMoment), "Tuesday 14 November 2023 18:43:20 -0330 it's");
}

TEST_F(NSDateFormatterTest, NamedZoneAndBadInput) {
    ScopedEnv tz("TZ", "America/New_York");
    formatter->setTimeZone("Asia/Kolkata");
    EXPECT_EQ(format(kFixedMoment), "Wed, 15 Nov 2023 03:43:20 +0530");
    formatter->setTimeZone("Nowhere/Bogus");
    EXPECT_EQ(format(kFixedMoment), "(none)");
    formatter->setTimeZone("");
    EXPECT_EQ(format(kFixedMoment), "Tue, 14 Nov 2023 17:13:20 -0500");
    EXPECT_EQ(format(1e19), "(none)") << "beyond what the C library can place";
    EXPECT_FALSE(formatter->stringFromDate(nullptr));
}

}  // namespace
