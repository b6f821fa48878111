// The code cipher's three functions on any text, key text, capacity and input length, every
// buffer on the heap at exactly its size (the texts with their terminating zero and nothing more,
// the outputs at the capacity given), so the sanitizers catch a byte read or written past it.
//
// Each input chooses the fixed-key setting: the key set in LLVMFuzzerInitialize, the same key in
// lower case with blanks around it, no setting, or a malformed one (which must give no key, and
// not fall back on a key file). Results are checked against libcrypto's EVP interface (AES-128,
// ECB, no padding), apart from the code under test:
//   - my_aes_encrypt2 zeroes all capacity bytes and enciphers the whole blocks that fit of the
//     text zero-filled under the last 16 bytes of the key text; an empty text or a key text
//     shorter than 16 bytes leaves the output all zero;
//   - my_aes_encrypt does the same under the fixed key, and only zeroes without one;
//   - my_aes_decrypt deciphers the whole blocks of its input into an output of exactly that
//     size (and at least 1), and without a key writes only a zero first byte;
//   - decrypting what was encrypted gives the text back, zero-filled to its blocks.
// The key is never printed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "billingcode/billingcode.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/EvpCipher.h"

namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kMaxCapacity = 1024;

// The fixed key of this run, its bytes and its settings.
constexpr unsigned char kFixedKey[kBlock] = {0x3C, 0x91, 0x0E, 0x7A, 0xD4, 0x25, 0x68, 0xB3,
                                             0x1F, 0xE0, 0x4D, 0x96, 0x52, 0xAB, 0x07, 0xC8};
std::string gKeyUpper, gKeyLowerBlanks;

std::string hexOf(const unsigned char* bytes, std::size_t count, const char* digits) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

// A heap copy of exactly `count` bytes (none at all for 0).
std::unique_ptr<unsigned char[]> copyOf(std::string_view bytes, std::size_t count) {
    auto copy = std::make_unique<unsigned char[]>(count);
    std::memcpy(copy.get(), bytes.data(), std::min(count, bytes.size()));
    return copy;
}

// A zero-terminated heap copy of `bytes`: exactly its length and the zero.
std::unique_ptr<unsigned char[]> textOf(std::string_view bytes) {
    auto text = std::make_unique<unsigned char[]>(bytes.size() + 1);
    std::memcpy(text.get(), bytes.data(), bytes.size());
    text[bytes.size()] = 0;
    return text;
}

// AES-128-ECB of whole blocks under `key`, by EVP.
std::string evp(bool encrypt, const unsigned char* key, const unsigned char* in,
                std::size_t count) {
    std::optional<std::string> out =
        evp_cipher::aes128Ecb(encrypt, {reinterpret_cast<const char*>(in), count},
                              {reinterpret_cast<const char*>(key), kBlock});
    FUZZ_CHECK(out.has_value());
    return *out;
}

