// Encodings: both numberings, text to bytes and back, integer values and the system encoding.
#include "platform/foundation/TextEncoding.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>

#include "tests/support/ScopedEnv.h"

namespace {

// Both number conversions accept this value: 0x80000A01 at the object level and 0x0A01 below it
// turn into each other. Turning text into bytes or bytes into text with it fails, so the tests use
// it to tell a well-formed number from one that can really convert. In decimal it is 2561, which
// comes back as a setting further down.
constexpr CFStringEncoding kNoConverter = 0x0A01;  // a number without an encoding here

// `used` must lie between 0 and the size of `bytes`, because it is added straight to the begin
// iterator. Building the string from a range keeps zero bytes and lets the result be compared with
// a literal.
std::string bytesOf(const std::vector<std::uint8_t>& bytes, CFIndex used) {
    return std::string(bytes.begin(), bytes.begin() + used);
}

// The bytes of all of `text` in `encoding` (no loss byte, room for 32), and in `*units` how many
// of its units converted before the conversion stopped.
std::string bytesIn(const std::u16string& text, CFStringEncoding encoding, CFIndex* units) {
    // The reference is held in a local so that the pointer handed to the conversion stays valid
    // for the whole call.
    Ref<NSString> string = NSString::fromUnits(text);
    // 32 bytes is ample for the rows that use this helper, whose longest result is five bytes, so
    // a short count of units means a character could not be converted and not that room ran out.
    std::vector<std::uint8_t> buffer(32);
    CFIndex used = -1;
    *units = CFStringGetBytes(string.get(), CFRangeMake(0, CFStringGetLength(string.get())),
                              encoding, 0, false, buffer.data(),
                              static_cast<CFIndex>(buffer.size()), &used);
    return bytesOf(buffer, used);
}

// Each row is checked in both directions, so two object-level numbers cannot share a low-level one
// in this table. The second direction also pins which form is preferred: 0x0600 must give the
// named number 1, not 0x80000600.
TEST(EncodingNumbersTest, NamedNumbersConvertBothWays) {
    struct Row {
        NSStringEncoding object;
        CFStringEncoding low;
    };
    // For the rows at or above 0x80000000 the low-level number is what remains after subtracting
    // that base: 0x80000019 leaves 0x19, which is 25. The small object-level numbers follow no
    // such arithmetic and need a table; low-level 0 is among them, paired with 30 and not with
    // 0x80000000.
    const std::vector<Row> rows = {
        {30, 0},  // Mac OS Roman
        {0x80000001, 1},
        {0x80000002, 2},
        {0x80000003, 3},
        {0x80000019, 25},
        {1, 0x0600},
        {4, 0x08000100},
        {5, 0x0201},
        {8, 0x0421},
        {12, 0x0500},
        {3, 0x0920},
        // Unnamed: 0x80000000 plus the low-level number.
        {0x80000A01, 0x0A01},
    };
    for (const Row& row : rows) {
        // The trace prints the low-level number in decimal, so a failure in the 0x0600 row shows
        // as 1536.
        SCOPED_TRACE(row.low);
        EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(row.object), row.low);
        EXPECT_EQ(CFStringConvertEncodingToNSStringEncoding(row.low), row.object);
    }
}

// The object-level number is wider than the low-level one, so the range has to be checked before
// the value is narrowed. These cases sit on the edges of that range.
TEST(EncodingNumbersTest, NumbersWithoutAnEncoding) {
    // An object-level number below 0x80000000 that is not named has no low-level number.
    EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(2), kCFStringEncodingInvalidId);
    // Taking off the base leaves 0xFFFFFFFF, which is the invalid number itself. The `ull`
    // suffixes keep the sum in 64 bits; in 32 bits it would wrap to 0x7FFFFFFF and test a
    // different case.
    EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(0x80000000ull + 0xFFFFFFFFull),
              kCFStringEncodingInvalidId);
    // One step further, the remainder is 0x100000000. Cut to 32 bits it would become 0, the valid
    // number of Mac OS Roman, so an unchecked narrowing would show up here.
    EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(0x180000000ull),
              kCFStringEncodingInvalidId);
    // The unnamed form of a named low-level number still reaches it.
    EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(0x80000600), kCFStringEncodingASCII);
    // The two numberings say "none" differently: the object level uses 0, while a low-level 0 is a
    // real encoding and the invalid number is all ones.
    EXPECT_EQ(CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingInvalidId), 0u);
}

