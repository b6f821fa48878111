// Hexadecimal codec, every buffer on the heap at exactly the size the header gives, so the
// sanitizers catch a byte read or written past it:
//   - myatoi on any text of any length (the text buffer holds the length's bytes and the
//     terminating zero and nothing more; the output (length + 1) / 2 + 1 bytes) writes the bytes
//     the printer's arithmetic gives, worked out here on its own, and a zero after them;
//   - myitoa of any bytes (text 2 * count + 1 bytes) writes upper-case digits and a zero, and
//     myatoi of those digits (output count + 1 bytes) gives the bytes back.
#include <cstdint>
#include <cstring>
#include <memory>

#include "billingcode/billingcode.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A heap block of exactly `size` bytes (at least one, so an empty one still has an address).
std::unique_ptr<unsigned char[]> block(std::size_t size) {
    return std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
}

// The value the printer gives one character, as the header states it.
int printerValue(unsigned char c) { return c < 0x3A ? c - 0x30 : c - 0x37; }

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const auto count = static_cast<std::uint32_t>(size);

    // Any text as digits.
    {
        auto text = block(size + 1);
        if (size) std::memcpy(text.get(), data, size);
        text[size] = 0;
        const std::size_t out = (size + 1) / 2 + 1;
        auto bytes = block(out);
        std::memset(bytes.get(), 0xEE, out);
        myatoi(reinterpret_cast<const char*>(text.get()), bytes.get(), count);
        for (std::size_t i = 0; 2 * i < size; ++i) {
            const int value = 16 * printerValue(text[2 * i]) + printerValue(text[2 * i + 1]);
            check(bytes[i] == static_cast<unsigned char>(value & 0xFF));
        }
        check(bytes[out - 1] == 0);
    }

    // Any bytes as digits and back.
    {
        auto bytes = block(size);
        if (size) std::memcpy(bytes.get(), data, size);
        const std::size_t digits = 2 * size;
        auto text = std::make_unique<char[]>(digits + 1);
        std::memset(text.get(), 'x', digits + 1);
        myitoa(bytes.get(), text.get(), count);
        for (std::size_t i = 0; i < digits; ++i) check(isUpperHexDigit(text[i]));
        check(text[digits] == '\0');

        auto back = block(size + 1);
        std::memset(back.get(), 0xEE, size + 1);
        myatoi(text.get(), back.get(), 2 * count);
        check(size == 0 || std::memcmp(back.get(), data, size) == 0);
        check(back[size] == 0);
    }
    return 0;
}
