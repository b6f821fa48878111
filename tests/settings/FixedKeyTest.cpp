#include "settings/FixedKey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Key = std::array<unsigned char, kAesKeyBytes>;
constexpr Key kFipsKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr Key kZeroKey{};

Key toKey(const AesKeyBytes& bytes) {
    Key key;
    std::copy(std::begin(bytes), std::end(bytes), key.begin());
    return key;
}

Key parsed(const std::string& text, bool& valid) {
    AesKeyBytes key;
    valid = parseFixedKey(text.data(), text.size(), key);
    return toKey(key);
}

TEST(FixedKey, ParsesExactly32HexDigitsOfEitherCaseWithWhiteSpaceAround) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"2b7e151628aed2a6abf7158809cf4f3c", true},
        {"2B7E151628AED2A6ABF7158809CF4F3C", true},
        {" \t2b7e151628AED2A6abf7158809cf4f3c\r\n", true},
        {"2b7e151628aed2a6abf7158809cf4f3", false},    // 31 digits
        {"2b7e151628aed2a6abf7158809cf4f3c0", false},  // 33 digits
        {"2b7e151628aed2a6 abf7158809cf4f3c", false},  // white space inside
        {"2b7e151628aed2a6abf7158809cf4f3g", false},   // not a digit at the very end
        {"0x2b7e151628aed2a6abf7158809cf4f", false},   // a prefix is not a digit
        {std::string("2b7e151628aed2a6abf7158809cf4f3c\0", 33), false},  // a zero byte is no space
        {"", false},
        {"   \n", false},
    };
    for (const auto& c : cases) {
        bool valid = false;
        const Key key = parsed(c.text, valid);
        EXPECT_EQ(valid, c.valid) << '"' << c.text << '"';
        EXPECT_EQ(key, c.valid ? kFipsKey : kZeroKey) << '"' << c.text << '"';
    }
}

TEST(FixedKey, ReadsAKeyFileOfAtMost256Bytes) {
    const std::string key = "2b7e151628aed2a6abf7158809cf4f3c";
    struct Case {
        std::string contents;
        bool valid;
    };
    const std::vector<Case> cases = {
        {key + "\n", true},
        {key + std::string(256 - key.size(), ' '), true},   // exactly the largest file
        {key + std::string(257 - key.size(), ' '), false},  // one byte too long
        {"not a key\n", false},
    };
    // Named by process, so that two builds' test runs at the same time do not share the file.
    const std::string path =
        ::testing::TempDir() + "settings_test_fixed_key." + std::to_string(getpid());
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
        AesKeyBytes read;
        EXPECT_EQ(readFixedKeyFile(path.c_str(), read), c.valid) << c.contents.size();
        EXPECT_EQ(toKey(read), c.valid ? kFipsKey : kZeroKey) << c.contents.size();
    }
    std::remove(path.c_str());

    AesKeyBytes read;
    EXPECT_FALSE(readFixedKeyFile(path.c_str(), read)) << "a missing file holds no key";
    EXPECT_FALSE(readFixedKeyFile(nullptr, read));
}

}  // namespace
