#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "billingcode/billingcode.h"

namespace {

constexpr char kUntouched = '#';

// RFC 4648, section 10.
struct Vector {
    std::string plain, encoded;
    int decodeLength;  // room Base64decode_len asks for
};
const std::vector<Vector> kRfcVectors = {
    {"", "", 1},
    {"f", "Zg==", 4},  // "Zg" are the only alphabet characters: 3 + 1
    {"fo", "Zm8=", 4},
    {"foo", "Zm9v", 4},
    {"foob", "Zm9vYg==", 7},
    {"fooba", "Zm9vYmE=", 7},
    {"foobar", "Zm9vYmFy", 7},
};

TEST(Base64, EncodesThePublishedVectors) {
    for (const auto& v : kRfcVectors) {
        const int count = static_cast<int>(v.plain.size());
        std::string out(Base64encode_len(count) + 1, kUntouched);
        EXPECT_EQ(Base64encode(out.data(), v.plain.data(), count), Base64encode_len(count));
        EXPECT_STREQ(out.c_str(), v.encoded.c_str());
        EXPECT_EQ(out.back(), kUntouched) << v.plain << ": wrote past the zero";
    }
}

TEST(Base64, DecodesThePublishedVectors) {
    for (const auto& v : kRfcVectors) {
        EXPECT_EQ(Base64decode_len(v.encoded.c_str()), v.decodeLength) << v.encoded;
        std::string out(v.decodeLength + 1, kUntouched);
        const int count = Base64decode(out.data(), v.encoded.c_str());
        ASSERT_EQ(count, static_cast<int>(v.plain.size())) << v.encoded;
        EXPECT_EQ(out.substr(0, count), v.plain);
        EXPECT_EQ(out[count], '\0');
        EXPECT_EQ(out.substr(count + 1), std::string(out.size() - count - 1, kUntouched));
    }
}

TEST(Base64, EncodedLength) {
    struct Case {
        int count, length;
    };
    const std::vector<Case> cases = {
        {0, 1},
        {1, 5},
        {2, 5},
        {3, 5},
        {4, 9},
        {32, 45},
        {-7, 1},                    // nothing to encode: room for the zero byte
        {1610612733, INT_MAX - 2},  // the largest count whose length fits an int
        {1610612734, 0},            // too large: no length, and nothing is encoded
        {INT_MAX, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64encode_len(c.count), c.length) << c.count;
}

TEST(Base64, DecodingStopsAtTheFirstByteOutsideTheAlphabet) {
    struct Case {
        const char* text;
        std::string bytes;
        int decodeLength;
    };
    const std::vector<Case> cases = {
        {"Zm9v Zg==", "foo", 4},  // the space ends the text
        {"Zm9vY", "foo", 7},      // a lone last character gives no byte, but room is asked
        {"Zm9vYmFy\nZm9v", "foobar", 7},
        {"-_Zm9v", "", 1},  // the URL-safe alphabet is not this one
        {"+/+/", "\xfb\xff\xbf", 4},
    };
    for (const auto& c : cases) {
        // The text without its zero byte in a heap block of exactly its size: the terminator is
        // the last byte read, so anything past the stop would show under ASan.
        const std::size_t stop = std::strcspn(c.text, " \n-");
        auto text = std::make_unique<char[]>(stop + 1);
        std::memcpy(text.get(), c.text, stop);
        text[stop] = c.text[stop];
        EXPECT_EQ(Base64decode_len(text.get()), c.decodeLength) << c.text;
        std::string out(c.decodeLength, kUntouched);
        ASSERT_EQ(Base64decode(out.data(), text.get()), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(out.substr(0, c.bytes.size()), c.bytes) << c.text;
        EXPECT_EQ(out[c.bytes.size()], '\0');
    }
}

TEST(Base64, RoundTripsRandomBytes) {
    std::mt19937 random(4648);
    for (int i = 0; i < 100; ++i) {
        std::string plain(std::uniform_int_distribution<std::size_t>(0, 100)(random), '\0');
        for (char& byte : plain) byte = static_cast<char>(random());
        const int count = static_cast<int>(plain.size());
        std::string encoded(Base64encode_len(count), '\0');
        ASSERT_EQ(Base64encode(encoded.data(), plain.data(), count), Base64encode_len(count));
        std::string decoded(Base64decode_len(encoded.c_str()), kUntouched);
        ASSERT_EQ(Base64decode(decoded.data(), encoded.c_str()), count);
        EXPECT_EQ(decoded.substr(0, count), plain);
    }
}

TEST(Base64, AbsentPointersOrAnOversizedCountGiveZeroAndWriteNothing) {
    char out[8];
    std::memset(out, kUntouched, sizeof out);
    EXPECT_EQ(Base64encode(nullptr, "f", 1), 0);
    EXPECT_EQ(Base64encode(out, nullptr, 1), 0);
    EXPECT_EQ(Base64encode(out, "f", 1610612734), 0) << "the source is not read either";
    EXPECT_EQ(Base64decode_len(nullptr), 0);
    EXPECT_EQ(Base64decode(nullptr, "Zg=="), 0);
    EXPECT_EQ(Base64decode(out, nullptr), 0);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, kUntouched));
}

}  // namespace
