#include <gtest/gtest.h>
#include <regex.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "billingcode/billingcode.h"
#include "tests/support/ScopedEnv.h"

namespace {

constexpr std::size_t kBufferSize = 32;

// The parenthesised parts of `text` when all of it matches the extended regular expression
// `pattern` (part 0 is the whole text); none when it does not match.
std::optional<std::vector<std::string>> match(const std::string& text, const char* pattern) {
    regex_t compiled;
    if (regcomp(&compiled, (std::string("^") + pattern + "$").c_str(), REG_EXTENDED) != 0)
        return std::nullopt;
    regmatch_t found[4];
    const bool matched = regexec(&compiled, text.c_str(), 4, found, 0) == 0;
    regfree(&compiled);
    if (!matched) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : found)
        if (part.rm_so >= 0) parts.push_back(text.substr(part.rm_so, part.rm_eo - part.rm_so));
    return parts;
}

// The form of a spool time; its third part is the zone's offset.
constexpr char kSpoolTimeForm[] =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-3][0-9] "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] ([+-][0-9]{4})";

// The spool time written into a heap buffer of exactly 32 bytes, so that a longer write shows.
std::string spoolTime() {
    auto buffer = std::make_unique<char[]>(kBufferSize);
    std::memset(buffer.get(), 'x', kBufferSize);
    GetSpoolTime(buffer.get());
    return std::string(buffer.get(), strnlen(buffer.get(), kBufferSize));
}

TEST(SpoolTime, IsEnglishWithTheZonesOffsetWhateverTheUsersLanguage) {
    struct Case {
        const char* zone;
        const char* offset;
    };
    const std::vector<Case> cases = {
        {"America/New_York", "-0[45]00"},  // standard or daylight time
        {"UTC", "\\+0000"},
        {"Asia/Tokyo", "\\+0900"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "\\+0[12]00"},  // a POSIX rule
        {"<+0330>-3:30", "\\+0330"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        environment.set("LANG", "ja_JP.UTF-8");
        environment.set("LC_ALL", std::nullopt);
        environment.set("TZ", c.zone);

        const std::string text = spoolTime();
        ASSERT_EQ(text.size(), 31u) << c.zone << ": " << text;
        const auto parts = match(text, kSpoolTimeForm);
        ASSERT_TRUE(parts && parts->size() == 4) << text;
        EXPECT_TRUE(match((*parts)[3], c.offset)) << c.zone << ": " << text;
    }
}

TEST(SpoolTime, GivesAKeyTextOf62HexDigits) {
    const std::string text = spoolTime();
    ASSERT_EQ(text.size(), 31u);
    char hex[2 * 31 + 1];
    myitoa(reinterpret_cast<const unsigned char*>(text.data()), hex, 31);
    EXPECT_TRUE(match(hex, "[0-9A-F]{62}")) << hex;
}

}  // namespace