TEST(CFStringGetBytesTest, StopsBeforeWhatCannotBeRepresentedOrDoesNotFit) {
    // `lossByte` 0 means stop at the first character that cannot be written, and another value is
    // written in its place. `units` counts UTF-16 units consumed and `bytes` holds what was
    // produced, so the two differ wherever a character takes more than one unit or byte.
    struct Row {
        const char* what;
        std::u16string text;
        CFStringEncoding encoding;
        std::uint8_t lossByte;
        CFIndex room;
        CFIndex units;
        std::string bytes;
    };
    // The surrogate pair shows how room is counted: "a" takes one byte and the pair four, so room
    // for 5 consumes 3 units, while room for 4 consumes only 1 and leaves the last three bytes
    // unused. The lone surrogate texts are split into two literals because a hex escape takes
    // every hex digit after it, and a following "b" would become part of the number.
    const std::vector<Row> rows = {
        {"unrepresentable stops", u"ab\u00E9c", kCFStringEncodingASCII, 0, 16, 2, "ab"},
        {"loss byte stands in", u"ab\u00E9c", kCFStringEncodingASCII, '?', 16, 4, "ab?c"},
        {"latin-1 has no euro", u"x\u20AC", kCFStringEncodingISOLatin1, 0, 16, 1, "x"},
        {"cp1252 has the euro", u"x\u20AC", kCFStringEncodingWindowsLatin1, 0, 16, 2, "x\x80"},
        {"mac roman", u"\u00E9", kCFStringEncodingMacRoman, 0, 16, 1, "\x8E"},
        {"shift_jis", u"\u65E5\u672C", kCFStringEncodingDOSJapanese, 0, 16, 2, "\x93\xFA\x96\x7B"},
        {"euc-jp", u"\u65E5", kCFStringEncodingEUC_JP, 0, 16, 1, "\xC6\xFC"},
        // Two-byte character with one byte of room left.
        {"utf-8 char does not fit", u"a\u00E9", kCFStringEncodingUTF8, 0, 2, 1, "a"},
        {"double-byte does not fit", u"\u65E5\u672C", kCFStringEncodingDOSJapanese, 0, 3, 1,
         "\x93\xFA"},
        // A surrogate pair is one character: both units or neither.
        {"pair fits exactly", u"a\U0001F600", kCFStringEncodingUTF8, 0, 5, 3, "a\xF0\x9F\x98\x80"},
        {"pair one byte short", u"a\U0001F600", kCFStringEncodingUTF8, 0, 4, 1, "a"},
        {"lone surrogate stops",
         u"a\xD800"
         u"b",
         kCFStringEncodingUTF8, 0, 16, 1, "a"},
        {"lone surrogate lost",
         u"a\xDC00"
         u"b",
         kCFStringEncodingUTF8, '?', 16, 3, "a?b"},
        {"no converter", u"abc", kNoConverter, '?', 16, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<NSString> text = NSString::fromUnits(row.text);
        // A marker after the room shows that nothing is written past it.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(row.room) + 1, 0xEE);
        CFIndex used = -1;
        // The loss byte applies to characters the encoding lacks, not to a missing converter: the
        // last row passes '?' and still expects no units and no bytes.
        CFIndex units = CFStringGetBytes(text.get(), CFRangeMake(0, CFStringGetLength(text.get())),
                                         row.encoding, row.lossByte, false, buffer.data(), row.room,
                                         &used);
        EXPECT_EQ(units, row.units);
        EXPECT_EQ(bytesOf(buffer, used), row.bytes);
        // The marker sits at index `room`, the first byte the call may not touch, which is why the
        // buffer is one byte larger than the room passed.
        EXPECT_EQ(buffer[static_cast<std::size_t>(row.room)], 0xEE);
    }
}

// A null buffer with room 0 asks for the size only. This differs from a real buffer with room 0,
// which converts nothing, as the "no room" row of the next test shows.
TEST(CFStringGetBytesTest, MeasuresWithoutABuffer) {
    // Four characters but five units, since the third is a surrogate pair; the ranges below
    // therefore use 5.
    Ref<NSString> text = NSString::fromUnits(u"a\u00E9\U0001F600\u00E9");
    CFIndex used = 0;
    EXPECT_EQ(CFStringGetBytes(text.get(), CFRangeMake(0, 5), kCFStringEncodingUTF8, 0, false,
                               nullptr, 0, &used),
              5);
    // One byte for "a", two for each é and four for the pair make 9 bytes in UTF-8.
    EXPECT_EQ(used, 1 + 2 + 4 + 2);
    // Measuring still stops before an unrepresentable character.
    EXPECT_EQ(CFStringGetBytes(text.get(), CFRangeMake(0, 5), kCFStringEncodingASCII, 0, false,
                               nullptr, 0, &used),
              1);
    EXPECT_EQ(used, 1);
}

// A length that runs past the end is shortened, but a negative start or length is refused outright
// and not clipped to zero.
TEST(CFStringGetBytesTest, RangeIsClippedAndBadArgumentsGiveNothing) {
    Ref<NSString> text = NSString::fromUnits(u"abcdef");
    std::uint8_t buffer[16] = {};
    CFIndex used = -1;
    // The text has 6 units, so a start of 4 with length 100 is cut to the last 2 units.
    EXPECT_EQ(CFStringGetBytes(text.get(), CFRangeMake(4, 100), kCFStringEncodingASCII, 0, false,
                               buffer, sizeof buffer, &used),
              2);
    // The conversion adds no terminator, so the string is built with an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ef");

    // The row borrows its text as a plain pointer; `text` above owns the string and outlives the
    // table.
    struct Row {
        const char* what;
        const NSString* text;
        CFRange range;
        CFIndex room;
    };
    // A start of 6 equals the length of the text, so it is the first position with nothing left to
    // convert. Each row has a loss byte and plain ASCII text, which rules out an unrepresentable
    // character as the reason for a zero result.
    const std::vector<Row> rows = {
        {"absent text", nullptr, CFRangeMake(0, 3), 16},
        {"start past the end", text.get(), CFRangeMake(6, 1), 16},
        {"negative start", text.get(), CFRangeMake(-1, 3), 16},
        {"negative length", text.get(), CFRangeMake(0, -1), 16},
        {"no room", text.get(), CFRangeMake(0, 3), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Resetting to -1 before each call makes the later check for 0 meaningful: it passes only
        // if the call writes the count even when it refuses its arguments.
        used = -1;
        EXPECT_EQ(CFStringGetBytes(row.text, row.range, kCFStringEncodingASCII, '?', false, buffer,
                                   row.room, &used),
                  0);
        EXPECT_EQ(used, 0);
    }
}

// Unlike the byte conversion, this call is all or nothing: it either delivers the whole text with
// its terminator or returns false. When a usable buffer was given, the failures checked here leave
// an empty string in it and no partial text.
TEST(CFStringGetCStringTest, WholeTextAndTerminatorOrEmpty) {
    Ref<NSString> text = NSString::fromUnits(u"abc");
    char buffer[8];
    // Room for 4 is the exact fit: three characters and the terminator.
    EXPECT_TRUE(CFStringGetCString(text.get(), buffer, 4, kCFStringEncodingASCII));
    EXPECT_STREQ(buffer, "abc");

    // No room for the terminator.
    std::memset(buffer, 'x', sizeof buffer);
    // Three bytes would hold the letters but not the terminator, so the call fails and stores an
    // empty string.
    EXPECT_FALSE(CFStringGetCString(text.get(), buffer, 3, kCFStringEncodingASCII));
    EXPECT_STREQ(buffer, "");
    // Index 3 lies just past the room that was passed although it is inside the array, so it must
    // keep its fill.
    EXPECT_EQ(buffer[3], 'x');

    // Filling again is needed because the buffer already holds an empty string from the last call,
    // which would satisfy the check below by itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(CFStringGetCString(NSString::fromUnits(u"a\u00E9").get(), buffer, sizeof buffer,
                                    kCFStringEncodingASCII));
    // The "a" before the é could be converted, yet it must not be left behind as if it were the
    // result.
    EXPECT_STREQ(buffer, "");

    EXPECT_TRUE(CFStringGetCString(NSString::fromUnits(u"a\u00E9").get(), buffer, sizeof buffer,
                                   kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "a\xC3\xA9");

    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingASCII));
    // Empty text has nothing to convert but still fails here, so the encoding is checked whatever
    // the length of the text.
    EXPECT_FALSE(
        CFStringGetCString(NSString::fromUnits(u"").get(), buffer, sizeof buffer, kNoConverter));
    EXPECT_FALSE(CFStringGetCString(text.get(), nullptr, 8, kCFStringEncodingASCII));
    EXPECT_FALSE(CFStringGetCString(text.get(), buffer, 0, kCFStringEncodingASCII));
}