// What an encryption under `key` (none: no key) of the zero-terminated `text` into `capacity`
// bytes gives: the whole blocks that fit of the text zero-filled, enciphered, then zeroes.
std::string expectedCipher(const unsigned char* key, const unsigned char* text,
                           std::size_t capacity) {
    std::string out(capacity, '\0');
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    if (!key || length == 0) return out;
    const std::size_t blocks = std::min((length + kBlock - 1) / kBlock, capacity / kBlock);
    std::string plain(blocks * kBlock, '\0');
    std::memcpy(plain.data(), text, std::min(length, plain.size()));
    const std::string cipher =
        evp(true, key, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    std::memcpy(out.data(), cipher.data(), cipher.size());
    return out;
}

bool same(const unsigned char* bytes, const std::string& expected) {
    return expected.empty() || std::memcmp(bytes, expected.data(), expected.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gKeyUpper = hexOf(kFixedKey, kBlock, "0123456789ABCDEF");
    gKeyLowerBlanks = " \t" + hexOf(kFixedKey, kBlock, "0123456789abcdef") + "\n ";
    setenv("BILLINGCODE_FIXED_KEY", gKeyUpper.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    FuzzInput in(data, size);

    // The fixed-key setting of this input.
    const std::size_t setting = in.choice(4);
    switch (setting) {
    case 0:
        setenv("BILLINGCODE_FIXED_KEY", gKeyUpper.c_str(), 1);
        break;
    case 1:
        setenv("BILLINGCODE_FIXED_KEY", gKeyLowerBlanks.c_str(), 1);
        break;
    case 2:
        unsetenv("BILLINGCODE_FIXED_KEY");
        break;
    default:
        setenv("BILLINGCODE_FIXED_KEY", gKeyUpper.substr(1).c_str(), 1);
        break;
    }
    const unsigned char* fixedKey = setting <= 1 ? kFixedKey : nullptr;

    const std::size_t capacity = in.u16() % (kMaxCapacity + 1);
    const std::size_t decryptLength = in.u16() % (kMaxCapacity + 1);
    const auto text = textOf(in.sizedBytes());
    const std::string_view keyBytes = in.sizedBytes();
    const auto keyText = textOf(keyBytes);
    const std::string_view rest = in.rest();

    // Under a key text.
    {
        auto output = std::make_unique<unsigned char[]>(capacity);
        std::memset(output.get(), 0xA5, capacity);
        my_aes_encrypt2(text.get(), keyText.get(), output.get(), capacity);
        const std::size_t keyLength = std::strlen(reinterpret_cast<const char*>(keyText.get()));
        const unsigned char* key = keyLength >= kBlock ? keyText.get() + keyLength - kBlock
                                                       : nullptr;
        FUZZ_CHECK(same(output.get(), expectedCipher(key, text.get(), capacity)));
    }

    // Under the fixed key, and back.
    {
        auto output = std::make_unique<unsigned char[]>(capacity);
        std::memset(output.get(), 0xA5, capacity);
        my_aes_encrypt(text.get(), output.get(), capacity);
        const std::string expected = expectedCipher(fixedKey, text.get(), capacity);
        FUZZ_CHECK(same(output.get(), expected));

        const std::size_t whole = capacity / kBlock * kBlock;
        auto plain = std::make_unique<unsigned char[]>(std::max<std::size_t>(whole, 1));
        std::memset(plain.get(), 0xA5, std::max<std::size_t>(whole, 1));
        my_aes_decrypt(output.get(), capacity, plain.get());
        if (!fixedKey) {
            FUZZ_CHECK(plain[0] == 0);
            for (std::size_t i = 1; i < whole; ++i) FUZZ_CHECK(plain[i] == 0xA5);
        } else if (whole > 0) {
            // The text zero-filled to the blocks that fit; past the text's blocks the output
            // was zero, which deciphers to something else, so only the text's blocks compare.
            const std::size_t length = std::strlen(reinterpret_cast<const char*>(text.get()));
            const std::size_t blocks = std::min((length + kBlock - 1) / kBlock, whole / kBlock);
            std::string filled(blocks * kBlock, '\0');
            std::memcpy(filled.data(), text.get(), std::min(length, filled.size()));
            FUZZ_CHECK(same(plain.get(), filled));
        } else {
            FUZZ_CHECK(plain[0] == 0);
        }
    }

    // Deciphering any bytes.
    {
        const auto input = copyOf(rest, decryptLength);
        const std::size_t whole = decryptLength / kBlock * kBlock;
        const std::size_t room = std::max<std::size_t>(whole, 1);
        auto plain = std::make_unique<unsigned char[]>(room);
        std::memset(plain.get(), 0xA5, room);
        my_aes_decrypt(input.get(), decryptLength, plain.get());
        if (fixedKey && whole > 0) {
            FUZZ_CHECK(same(plain.get(), evp(false, fixedKey, input.get(), whole)));
        } else {
            FUZZ_CHECK(plain[0] == 0);
            for (std::size_t i = 1; i < room; ++i) FUZZ_CHECK(plain[i] == 0xA5);
        }
    }
    return 0;
}
