// The record's hexadecimal codec: bytes to upper-case digit pairs and back.
//
// The decoder is the printer side's own arithmetic, kept exactly: it does not validate digits, it
// maps every byte to a value with one comparison, so lower-case letters and other characters give
// the values the printer would compute for them.
#include <cstddef>

#include "billingcode/billingcode.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value the printer gives one character: digits and upper-case letters as hexadecimal,
// anything else by the same offsets (so 'a' is 0x2A and the zero byte is -0x30).
constexpr int digitValue(char c) {
    const int byte = static_cast<unsigned char>(c);
    return byte < 0x3A ? byte - 0x30 : byte - 0x37;
}

// The same values modulo 256, a table of every byte: the decoder's arithmetic is modulo 256 too.
struct DigitTable {
    unsigned char value[256];
    constexpr DigitTable() : value() {
        for (int byte = 0; byte < 256; ++byte)
            value[byte] = static_cast<unsigned char>(digitValue(static_cast<char>(byte)) & 0xFF);
    }
};
constexpr DigitTable kDigitValues;

}  // namespace

extern "C" {

BC_EXPORT void myitoa(const unsigned char* bytes, char* text, uint32_t count) {
    if (!bytes || !text) return;
    const std::size_t n = count;
    for (std::size_t i = 0; i < n; ++i) {
        text[2 * i] = kHexDigits[bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    text[2 * n] = '\0';
}

BC_EXPORT void myatoi(const char* text, unsigned char* bytes, uint32_t length) {
    if (!text || !bytes) return;
    std::size_t written = 0;
    // With an odd length the last pair's second character is text[length], the terminating zero
    // that the caller guarantees.
    for (std::size_t i = 0; i < length; i += 2) {
        const unsigned value = 16u * kDigitValues.value[static_cast<unsigned char>(text[i])] +
                               kDigitValues.value[static_cast<unsigned char>(text[i + 1])];
        bytes[written++] = static_cast<unsigned char>(value & 0xFF);
    }
    bytes[written] = 0;
}

}  // extern "C"