// Decoding is strict: one bad sequence anywhere rejects the whole input, and neither a valid
// prefix nor a replacement character comes back.
TEST(CFStringCreateWithBytesTest, ValidBytesGiveTextAndInvalidBytesNone) {
    // `std::nullopt` expects a null reference, while an empty string expects a real, empty text
    // object. The last row of the table depends on that difference.
    struct Row {
        const char* what;
        std::string bytes;
        CFStringEncoding encoding;
        std::optional<std::u16string> text;
    };
    // The UTF-8 rows cover different kinds of error: 0xFF occurs in no sequence, C3 alone lacks
    // its second byte, C0 80 spells U+0000 in two bytes where one is enough, and ED A0 80 spells
    // the surrogate U+D800. The character U+65E5 appears as 93 FA in one Japanese encoding and as
    // C6 FC in the other, so mixing the two up would be noticed.
    const std::vector<Row> rows = {
        {"ascii", "abc", kCFStringEncodingASCII, u"abc"},
        {"ascii rejects high bytes", "ab\x80", kCFStringEncodingASCII, std::nullopt},
        {"utf-8", "a\xC3\xA9\xF0\x9F\x98\x80", kCFStringEncodingUTF8, u"a\u00E9\U0001F600"},
        {"utf-8 0xFF", "a\xFF", kCFStringEncodingUTF8, std::nullopt},
        {"utf-8 cut short", "a\xC3", kCFStringEncodingUTF8, std::nullopt},
        {"utf-8 overlong", "\xC0\x80", kCFStringEncodingUTF8, std::nullopt},
        {"utf-8 encoded surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, std::nullopt},
        {"latin-1", "\xE9", kCFStringEncodingISOLatin1, u"\u00E9"},
        {"mac roman", "\x8E", kCFStringEncodingMacRoman, u"\u00E9"},
        {"cp1252", "\x80", kCFStringEncodingWindowsLatin1, u"\u20AC"},
        {"shift_jis", "\x93\xFA\x96\x7B", kCFStringEncodingDOSJapanese, u"\u65E5\u672C"},
        {"shift_jis unmapped byte", "a\xA0", kCFStringEncodingDOSJapanese, std::nullopt},
        {"shift_jis lead byte alone", "\x93", kCFStringEncodingDOSJapanese, std::nullopt},
        {"euc-jp", "\xC6\xFC", kCFStringEncodingEUC_JP, u"\u65E5"},
        {"euc-jp half-width kana", "\x8E\xB1", kCFStringEncodingEUC_JP, u"\uFF71"},
        // Read one way only: the characters they would give cannot be written back.
        {"euc-jp 8E E2", "a\x8E\xE2", kCFStringEncodingEUC_JP, std::nullopt},
        {"euc-jp 8F A2 C3", "\x8F\xA2\xC3", kCFStringEncodingEUC_JP, std::nullopt},
        {"no converter", "abc", kNoConverter, std::nullopt},
        {"no bytes", "", kCFStringEncodingASCII, u""},  // empty text, not none
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // `data()` of an empty string is not null, so the "no bytes" row passes a valid pointer
        // with size 0. The null pointer with a positive size is tested separately after the loop.
        Ref<NSString> text =
            CFStringCreateWithBytes(reinterpret_cast<const std::uint8_t*>(row.bytes.data()),
                                    static_cast<CFIndex>(row.bytes.size()), row.encoding, false);
        // This must be an assertion that ends the test: once both sides agree, a text that exists
        // guarantees that `row.text` has a value, and it can be dereferenced below.
        ASSERT_EQ(static_cast<bool>(text), row.text.has_value());
        if (text) {
            EXPECT_EQ(text->units(), *row.text);
        }
    }
    EXPECT_FALSE(CFStringCreateWithBytes(nullptr, 3, kCFStringEncodingASCII, false));
    const std::uint8_t byte = 'a';
    EXPECT_FALSE(CFStringCreateWithBytes(&byte, -1, kCFStringEncodingASCII, false));
}

// The four East Asian Mac encodings convert as the standard encodings they extend: ASCII text
// byte for byte (the backslash and the tilde included), native text in two-byte form.
TEST(MacEastAsianEncodingsTest, ConvertBothWays) {
    // The texts are read back through a C string, so a row's bytes may not contain a zero byte.
    struct Row {
        CFStringEncoding encoding;
        std::u16string text;
        std::string bytes;
    };
    // Some second bytes are ASCII codes: in C1 63 the 0x63 is also the letter "c", and in 96 7B
    // the 0x7B is "{". Such a byte has to be read together with its lead byte, or the way back
    // would give extra letters.
    const std::vector<Row> rows = {
        {kCFStringEncodingMacJapanese, u"ABC\\~", "ABC\x5C\x7E"},
        {kCFStringEncodingMacJapanese, u"\u65E5\u672C", "\x93\xFA\x96\x7B"},  // 日本
        {kCFStringEncodingMacJapanese, u"\uFF71", "\xB1"},  // half-width katakana: one byte
        {kCFStringEncodingMacChineseTrad, u"ABC\\~", "ABC\x5C\x7E"},
        {kCFStringEncodingMacChineseTrad, u"\u7E41\u9AD4", "\xC1\x63\xC5\xE9"},  // 繁體
        {kCFStringEncodingMacKorean, u"ABC\\~", "ABC\x5C\x7E"},
        {kCFStringEncodingMacKorean, u"\uD55C\uAD6D", "\xC7\xD1\xB1\xB9"},  // 한국
        {kCFStringEncodingMacChineseSimp, u"ABC\\~", "ABC\x5C\x7E"},
        {kCFStringEncodingMacChineseSimp, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},  // 中文
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.encoding) + " " + utf8FromUTF16(row.text));
        CFIndex units = -1;
        EXPECT_EQ(bytesIn(row.text, row.encoding, &units), row.bytes);
        // Equal bytes alone could hide a wrong count, so every unit must also be reported as
        // consumed; the half-width katakana row expects 1 unit and 1 byte.
        EXPECT_EQ(units, static_cast<CFIndex>(row.text.size()));
        Ref<NSString> back = CFStringCreateWithCString(row.bytes.c_str(), row.encoding);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->units(), row.text);
    }
}

