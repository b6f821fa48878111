#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "billingcode/billingcode.h"
#include "settings/FixedKey.h"
#include "tests/support/ScopedEnv.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned char kUntouched = 0xEE;

// Hexadecimal of either case (the openssl command line writes lower case, which the record's own
// decoder does not take as hexadecimal).
Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const Bytes& bytes) {
    std::string hex(2 * bytes.size() + 1, '\0');
    myitoa(bytes.data(), hex.data(), static_cast<uint32_t>(bytes.size()));
    hex.pop_back();
    return hex;
}

const unsigned char* u(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

Bytes encrypt2(const std::string& text, const std::string& keyText, std::size_t capacity = 64) {
    Bytes output(capacity, kUntouched);
    my_aes_encrypt2(u(text.c_str()), u(keyText.c_str()), output.data(), output.size());
    return output;
}

// `block` followed by zero bytes up to `size`.
Bytes zeroFilled(Bytes block, std::size_t size) {
    block.resize(size, 0);
    return block;
}

// ---- Under a key text -------------------------------------------------------------------------

struct CipherFixture {
    std::string keyText, code, cipherHex, cipherBase64;
};

// Rows of tests/data/settings/code-cipher.tsv, made by the openssl command line (see the README
// there).
std::vector<CipherFixture> cipherFixtures() {
    std::ifstream file(BC_TEST_DATA "/settings/code-cipher.tsv");
    std::vector<CipherFixture> rows;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        CipherFixture row;
        std::getline(fields, row.keyText, '\t');
        std::getline(fields, row.code, '\t');
        std::getline(fields, row.cipherHex, '\t');
        std::getline(fields, row.cipherBase64, '\t');
        rows.push_back(row);
    }
    return rows;
}

TEST(CodeCipher, MatchesTheOpensslFixturesAsHexAndBase64) {
    const auto rows = cipherFixtures();
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) {
        const Bytes cipher = fromHex(row.cipherHex);
        const Bytes output = encrypt2(row.code, row.keyText);
        EXPECT_EQ(output, zeroFilled(cipher, 64)) << row.code << ": the rest must be zero";

        // As the record stores it: upper-case hexadecimal and Base64.
        std::string upperHex = row.cipherHex;
        for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(toHex(Bytes(output.begin(), output.begin() + cipher.size())), upperHex);
        std::string base64(Base64encode_len(static_cast<int>(cipher.size())), '\0');
        EXPECT_EQ(Base64encode(base64.data(), reinterpret_cast<const char*>(output.data()),
                               static_cast<int>(cipher.size())),
                  static_cast<int>(base64.size()));
        EXPECT_EQ(base64.c_str(), row.cipherBase64) << row.code;
    }
}

TEST(CodeCipher, EachBlockIsEncipheredByItself) {
    const std::string keyText = "Tue, 05 Mar 2024 14:07:09 +0900";
    const Bytes a = encrypt2("0123456789ABCDEFx", keyText);
    const Bytes b = encrypt2("0123456789ABCDEFyz", keyText);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 16, a.begin() + 32, b.begin() + 16));
}

TEST(CodeCipher, OnlyTheLast16BytesOfTheKeyTextCount) {
    const std::string code = "4711";
    const Bytes reference = encrypt2(code, "Tue, 05 Mar 2024 14:07:09 +0900");
    EXPECT_EQ(encrypt2(code, "Wed, 06 Mar 2024 14:07:09 +0900"), reference);  // same last 16
    EXPECT_EQ(encrypt2(code, "4 14:07:09 +0900"), reference);  // those 16 bytes alone
    EXPECT_NE(encrypt2(code, "Tue, 05 Mar 2024 14:07:10 +0900"), reference);
    EXPECT_NE(encrypt2(code, "Tue, 05 Mar 2025 14:07:09 +0900"), reference);
}

TEST(CodeCipher, EmptyTextOrShortKeyTextLeavesTheOutputAllZero) {
    EXPECT_EQ(encrypt2("", "Tue, 05 Mar 2024 14:07:09 +0900", 40), Bytes(40, 0));

    // 15 characters in a heap block of exactly 16 bytes: a read before it would show under ASan.
    const char shortKey[] = "0123456789abcde";
    auto keyText = std::make_unique<unsigned char[]>(sizeof shortKey);
    std::memcpy(keyText.get(), shortKey, sizeof shortKey);
    Bytes output(32, kUntouched);
    my_aes_encrypt2(u("4711"), keyText.get(), output.data(), output.size());
    EXPECT_EQ(output, Bytes(32, 0));
}

TEST(CodeCipher, WritesOnlyTheWholeBlocksThatFitTheCapacity) {
    const std::string keyText = "Tue, 05 Mar 2024 14:07:09 +0900";
    const std::string code = "0123456789ABCDEFG";  // two blocks
    const Bytes full = encrypt2(code, keyText, 32);
    struct Case {
        std::size_t capacity;
        std::size_t blocks;
    };
    const std::vector<Case> cases = {
        {0, 0}, {10, 0}, {16, 1}, {20, 1}, {31, 1}, {32, 2},
    };
    for (const auto& c : cases) {
        // Exactly `capacity` bytes on the heap: a write past them would show under ASan.
        auto output = std::make_unique<unsigned char[]>(c.capacity);
        std::memset(output.get(), kUntouched, c.capacity);
        my_aes_encrypt2(u(code.c_str()), u(keyText.c_str()), output.get(), c.capacity);
        const Bytes written(output.get(), output.get() + c.capacity);
        EXPECT_EQ(written,
                  zeroFilled(Bytes(full.begin(), full.begin() + 16 * c.blocks), c.capacity))
            << c.capacity;
    }
}

