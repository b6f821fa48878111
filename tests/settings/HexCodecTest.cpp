/*
 * Checks the hex encoder myitoa and the decoder myatoi against fixed tables, then against each
 * other. Output buffers are filled beforehand with a marker byte, so a test can tell the
 * terminating zero from a byte that was never written. The decoder's expected values come from
 * plain arithmetic on character codes, so odd lengths and characters outside upper-case hex have
 * definite results too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "billingcode/billingcode.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Differs from the terminating zero and from every upper-case hex digit, so an overwritten guard
// byte shows.
constexpr unsigned char kUntouched = 0xEE;

// The bytes' address, never none (an empty vector may have none, which the codec ignores).
const unsigned char* address(const Bytes& bytes) {
    // Static, so the returned pointer stays valid after the call.
    static constexpr unsigned char kNoBytes = 0;
    return bytes.empty() ? &kNoBytes : bytes.data();
}

TEST(HexCodec, EncodesUpperCaseHighNibbleFirstThenAZero) {
    struct Case {
        Bytes bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{}, ""},  // count 0 writes only the zero byte
        {{0x00, 0xFF, 0xA0, 0x9F}, "00FFA09F"},
        {{0x6A, 0x0B, 0xC4}, "6A0BC4"},
    };
    for (const auto& c : cases) {
        // Two digits per byte, the zero, then one guard byte: 3 input bytes give 8 characters,
        // with the guard at index 7.
        std::string text(2 * c.bytes.size() + 2, static_cast<char>(kUntouched));
        myitoa(address(c.bytes), text.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_STREQ(text.c_str(), c.text);
        EXPECT_EQ(static_cast<unsigned char>(text.back()), kUntouched) << "wrote past the zero";
    }
}

TEST(HexCodec, DecodesWithThePrintersArithmetic) {
    struct Case {
        const char* text;
        uint32_t length;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"00FFA09F", 8, {0x00, 0xFF, 0xA0, 0x9F}},
        {"4a", 2, {0x6A}},         // 'a' counts as 0x2A: 16 * 4 + 42
        {"a4", 2, {0xA4}},         // 16 * 0x2A + 4 = 676, mod 256
        {"A", 1, {0x70}},          // odd length: the zero byte counts as -0x30, 16 * 10 - 48
        {"123", 3, {0x12, 0x00}},  // 16 * 3 - 48
        {"F", 1, {0xC0}},
        {"9:", 2, {0x93}},  // ':' follows '9' but counts as 0x3A - 0x37
        {"", 0, {}},        // only the zero byte
    };
    for (const auto& c : cases) {
        // An odd length still yields a byte for its last digit, so "123" needs 2 bytes, plus the
        // zero and the guard.
        Bytes bytes(c.bytes.size() + 2, kUntouched);
        myatoi(c.text, bytes.data(), c.length);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end() - 2), c.bytes) << c.text;
        EXPECT_EQ(bytes[c.bytes.size()], 0) << c.text;
        EXPECT_EQ(bytes.back(), kUntouched) << c.text << ": wrote past the zero";
    }
}

TEST(HexCodec, RoundTripsEveryByteValueAndRandomLengths) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(i);
    std::vector<Bytes> inputs = {all};
    // The fixed seed makes a failing input repeatable.
    std::mt19937 random(20240305);
    for (int i = 0; i < 50; ++i) {
        // Length 0 can be drawn, which is why the encoder's input goes through address().
        Bytes bytes(std::uniform_int_distribution<std::size_t>(0, 64)(random));
        for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
        inputs.push_back(bytes);
    }
    for (const auto& input : inputs) {
        const auto count = static_cast<uint32_t>(input.size());
        std::string text(2 * input.size() + 1, '\0');
        myitoa(address(input), text.data(), count);
        Bytes output(input.size() + 1, kUntouched);
        // The length counts digits, without the terminating zero.
        myatoi(text.c_str(), output.data(), 2 * count);
        EXPECT_EQ(Bytes(output.begin(), output.end() - 1), input);
        EXPECT_EQ(output.back(), 0);
    }
}

TEST(HexCodec, AbsentPointersDoNothing) {
    const unsigned char bytes[] = {0x12, 0x34};
    char text[] = "untouched";
    myitoa(nullptr, text, 2);
    EXPECT_STREQ(text, "untouched");
    myitoa(bytes, nullptr, 2);

    unsigned char decoded[] = {kUntouched, kUntouched};
    myatoi(nullptr, decoded, 2);
    EXPECT_EQ(decoded[0], kUntouched);
    // With no output to inspect, returning without a crash is the check.
    myatoi("12", nullptr, 2);
}

}  // namespace