// Where the Mac forms and their standard encodings part, the standard converter decides: a
// character it lacks ends the bytes, a byte it does not read gives no text.
TEST(MacEastAsianEncodingsTest, WhatTheConverterLacks) {
    // The helper passes no loss byte, so conversion ends at the missing character and keeps what
    // came before it.
    struct Row {
        const char* what;
        CFStringEncoding encoding;
        std::u16string text;
        CFIndex units;  // converted before the stop
        std::string bytes;
    };
    // In the last row the first character becomes D6 D0 and the second has no code, which gives 1
    // unit but 2 bytes.
    const std::vector<Row> rows = {
        {"hangul in Mac Japanese", kCFStringEncodingMacJapanese, u"A\uD55C", 1, "A"},
        {"yen sign in Mac Japanese", kCFStringEncodingMacJapanese, u"A\u00A5", 1, "A"},
        {"kana in Mac Traditional Chinese", kCFStringEncodingMacChineseTrad, u"A\uFF71", 1, "A"},
        {"traditional form in Mac Simplified Chinese", kCFStringEncodingMacChineseSimp,
         u"\u4E2D\u9AD4", 1, "\xD6\xD0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CFIndex units = -1;
        EXPECT_EQ(bytesIn(row.text, row.encoding, &units), row.bytes);
        EXPECT_EQ(units, row.units);
    }
    struct Bytes {
        CFStringEncoding encoding;
        std::string bytes;
    };
    // Where a row starts with "A", that letter is readable by itself, so a null result shows that
    // the whole input is refused. The lone D6 is a lead byte with only the terminator after it.
    for (const Bytes& row :
         {Bytes{kCFStringEncodingMacJapanese, "A\x80"},
          Bytes{kCFStringEncodingMacJapanese, "A\xA0"},
          Bytes{kCFStringEncodingMacJapanese, "A\xFD"}, Bytes{kCFStringEncodingMacKorean, "A\xFF"},
          Bytes{kCFStringEncodingMacChineseSimp, "\xD6"}}) {
        SCOPED_TRACE(row.bytes);
        EXPECT_FALSE(CFStringCreateWithCString(row.bytes.c_str(), row.encoding));
    }
}

// `CFStringCreateWithCString` takes the low-level number and `stringWithCString` the object-level
// one. The same integer can mean different encodings in the two, so a number must be converted
// before it is passed to the other function.
TEST(CFStringCreateWithCStringTest, BothNumberings) {
    Ref<NSString> low = CFStringCreateWithCString("caf\xC3\xA9", kCFStringEncodingUTF8);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->units(), u"caf\u00E9");
    EXPECT_FALSE(CFStringCreateWithCString(nullptr, kCFStringEncodingUTF8));

    Ref<NSString> object = stringWithCString("\x93\xFA", NSShiftJISStringEncoding);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->units(), u"\u65E5");
    // E9 opens a three-byte sequence in UTF-8, and the string ends before the other two bytes.
    EXPECT_FALSE(stringWithCString("caf\xE9", NSUTF8StringEncoding));
    EXPECT_FALSE(stringWithCString("abc", 2));  // an object-level number without an encoding
}