TEST(CodeCipher, AbsentPointersLeaveTheOutputUntouched) {
    Bytes output(32, kUntouched);
    my_aes_encrypt2(nullptr, u("0123456789abcdef"), output.data(), output.size());
    my_aes_encrypt2(u("4711"), nullptr, output.data(), output.size());
    my_aes_encrypt2(u("4711"), u("0123456789abcdef"), nullptr, 32);
    my_aes_encrypt(nullptr, output.data(), output.size());
    my_aes_decrypt(nullptr, 16, output.data());
    EXPECT_EQ(output, Bytes(32, kUntouched));
}

// ---- Under the fixed key ----------------------------------------------------------------------

class FixedKeyCipher : public ::testing::Test {
protected:
    void useKey(std::optional<std::string> hex) { environment.set(kFixedKeyVariable, hex); }
    ScopedEnvironment environment;
};

// FIPS-197 appendix B: its plain text has no zero byte, so it passes as a zero-terminated code.
TEST_F(FixedKeyCipher, EnciphersAndDeciphersThePublishedExample) {
    useKey("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes plain = fromHex("3243f6a8885a308d313198a2e0370734");
    const Bytes cipher = fromHex("3925841d02dc09fbdc118597196a0b32");

    std::string text(plain.begin(), plain.end());
    Bytes output(32, kUntouched);
    my_aes_encrypt(u(text.c_str()), output.data(), output.size());
    EXPECT_EQ(output, zeroFilled(cipher, 32));

    Bytes decrypted(17, kUntouched);
    my_aes_decrypt(cipher.data(), cipher.size(), decrypted.data());
    EXPECT_EQ(Bytes(decrypted.begin(), decrypted.begin() + 16), plain);
    EXPECT_EQ(decrypted[16], kUntouched) << "nothing is written after the last block";
}

// FIPS-197 appendix C.1; its plain text starts with a zero byte, so only deciphering can take it.
TEST_F(FixedKeyCipher, DeciphersWholeBlocksOnlyAndReadsNothingPastTheLength) {
    useKey("000102030405060708090A0B0C0D0E0F");
    const Bytes cipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    Bytes twice = plain;
    twice.insert(twice.end(), plain.begin(), plain.end());
    struct Case {
        std::size_t length;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {16, plain}, {20, plain},  // a 4-byte tail is ignored
        {36, twice}, {5, {0}},     // no whole block: only the empty text
        {0, {0}},
    };
    for (const auto& c : cases) {
        // The input is exactly `length` bytes on the heap, so a read past it shows under ASan.
        auto input = std::make_unique<unsigned char[]>(c.length);
        for (std::size_t i = 0; i < c.length; ++i) input[i] = cipher[i % 16];
        Bytes output(c.expected.size() + 4, kUntouched);
        my_aes_decrypt(input.get(), c.length, output.data());
        Bytes expected = c.expected;
        expected.resize(output.size(), kUntouched);  // nothing after the last block
        EXPECT_EQ(output, expected) << c.length;
    }
}

// Without a key nothing is enciphered or deciphered, but the output is left as the functions'
// own first steps leave it: all zero over the capacity for the encryption, the empty text for
// the decryption. The buffers start as 0xAA, so a caller never reads stale bytes as a result.
TEST_F(FixedKeyCipher, WithoutAValidFixedKeyTheOutputIsClearedAndNothingElseWritten) {
    constexpr unsigned char kStale = 0xAA;
    const std::vector<std::optional<std::string>> settings = {
        std::nullopt,
        "",                                    // empty counts as unset
        "2b7e151628aed2a6abf7158809cf4f3",     // 31 digits
        "2b7e151628aed2a6abf7158809cf4f3z",    // not hexadecimal
        "2b7e151628aed2a6abf7158809cf4f3c00",  // 34 digits
    };
    const Bytes cipher = fromHex("3925841d02dc09fbdc118597196a0b32");
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.value_or("(unset)"));
        useKey(setting);
        for (const char* text : {"4711", ""}) {
            Bytes output(40, kStale);
            my_aes_encrypt(u(text), output.data(), 32);
            Bytes expected(32, 0);
            expected.resize(40, kStale);  // nothing past the capacity
            EXPECT_EQ(output, expected) << '"' << text << '"';
        }
        Bytes output(32, kStale);
        my_aes_decrypt(cipher.data(), cipher.size(), output.data());
        Bytes expected(32, kStale);
        expected[0] = 0;  // the empty text, and no plain text after it
        EXPECT_EQ(output, expected);
    }
}

TEST_F(FixedKeyCipher, EmptyTextZeroesTheWholeCapacity) {
    useKey("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes output(40, kUntouched);
    my_aes_encrypt(u(""), output.data(), output.size());
    EXPECT_EQ(output, Bytes(40, 0));
}

}  // namespace
