// What a job prints and costs (queue/Impressions.h), counted by hand, and the text of an amount
// (journal/Money.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "journal/Money.h"
#include "queue/Impressions.h"
#include "queue/JobOptions.h"

namespace {

using queue::PrintCounts;
using queue::PrintLayout;

TEST(Impressions, TheLayoutIsWhatTheOptionsAskFor) {
    struct Case {
        const char* options;
        PrintLayout layout;
    };
    const Case cases[] = {
        {"sides=two-sided-long-edge number-up=2 print-color-mode=color media=iso_a4_210x297mm",
         {"two-sided-long-edge", 2, "color", "iso_a4_210x297mm"}},
        {"", {"", 1, "", ""}},
        // CUPS's older colour option where print-color-mode is not given, never over it
        {"ColorModel=RGB", {"", 1, "RGB", ""}},
        {"ColorModel=Gray print-color-mode=color", {"", 1, "color", ""}},
        // a number-up that is no count of pages lays out one
        {"number-up=0", {"", 1, "", ""}},
        {"number-up=2x", {"", 1, "", ""}},
        {"number-up=-4", {"", 1, "", ""}},
        {"Number-Up=4 SIDES=one-sided", {"one-sided", 4, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const PrintLayout layout = queue::layoutOf(queue::JobOptions(c.options));
        EXPECT_EQ(layout.sides, c.layout.sides);
        EXPECT_EQ(layout.numberUp, c.layout.numberUp);
        EXPECT_EQ(layout.colorMode, c.layout.colorMode);
        EXPECT_EQ(layout.media, c.layout.media);
    }
    EXPECT_TRUE(queue::numberUpApplied("application/pdf"));
    EXPECT_TRUE(queue::numberUpApplied("image/pwg-raster"));
    EXPECT_FALSE(queue::numberUpApplied("printer/Office"));  // a raw queue's own data
    EXPECT_FALSE(queue::numberUpApplied(""));
}

TEST(Impressions, CountsAreThoseOfTheHandCount) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> pages;
        PrintLayout layout;
        std::int64_t copies;
        bool numberUpDone;
        std::optional<PrintCounts> counts;
    };
    const Case cases[] = {
        // per copy ceil(5 / 2) = 3 impressions on ceil(3 / 2) = 2 sheets, three copies
        {"5-page PDF, two-sided, 2-up, colour, 3 copies",
         5,
         {"two-sided-long-edge", 2, "color", ""},
         3,
         false,
         PrintCounts{9, 6, 9}},
        // the same job as CUPS's filters hand it on: its 3 pages laid out 2-up already
        {"the same, laid out by the filters",
         3,
         {"two-sided-long-edge", 2, "color", ""},
         3,
         true,
         PrintCounts{9, 6, 9}},
        {"one-sided, monochrome",
         5,
         {"one-sided", 1, "monochrome", ""},
         2,
         false,
         PrintCounts{10, 10, 0}},
        {"sides and colour not given", 7, {"", 1, "", ""}, 1, false, PrintCounts{7, 7, 0}},
        {"two-sided short edge, odd pages",
         3,
         {"two-sided-short-edge", 1, "", ""},
         1,
         false,
         PrintCounts{3, 2, 0}},
        {"4-up asked of the printer", 9, {"one-sided", 4, "", ""}, 1, false, PrintCounts{3, 3, 0}},
        // "auto" prints as the printer's default, which is not known: not counted as colour
        {"auto colour", 2, {"", 1, "auto", ""}, 1, false, PrintCounts{2, 2, 0}},
        {"ColorModel RGB", 2, {"", 1, "RGB", ""}, 1, false, PrintCounts{2, 2, 2}},
        {"ColorModel Gray", 2, {"", 1, "Gray", ""}, 1, false, PrintCounts{2, 2, 0}},
        // a raster of every copy, each padded to an even count for two sides (queue/Copies.h)
        {"raster of three two-sided copies",
         12,
         {"two-sided-long-edge", 2, "color", ""},
         1,
         true,
         PrintCounts{12, 6, 12}},
        {"no pages", 0, {"two-sided-long-edge", 2, "color", ""}, 3, false, PrintCounts{0, 0, 0}},
        {"pages unknown", std::nullopt, {"", 1, "color", ""}, 1, false, std::nullopt},
        {"too many to count", INT64_MAX, {"", 1, "", ""}, 2, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<PrintCounts> counts =
            queue::printCounts(c.pages, c.layout, c.copies, c.numberUpDone);
        ASSERT_EQ(counts.has_value(), c.counts.has_value());
        if (!counts) continue;
        EXPECT_EQ(counts->impressions, c.counts->impressions);
        EXPECT_EQ(counts->sheets, c.counts->sheets);
        EXPECT_EQ(counts->colourImpressions, c.counts->colourImpressions);
    }
}

TEST(Impressions, TheAmountIsThePricesSumRoundedOnceToTheMinorUnit) {
    // Prices in ten-thousandths of the currency: 0.05 is 500.
    const queue::Prices office{500, 100, 1000, 2500};
    struct Case {
        const char* what;
        PrintCounts counts;
        queue::Prices prices;
        int decimals;
        std::optional<std::int64_t> amount;  // minor units
    };
    const Case cases[] = {
        // 0.25 + 9 x 0.05 + 6 x 0.01 + 9 x 0.10 (colour, over the impression's price) = 1.66
        {"the 5-page job of three copies", {9, 6, 9}, office, 2, 166},
        {"the same in monochrome", {9, 6, 0}, office, 2, 76},
        {"the job's price alone, nothing printed", {0, 0, 0}, office, 2, 25},
        // half a cent a sheet: a half rounds up, once, on the sum
        {"3 sheets at 0.005", {3, 3, 0}, {std::nullopt, 50, std::nullopt, std::nullopt}, 2, 2},
        {"1 sheet at 0.005", {1, 1, 0}, {std::nullopt, 50, std::nullopt, std::nullopt}, 2, 1},
        {"1 sheet at 0.0049", {1, 1, 0}, {std::nullopt, 49, std::nullopt, std::nullopt}, 2, 0},
        // currencies of other minor units: yen have none, dinars three decimals
        {"JPY 5 an impression",
         {3, 3, 0},
         {50000, std::nullopt, std::nullopt, std::nullopt},
         0,
         15},
        {"JPY 0.5 an impression",
         {3, 3, 0},
         {5000, std::nullopt, std::nullopt, std::nullopt},
         0,
         2},
        {"KWD 0.0125 an impression",
         {2, 2, 0},
         {125, std::nullopt, std::nullopt, std::nullopt},
         3,
         25},
        {"no price set", {9, 6, 9}, {}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<std::optional<std::int64_t>> amount =
            queue::amountOf(c.counts, c.prices, c.decimals);
        ASSERT_TRUE(amount) << amount.reason();
        EXPECT_EQ(*amount, c.amount);
    }
    const Result<std::optional<std::int64_t>> tooLarge =
        queue::amountOf({INT64_MAX / 2, 0, 0}, office, 2);
    ASSERT_FALSE(tooLarge);
    EXPECT_NE(tooLarge.reason().find("too large"), std::string::npos) << tooLarge.reason();
}

TEST(Money, MinorUnitsAsTextByTheCurrencysDecimals) {
    struct Case {
        std::int64_t minorUnits;
        const char* currency;
        const char* text;
    };
    const Case cases[] = {
        {1234, "EUR", "12.34"},
        {5, "EUR", "0.05"},
        {-5, "EUR", "-0.05"},
        {0, "EUR", "0.00"},
        {166, "XYZ", "1.66"},  // a code this does not list has two decimals
        {1234, "JPY", "1234"},
        {1234, "KWD", "1.234"},
        {12345, "CLF", "1.2345"},
        {INT64_MIN, "EUR", "-92233720368547758.08"},
        {INT64_MAX, "USD", "92233720368547758.07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(journal::formatAmount(c.minorUnits, c.currency), c.text) << c.minorUnits;
    EXPECT_TRUE(journal::isCurrencyCode("EUR"));
    for (const char* bad : {"eur", "EU", "EURO", "E1R", ""})
        EXPECT_FALSE(journal::isCurrencyCode(bad)) << bad;
}

}  // namespace