TEST(CFStringCreateWithFormatTest, FormatsAsUTF8) {
    // The arguments are formatted as bytes and the finished result is read as UTF-8, so C3 A9
    // passes through `%s` untouched and becomes one unit. `%03d` pads 7 to "007".
    Ref<NSString> text = CFStringCreateWithFormat("%s-%03d-%c", "caf\xC3\xA9", 7, 'x');
    ASSERT_TRUE(text);
    EXPECT_EQ(text->units(), u"caf\u00E9-007-x");
    Ref<NSString> empty = CFStringCreateWithFormat("%s", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);
    // 0xFF is not valid in UTF-8, so the formatted bytes cannot become text and the result is
    // null, whereas an empty result is a real text.
    EXPECT_FALSE(CFStringCreateWithFormat("%s", "\xFF"));
    // Texts of every length come out whole, short or long, arguments read once each.
    for (std::size_t length : {254u, 255u, 256u, 257u, 5000u}) {
        // Two places are left for the "a" in front and the "7" behind, so a length of 256 uses 254
        // letters. Lengths here must be at least 2, since the subtraction is unsigned. The number
        // after the long string would come out wrong if arguments were consumed twice.
        const std::string middle(length - 2, 'm');
        Ref<NSString> made = CFStringCreateWithFormat("%c%s%d", 'a', middle.c_str(), 7);
        ASSERT_TRUE(made) << length;
        EXPECT_EQ(made->length(), length);
        EXPECT_EQ(made->utf8(), "a" + middle + "7");
    }
}

// Parsing skips blanks, takes at most one sign, then reads digits up to the first other character.
// Text without digits at that point gives 0, the same answer as "0" itself.
TEST(CFStringGetIntValueTest, Table) {
    struct Row {
        std::u16string text;
        std::int32_t value;
    };
    const std::vector<Row> rows = {
        {u"42", 42},
        {u"  42", 42},
        {u"-7", -7},
        {u"+3", 3},
        {u"3abc", 3},
        {u"abc", 0},
        {u"", 0},
        {u" \t\n\r5", 5},
        {u"\u20285", 5},  // a line separator is a blank
        {u"\u00A05", 0},  // a no-break space is not
        {u"- 5", 0},      // the sign must touch the digits
        {u"+-5", 0},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"2147483648", INT32_MAX},  // saturates
        {u"-2147483648", INT32_MIN},
        {u"-99999999999999999999", INT32_MIN},
        {u"\uFF15", 0},  // full-width digits are not decimal digits here
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8FromUTF16(row.text));
        EXPECT_EQ(CFStringGetIntValue(NSString::fromUnits(row.text).get()), row.value);
    }
    // A null text gives 0 too, so callers cannot tell it from text without a number.
    EXPECT_EQ(CFStringGetIntValue(nullptr), 0);
}

TEST(CFStringGetLengthTest, CountsUnitsAndAbsentIsZero) {
    // One unit for "a" and two for the surrogate pair.
    EXPECT_EQ(CFStringGetLength(NSString::fromUnits(u"a\U0001F600").get()), 3);
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
}

// A name that is not recognised gives the invalid number and no default; falling back to ASCII is
// left to the system encoding lookup tested below.
TEST(EncodingFromCodesetNameTest, NamesMatchLoosely) {
    struct Row {
        const char* name;
        CFStringEncoding encoding;
    };
    const std::vector<Row> rows = {
        {"UTF-8", kCFStringEncodingUTF8},
        {"utf8", kCFStringEncodingUTF8},
        {"ISO-8859-1", kCFStringEncodingISOLatin1},
        {"ISO8859-1", kCFStringEncodingISOLatin1},
        {"latin1", kCFStringEncodingISOLatin1},
        {"ANSI_X3.4-1968", kCFStringEncodingASCII},
        {"US-ASCII", kCFStringEncodingASCII},
        {"eucJP", kCFStringEncodingEUC_JP},
        {"SJIS", kCFStringEncodingDOSJapanese},
        {"shift_jis", kCFStringEncodingDOSJapanese},
        {"CP1252", kCFStringEncodingWindowsLatin1},
        {"windows-1252", kCFStringEncodingWindowsLatin1},
        {"macintosh", kCFStringEncodingMacRoman},
        {"ISO-8859-15", kCFStringEncodingInvalidId},  // close to Latin-1 but a different set
        {"KOI8-R", kCFStringEncodingInvalidId},
        {"", kCFStringEncodingInvalidId},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodingFromCodesetName(row.name), row.encoding);
    }
    EXPECT_EQ(encodingFromCodesetName(nullptr), kCFStringEncodingInvalidId);
}

