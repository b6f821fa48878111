// The scanner: skipping white space and line breaks, scanning up to a stop text, and the end.
#include "platform/foundation/NSScanner.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace {

// Runs the scanner over short texts and checks four results together: the return value, the text
// handed out, the location and whether the end is reached. A scan first skips white space, then
// takes units up to the stop text and stands in front of it, so the next scan starts there. A scan
// that takes nothing fails and changes neither the location nor the caller's string.
TEST(NSScannerTest, ScanUpToString) {
    struct Row {
        const char* what;
        std::u16string text;
        std::u16string stop;
        bool scanned;
        std::u16string taken;  // what `into` holds afterwards
        // Counted in units from the start of the whole text, skipped blanks included: six blanks
        // and the five letters of "Title" give 11.
        std::size_t location;
        // True also when only white space is left, so a text of blanks is at its end while its
        // location is still 0.
        bool atEnd;
    };
    // A marker that no row scans, so a failed scan that cleared or replaced the string would show.
    const std::u16string untouched = u"(untouched)";
    const std::vector<Row> rows = {
        {"up to the colon", u"Title: rest", u":", true, u"Title", 5, false},
        {"blanks and line breaks skipped", u" \t\n\r\u3000\u2028Title:", u":", true, u"Title", 11,
         false},
        {"blanks after the text are kept", u"a b :", u":", true, u"a b ", 4, false},
        {"no colon takes the rest", u"  Title", u":", true, u"Title", 7, true},
        {"several-unit stop", u"key::value", u"::", true, u"key", 3, false},
        // Nothing taken: false, `into` and the location unchanged.
        {"colon first", u":x", u":", false, untouched, 0, false},
        {"colon after blanks", u"  :x", u":", false, untouched, 0, false},
        {"only blanks", u" \n\t", u":", false, untouched, 0, true},
        {"empty text", u"", u":", false, untouched, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<NSScanner> scanner = NSScanner::scannerWithString(NSString::fromUnits(row.text).get());
        ASSERT_TRUE(scanner);
        Ref<NSString> into = NSString::fromUnits(untouched);
        EXPECT_EQ(scanner->scanUpToString(NSString::fromUnits(row.stop).get(), &into), row.scanned);
        ASSERT_TRUE(into);
        EXPECT_EQ(into->units(), row.taken);
        EXPECT_EQ(scanner->scanLocation(), row.location);
        EXPECT_EQ(scanner->isAtEnd(), row.atEnd);
    }
}

TEST(NSScannerTest, ScansContinueFromTheLocation) {
    Ref<NSScanner> scanner = NSScanner::scannerWithString(NSString::fromUnits(u"a:b \n").get());
    auto colon = NSString::fromUnits(u":");
    Ref<NSString> into;
    ASSERT_TRUE(scanner->scanUpToString(colon.get(), &into));
    EXPECT_EQ(into->units(), u"a");
    // The scanner stands on the colon: nothing before it.
    EXPECT_FALSE(scanner->scanUpToString(colon.get(), &into));
    // A failed scan does not mean the end: the colon and what follows it are still ahead.
    EXPECT_FALSE(scanner->isAtEnd());
    // Without `into` the text is still scanned past.
    ASSERT_TRUE(scanner->scanUpToString(NSString::fromUnits(u"b").get(), nullptr));
    // The scan began on the colon at 1, took it as ordinary text and stopped before "b" at 2.
    EXPECT_EQ(scanner->scanLocation(), 2u);
    ASSERT_TRUE(scanner->scanUpToString(colon.get(), &into));
    EXPECT_EQ(into->units(), u"b \n");
    // The blanks after "b" went with the taken text because no second colon stopped the scan.
    EXPECT_TRUE(scanner->isAtEnd());
}

TEST(NSScannerTest, AbsentArguments) {
    EXPECT_FALSE(NSScanner::scannerWithString(nullptr));
    Ref<NSScanner> scanner = NSScanner::scannerWithString(NSString::fromUnits(u"text").get());
    Ref<NSString> into;
    // A null stop text fails; it is not read as a stop that never occurs, which would take the
    // whole rest.
    EXPECT_FALSE(scanner->scanUpToString(nullptr, &into));
    EXPECT_FALSE(into);
    EXPECT_EQ(scanner->scanLocation(), 0u);
}

TEST(NSScannerTest, ScansACopyOfTheText) {
    auto text = makeRef<NSMutableString>(u"before:");
    Ref<NSScanner> scanner = NSScanner::scannerWithString(text.get());
    text->setString(u"after:");
    Ref<NSString> into;
    ASSERT_TRUE(scanner->scanUpToString(NSString::fromUnits(u":").get(), &into));
    EXPECT_EQ(into->units(), u"before");
}

// What the scanner skips is exactly Unicode's White_Space, as ICU has it, unit by unit.
TEST(NSScannerTest, SkipsExactlyTheWhiteSpaceCharacters) {
    // The counter is wider than a UTF-16 unit because a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        auto scanner = NSScanner::scannerWithString(
            NSString::fromUnits(std::u16string(1, static_cast<char16_t>(unit))).get());
        ASSERT_TRUE(scanner);
        // With a text of one unit, being at the end means that this unit was skipped.
        EXPECT_EQ(scanner->isAtEnd(),
                  static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(unit))))
            << std::hex << static_cast<unsigned>(unit);
    }
}

}  // namespace
