// Base64, every buffer on the heap at exactly the size the header gives:
//   - decoding any text: the text is cut just after its first byte outside the alphabet, with no
//     zero after it, so a read past that byte is caught; Base64decode_len gives the room of
//     ((k + 3) / 4) * 3 + 1 bytes for k alphabet characters, the decoder writes the bytes a
//     decoder of our own gives and a zero, and returns their count;
//   - any bytes: Base64encode_len(count) bytes take the encoding (alphabet characters and
//     padding, then a zero), and decoding that text gives the bytes back.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "billingcode/billingcode.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sixBits(unsigned char c) {
    if (c == 0) return -1;
    const char* found = std::strchr(kAlphabet, c);
    return found ? static_cast<int>(found - kAlphabet) : -1;
}

// The bytes of k alphabet characters, four characters to three bytes, a short last group of
// two or three characters giving one or two bytes and a lone one nothing.
std::string decodeGroups(const unsigned char* text, std::size_t k) {
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < k; ++i) {
        bits = (bits << 6) | static_cast<std::uint32_t>(sixBits(text[i]));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16 * 1024) return 0;

    // Decoding: the text up to and including its first byte outside the alphabet (or all of it
    // and a zero), and nothing after.
    {
        std::size_t k = 0;
        while (k < size && sixBits(data[k]) >= 0) ++k;
        const std::size_t length = k + 1;
        auto text = std::make_unique<unsigned char[]>(length);
        std::memcpy(text.get(), data, k);
        text[k] = k < size ? data[k] : 0;
        const auto* source = reinterpret_cast<const char*>(text.get());

        const int room = Base64decode_len(source);
        check(room == static_cast<int>((k + 3) / 4 * 3 + 1));
        auto decoded = std::make_unique<char[]>(static_cast<std::size_t>(room));
        const int count = Base64decode(decoded.get(), source);
        const std::string expected = decodeGroups(text.get(), k);
        check(count == static_cast<int>(expected.size()));
        check(std::memcmp(decoded.get(), expected.data(), expected.size()) == 0);
        check(decoded[static_cast<std::size_t>(count)] == '\0');
    }

    // A round trip of the bytes.
    {
        const int count = static_cast<int>(size);
        auto bytes = std::make_unique<char[]>(size == 0 ? 1 : size);
        if (size) std::memcpy(bytes.get(), data, size);
        const int room = Base64encode_len(count);
        check(room == (count <= 0 ? 1 : (count + 2) / 3 * 4 + 1));
        auto encoded = std::make_unique<char[]>(static_cast<std::size_t>(room));
        const int written = Base64encode(encoded.get(), bytes.get(), count);
        check(written == room);
        const std::size_t chars = static_cast<std::size_t>(room) - 1;
        const std::size_t padding = (3 - size % 3) % 3;
        for (std::size_t i = 0; i < chars; ++i)
            check(i + padding >= chars ? encoded[i] == '=' : sixBits(encoded[i]) >= 0);
        check(encoded[chars] == '\0');

        const int back = Base64decode_len(encoded.get());
        check(back >= count + 1);
        auto decoded = std::make_unique<char[]>(static_cast<std::size_t>(back));
        check(Base64decode(decoded.get(), encoded.get()) == count);
        check(size == 0 || std::memcmp(decoded.get(), data, size) == 0);
        check(decoded[size] == '\0');
    }
    return 0;
}