// Codeset names match as ICU matches converter names: case, punctuation, bytes beyond ASCII and
// a zero that begins a number of more digits do not count, any other zero does.
TEST(EncodingFromCodesetNameTest, NamesMatchAsICUsConverterNamesDo) {
    // `variant` is the spelling under test and `name` one that is known to resolve; `same` says
    // whether the two must count as one name.
    struct Row {
        const char* variant;
        const char* name;
        bool same;
    };
    // In "utf08" the zero begins the number 08 and is dropped, leaving "utf8". In "UTF-80" and
    // "ISO-88590-1" it follows another digit and counts. In "0utf8" no digit comes after it, so it
    // counts as well.
    const std::vector<Row> rows = {
        {"utf08", "UTF-8", true},
        {"U T F 8", "UTF-8", true},
        {"u*T@f08", "UTF-8", true},
        {"UTF-80", "UTF-8", false},
        {"0utf8", "UTF-8", false},
        {"ISO-8859-01", "ISO-8859-1", true},
        {"ISO-8859-10", "ISO-8859-1", false},
        {"ISO-88590-1", "ISO-8859-1", false},
        {"lat\xC3\xA9in1", "latin1", true},
        {"windows-01252", "windows-1252", true},
        {"CP-0932", "CP932", true},
        {"MACROMAN", "MacRoman", true},
        {"ANSI_X3.4-1968", "ANSI X3 4 1968", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variant);
        // ICU returns 0 for a match. Asking it first checks the table itself, so a wrong
        // expectation is not mistaken for a wrong lookup.
        EXPECT_EQ(ucnv_compareNames(row.variant, row.name) == 0, row.same) << "ICU's own match";
        const CFStringEncoding named = encodingFromCodesetName(row.name);
        // Without this check a row marked `same` could pass with both names unknown, since both
        // would give the invalid number.
        ASSERT_NE(named, kCFStringEncodingInvalidId);
        EXPECT_EQ(encodingFromCodesetName(row.variant),
                  row.same ? named : kCFStringEncodingInvalidId);
    }
}

// Only locales that are not installed (or whose codeset is in their name) are used, so the
// result is the same on every machine.
TEST(CFStringGetSystemEncodingTest, OverrideThenLocaleVariables) {
    // A null pointer stands for a variable that is not set and an empty string for one that is set
    // to nothing; both are passed over in favour of the next variable. `override` is special only
    // in certain places of a class declaration and is an ordinary name here.
    struct Row {
        const char* what;
        const char* override;
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        CFStringEncoding encoding;
    };
    // The first variable with a value decides, even if that value is no use: an unknown override
    // gives ASCII and does not go on to LC_ALL, and LC_ALL "C" gives ASCII although LANG names
    // another codeset. For "xx_YY.UTF-8@euro" the codeset is the part between the dot and the at
    // sign.
    const std::vector<Row> rows = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, kCFStringEncodingASCII},
        {"override wins", "ISO-8859-1", "ja_JP.eucJP", nullptr, nullptr,
         kCFStringEncodingISOLatin1},
        {"unknown override", "KOI8-R", "ja_JP.eucJP", nullptr, nullptr, kCFStringEncodingASCII},
        {"empty override is unset", "", "ja_JP.eucJP", nullptr, nullptr, kCFStringEncodingEUC_JP},
        {"LC_ALL first", nullptr, "ja_JP.eucJP", "de_DE.ISO-8859-1", "C", kCFStringEncodingEUC_JP},
        {"then LC_CTYPE", nullptr, nullptr, "de_DE.ISO-8859-1", "ja_JP.eucJP",
         kCFStringEncodingISOLatin1},
        {"then LANG", nullptr, nullptr, nullptr, "de_DE.ISO-8859-1", kCFStringEncodingISOLatin1},
        {"empty LC_ALL skipped", nullptr, "", nullptr, "ja_JP.eucJP", kCFStringEncodingEUC_JP},
        {"C", nullptr, "C", nullptr, "ja_JP.eucJP", kCFStringEncodingASCII},
        {"POSIX", nullptr, nullptr, nullptr, "POSIX", kCFStringEncodingASCII},
        {"C.UTF-8", nullptr, nullptr, nullptr, "C.UTF-8", kCFStringEncodingUTF8},
        {"modifier after codeset", nullptr, "xx_YY.UTF-8@euro", nullptr, nullptr,
         kCFStringEncodingUTF8},
        {"no codeset in name", nullptr, "xx_YY", nullptr, nullptr, kCFStringEncodingASCII},
        {"codeset without a number", nullptr, "xx_YY.KOI8-R", nullptr, nullptr,
         kCFStringEncodingASCII},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // All four variables are set for each row, so nothing from the surrounding environment can
        // decide the result. The objects have names because a temporary would end before the
        // check.
        ScopedEnv override("PDE_SYSTEM_ENCODING", row.override);
        ScopedEnv lcAll("LC_ALL", row.lcAll);
        ScopedEnv lcCtype("LC_CTYPE", row.lcCtype);
        ScopedEnv lang("LANG", row.lang);
        EXPECT_EQ(CFStringGetSystemEncoding(), row.encoding);
    }
}

