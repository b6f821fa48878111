// The text helpers: control characters and quotation marks replaced in place, and the system
// encodings that are not among the four East Asian Mac encodings.
#include <string>

#include <gtest/gtest.h>

#include "billingcode/billingcode.h"
#include "tests/support/ScopedEnv.h"

namespace {

using namespace std::string_literals;

TEST(ReplaceSpaceCode, BytesInAndOut) {
    struct Case {
        const char* why;
        std::string in;
        long count;
        std::string out;
    };
    const Case cases[] = {
        {"tab stays; line feed, return and quotation mark go", "\t\n\r\"", 4, "\t   "},
        {"the edges of the ranges", "\x01\x08\x09\x0A\x1F\x20\x21\x22\x23", 9,
         "  \x09  \x20\x21 \x23"},
        {"a zero byte stays and does not end the work", "A\0\nB"s, 4, "A\0 B"s},
        {"127 and the bytes from 128 stay", "\x7F\x80\x9B\xA0\xFF", 5, "\x7F\x80\x9B\xA0\xFF"},
        {"printable text stays", "Code 'A1'-~", 11, "Code 'A1'-~"},
        {"only the first count bytes", "\n\n\n", 2, "  \n"},
        {"count 0", "\n\"", 0, "\n\""},
        {"a negative count", "\n\"", -1, "\n\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string buffer = c.in;
        ReplaceSpaceCode(buffer.data(), c.count);
        EXPECT_EQ(buffer, c.out);
    }
    ReplaceSpaceCode(nullptr, 4);  // nothing to change, and nothing touched
}

TEST(EncodingWindowsLatin1, FalseOnlyForTheEastAsianMacEncodings) {
    struct Case {
        const char* setting;  // PDE_SYSTEM_ENCODING
        bool expected;
    };
    const Case cases[] = {
        {"0", true},   // Mac Roman
        {"1", false},  // Mac Japanese
        {"2", false},  // Mac Traditional Chinese
        {"3", false},  // Mac Korean
        {"4", true},
        {"25", false},  // Mac Simplified Chinese
        {"26", true},
        {"1280", true},  // Windows Latin 1
        {"MacJapanese", false},
        {"MacKorean", false},
        {"Shift_JIS", true},  // DOS Japanese is not a Mac encoding
        {"ISO-8859-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ScopedEnv env("PDE_SYSTEM_ENCODING", c.setting);
        const bool answer = encodingWindowsLatin1();
        EXPECT_EQ(answer, c.expected);
    }
}

}  // namespace
