// Base64 of the record's enciphered codes: the standard alphabet with "=" padding, no line
// breaks, and a zero byte after every result so the texts can be stored as C strings.
//
// The decoder takes the text up to its first byte outside the alphabet (padding, a line break,
// the terminating zero) and never reads past that byte. A final group of 2 or 3 characters gives
// 1 or 2 bytes; a lone final character gives none.
#include <array>
#include <climits>
#include <cstddef>

#include "billingcode/billingcode.h"

static constexpr char basis_64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The marker pr2six gives every byte outside the alphabet.
static constexpr unsigned char kNotBase64 = 64;

// The 6-bit value of each alphabet character, kNotBase64 for every other byte.
static constexpr std::array<unsigned char, 256> pr2six = [] {
    std::array<unsigned char, 256> table{};
    table.fill(kNotBase64);
    for (unsigned char value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(basis_64[value])] = value;
    return table;
}();

namespace {

constexpr unsigned char sixBits(char c) { return pr2six[static_cast<unsigned char>(c)]; }

// The largest count whose encoding, with its zero byte, still has a length that fits an int.
constexpr int kMaxEncodeCount = (INT_MAX - 1) / 4 * 3;
static_assert((kMaxEncodeCount + 2) / 3 * 4 + 1 <= INT_MAX);

// Decoding stops counting here: a longer text's decoded length would not fit an int.
constexpr std::size_t kMaxDecodeChars = static_cast<std::size_t>(INT_MAX - 1) / 3 * 4;

// The number of leading alphabet characters of `source`, or kMaxDecodeChars + 1 when there are
// more than kMaxDecodeChars of them.
std::size_t alphabetPrefix(const char* source) {
    std::size_t count = 0;
    while (count <= kMaxDecodeChars && sixBits(source[count]) != kNotBase64) ++count;
    return count;
}

int decodedLength(std::size_t chars) { return static_cast<int>((chars + 3) / 4 * 3); }

}  // namespace

extern "C" {

BC_EXPORT int Base64encode_len(int count) {
    if (count <= 0) return 1;
    if (count > kMaxEncodeCount) return 0;
    return (count + 2) / 3 * 4 + 1;
}

BC_EXPORT int Base64encode(char* destination, const char* source, int count) {
    if (!destination || !source || count > kMaxEncodeCount) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    char* out = destination;
    int i = 0;
    for (; count - i >= 3; i += 3) {
        *out++ = basis_64[bytes[i] >> 2];
        *out++ = basis_64[((bytes[i] & 0x03) << 4) | (bytes[i + 1] >> 4)];
        *out++ = basis_64[((bytes[i + 1] & 0x0F) << 2) | (bytes[i + 2] >> 6)];
        *out++ = basis_64[bytes[i + 2] & 0x3F];
    }
    if (count - i == 1) {
        *out++ = basis_64[bytes[i] >> 2];
        *out++ = basis_64[(bytes[i] & 0x03) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (count - i == 2) {
        *out++ = basis_64[bytes[i] >> 2];
        *out++ = basis_64[((bytes[i] & 0x03) << 4) | (bytes[i + 1] >> 4)];
        *out++ = basis_64[(bytes[i + 1] & 0x0F) << 2];
        *out++ = '=';
    }
    *out++ = '\0';
    return static_cast<int>(out - destination);
}

BC_EXPORT int Base64decode_len(const char* source) {
    if (!source) return 0;
    const std::size_t chars = alphabetPrefix(source);
    if (chars > kMaxDecodeChars) return 0;
    return decodedLength(chars) + 1;
}

BC_EXPORT int Base64decode(char* destination, const char* source) {
    if (!destination || !source) return 0;
    const std::size_t chars = alphabetPrefix(source);
    if (chars > kMaxDecodeChars) return 0;
    auto* out = reinterpret_cast<unsigned char*>(destination);
    std::size_t i = 0;
    for (; chars - i >= 4; i += 4) {
        const unsigned char a = sixBits(source[i]), b = sixBits(source[i + 1]);
        const unsigned char c = sixBits(source[i + 2]), d = sixBits(source[i + 3]);
        *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
        *out++ = static_cast<unsigned char>(b << 4 | c >> 2);
        *out++ = static_cast<unsigned char>(c << 6 | d);
    }
    const std::size_t tail = chars - i;
    if (tail >= 2) {
        const unsigned char a = sixBits(source[i]), b = sixBits(source[i + 1]);
        *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
        if (tail == 3) {
            const unsigned char c = sixBits(source[i + 2]);
            *out++ = static_cast<unsigned char>(b << 4 | c >> 2);
        }
    }
    *out = 0;
    // The full groups' bytes less what the missing characters of a short last group would give.
    return decodedLength(chars) - static_cast<int>((4 - chars % 4) % 4);
}

}  // extern "C"