// The answer follows the variables' texts from one call to the next, wherever they change: the
// same text read from another variable, and a text changed in place in the environment's own
// buffer (putenv), which keeps its address.
TEST(CFStringGetSystemEncodingTest, FollowsTheVariablesBetweenCalls) {
    ScopedEnv lcAll("LC_ALL", nullptr);
    ScopedEnv lcCtype("LC_CTYPE", nullptr);
    ScopedEnv lang("LANG", "1");
    {
        // As a setting, "1" is a low-level number, that of Mac Japanese. LANG holds the same text,
        // but there it is a locale name without a codeset.
        ScopedEnv override("PDE_SYSTEM_ENCODING", "1");
        EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingMacJapanese);
    }
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingASCII) << "\"1\" as a locale's name";

    ScopedEnv override("PDE_SYSTEM_ENCODING", nullptr);
    // `putenv` puts the array itself into the environment, not a copy, so it must be static to
    // stay valid. The five blanks pad the value to 10 characters, the length of "ISO-8859-1",
    // which makes room for the later overwrite; the loose matching of names ignores them.
    static char entry[] = "PDE_SYSTEM_ENCODING=UTF-8     ";
    ASSERT_EQ(putenv(entry), 0);
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingUTF8);
    // Eleven bytes are the 10 characters and the terminator, which lands on the array's own final
    // byte. No environment function is called, so only the contents show the change.
    std::memcpy(entry + std::strlen("PDE_SYSTEM_ENCODING="), "ISO-8859-1", 11);
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingISOLatin1);
    // Copying a single zero byte makes the value empty while the variable still exists, and an
    // empty setting counts as unset.
    std::memcpy(entry + std::strlen("PDE_SYSTEM_ENCODING="), "", 1);
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingASCII) << "empty: LANG again";
    // This takes the static array out of the environment before the scoped objects above come to
    // their end.
    unsetenv("PDE_SYSTEM_ENCODING");
}

// The setting names an encoding by codeset name, by one of the four East Asian Mac names, or by
// its low-level number in decimal; anything else, and a number without a converter, falls back
// to ASCII like an unknown codeset.
TEST(CFStringGetSystemEncodingTest, SettingTakesNamesAndLowLevelNumbers) {
    // Results are compared by encoding only; ASCII is both a proper answer, as for "1536", and the
    // fallback.
    struct Row {
        const char* setting;
        CFStringEncoding encoding;
    };
    // The decimal settings are the low-level numbers written out: 513 is 0x0201, 1057 is 0x0421,
    // 1280 is 0x0500 and 2336 is 0x0920. 4294967296 would become 0, and so Mac OS Roman, if it
    // were cut to 32 bits, so the range must be checked first. Numbers are read strictly, with no
    // sign, blank or trailing letter allowed.
    const std::vector<Row> rows = {
        {"MacJapanese", kCFStringEncodingMacJapanese},
        {"MacChineseTrad", kCFStringEncodingMacChineseTrad},
        {"MacKorean", kCFStringEncodingMacKorean},
        {"MacChineseSimp", kCFStringEncodingMacChineseSimp},
        {"macjapanese", kCFStringEncodingMacJapanese},  // names are loose, as codesets are
        {"MAC-CHINESE-SIMP", kCFStringEncodingMacChineseSimp},
        {"MacRoman", kCFStringEncodingMacRoman},
        {"0", kCFStringEncodingMacRoman},
        {"1", kCFStringEncodingMacJapanese},
        {"2", kCFStringEncodingMacChineseTrad},
        {"3", kCFStringEncodingMacKorean},
        {"25", kCFStringEncodingMacChineseSimp},
        {"1536", kCFStringEncodingASCII},  // 0x0600
        {"513", kCFStringEncodingISOLatin1},
        {"1057", kCFStringEncodingDOSJapanese},
        {"1280", kCFStringEncodingWindowsLatin1},
        {"2336", kCFStringEncodingEUC_JP},
        {"134217984", kCFStringEncodingUTF8},       // 0x08000100
        {"0025", kCFStringEncodingMacChineseSimp},  // leading zeros are still decimal
        // Numbers without a converter, and bad values: the fallback.
        {"4", kCFStringEncodingASCII},
        {"1234", kCFStringEncodingASCII},
        {"2561", kCFStringEncodingASCII},
        {"4294967294", kCFStringEncodingASCII},  // the largest number of an encoding
        {"-1", kCFStringEncodingASCII},
        {"+1", kCFStringEncodingASCII},
        {" 1", kCFStringEncodingASCII},
        {"1 ", kCFStringEncodingASCII},
        {"1x", kCFStringEncodingASCII},
        {"0x600", kCFStringEncodingASCII},       // decimal only
        {"4294967295", kCFStringEncodingASCII},  // kCFStringEncodingInvalidId: no encoding
        {"4294967296", kCFStringEncodingASCII},  // past 32 bits
        {"99999999999", kCFStringEncodingASCII},
        {"99999999999999999999999", kCFStringEncodingASCII},
        {"MacJapanes", kCFStringEncodingASCII},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        ScopedEnv override("PDE_SYSTEM_ENCODING", row.setting);
        // Its codeset would give EUC-JP, so falling through to the locale would be visible as a
        // result other than ASCII.
        ScopedEnv lcAll("LC_ALL", "ja_JP.eucJP");  // never reached: the setting decides
        EXPECT_EQ(CFStringGetSystemEncoding(), row.encoding);
    }
}

// Whatever the setting, the system encoding converts a code both ways and in both numberings:
// the Mac encodings as themselves, numbers without a converter as ASCII.
TEST(CFStringGetSystemEncodingTest, AlwaysConverts) {
    // `encoding` is what the setting must resolve to, and `bytes` is the text in that encoding,
    // which must also read back as `text`.
    struct Row {
        const char* setting;
        CFStringEncoding encoding;
        std::u16string text;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"MacJapanese", kCFStringEncodingMacJapanese, u"ABC", "ABC"},
        {"MacJapanese", kCFStringEncodingMacJapanese, u"\u65E5\u672C", "\x93\xFA\x96\x7B"},
        {"MacChineseTrad", kCFStringEncodingMacChineseTrad, u"ABC", "ABC"},
        {"MacKorean", kCFStringEncodingMacKorean, u"ABC", "ABC"},
        {"25", kCFStringEncodingMacChineseSimp, u"ABC", "ABC"},
        {"1234", kCFStringEncodingASCII, u"ABC", "ABC"},
        {"4", kCFStringEncodingASCII, u"ABC", "ABC"},
        {"4294967294", kCFStringEncodingASCII, u"ABC", "ABC"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting + std::string(" ") + utf8FromUTF16(row.text));
        ScopedEnv override("PDE_SYSTEM_ENCODING", row.setting);
        const CFStringEncoding encoding = CFStringGetSystemEncoding();
        EXPECT_EQ(encoding, row.encoding);

        auto text = NSString::fromUnits(row.text);
        // The old content makes a call that reports success without writing anything fail the
        // comparison.
        char cString[33] = "stale";
        ASSERT_TRUE(CFStringGetCString(text.get(), cString, sizeof cString, encoding));
        EXPECT_EQ(std::string(cString), row.bytes);
        // The reading function expects an object-level number, so the low-level one is converted
        // first: 25 becomes 0x80000019 and ASCII's 0x0600 becomes 1. A number without an
        // object-level form would fail here.
        Ref<NSString> back =
            stringWithCString(cString, CFStringConvertEncodingToNSStringEncoding(encoding));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->units(), row.text);
    }
}

}  // namespace

namespace {

// ASCII, ISO 8859-1 and UTF-8 are converted without ICU's converters; every character must come
// out as those converters give it, both ways.
TEST(DirectConversions, AgreeWithICUForEveryCharacter) {
    struct Case {
        CFStringEncoding encoding;
        const char* converter;
    };
    for (const Case& c :
         {Case{kCFStringEncodingASCII, "US-ASCII"}, Case{kCFStringEncodingISOLatin1, "ISO-8859-1"},
          Case{kCFStringEncodingUTF8, "UTF-8"}}) {
        SCOPED_TRACE(c.converter);
        // ICU functions do nothing when the status passed in already holds an error, so it has to
        // start out as success.
        UErrorCode status = U_ZERO_ERROR;
        UConverter* icu = ucnv_open(c.converter, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        // By default ICU writes a substitute for a character it cannot map. The stop callback
        // turns that into an error, which matches a conversion without a loss byte.
        ucnv_setFromUCallBack(icu, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        int mismatches = 0;
        // Codes below 0x3000 are tried one by one and later ones in steps of 97, which still
        // reaches the supplementary planes at a fraction of the cost. The loop gives up after five
        // mismatches so that a systematic error does not flood the output.
        for (char32_t code = 1; code < 0x110000 && mismatches < 5; code += code < 0x3000 ? 1 : 97) {
            // Surrogate codes are halves of a pair and not characters, so they are left out here;
            // the table of byte conversions covers them when they stand alone.
            if (code >= 0xD800 && code < 0xE000) continue;
            std::u16string units;
            if (code < 0x10000) {
                units.push_back(static_cast<char16_t>(code));
            } else {
                // For U+1F600 the offset is 0xF600: its upper bits give 0x3D and so the unit D83D,
                // and its lower ten bits give 0x200 and so DE00.
                units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
            }
            char expected[8];
            // An unmappable character leaves an error behind. Without clearing the status and
            // resetting the converter, it would carry over into the next character.
            status = U_ZERO_ERROR;
            ucnv_reset(icu);
            const int32_t length = ucnv_fromUChars(icu, expected, sizeof expected, units.data(),
                                                   static_cast<int32_t>(units.size()), &status);
            // ICU drops an unmappable default-ignorable character without a word (no bytes, no
            // error); the conversion counts that as a character it cannot represent.
            const bool representable = U_SUCCESS(status) && length > 0;
            Ref<NSString> text = NSString::fromUnits(units);
            std::uint8_t bytes[8];
            CFIndex used = 0;
            const CFIndex converted =
                CFStringGetBytes(text.get(), CFRangeMake(0, static_cast<CFIndex>(units.size())),
                                 c.encoding, 0, false, bytes, sizeof bytes, &used);
            // For a character that can be written, the units, the byte count and the bytes must
            // all agree, with the lengths compared before the memory. Otherwise both counts must
            // be 0, since the text holds just this one character.
            const bool same =
                representable
                    ? converted == static_cast<CFIndex>(units.size()) && used == length &&
                          std::memcmp(bytes, expected, static_cast<std::size_t>(length)) == 0
                    : converted == 0 && used == 0;
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code);
            } else if (representable) {
                // Only bytes that already matched ICU are read back, so a failure here points to
                // the decoding direction alone.
                Ref<NSString> back = CFStringCreateWithBytes(bytes, used, c.encoding, false);
                if (!back || back->units() != units) {
                    ++mismatches;
                    ADD_FAILURE() << "back from U+" << std::hex << static_cast<unsigned>(code);
                }
            }
        }
        // The converter was opened by this test and has to be closed by it, once for each
        // encoding.
        ucnv_close(icu);
    }
    // Bytes that are no text: 0x80 in ASCII; every byte is text in ISO 8859-1.
    const std::uint8_t high[] = {'a', 0x80};
    EXPECT_EQ(CFStringCreateWithBytes(high, 2, kCFStringEncodingASCII, false), nullptr);
    EXPECT_EQ(CFStringCreateWithBytes(high, 2, kCFStringEncodingISOLatin1, false)->units(),
              u"a\u0080");
}

}  // namespace
