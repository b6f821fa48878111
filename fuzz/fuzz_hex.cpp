// Hexadecimal codec: encoding any bytes and decoding the digits gives the bytes back, and
// decoding any text writes no more than (length + 1) / 2 + 1 bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "billingcode/billingcode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const auto count = static_cast<std::uint32_t>(size);
    std::vector<char> text(2 * size + 1);
    myitoa(data, text.data(), count);
    std::vector<unsigned char> back(size + 1);
    myatoi(text.data(), back.data(), 2 * count);
    for (std::size_t i = 0; i < size; ++i)
        if (back[i] != data[i]) __builtin_trap();
    if (back[size] != 0) __builtin_trap();

    std::string raw(reinterpret_cast<const char*>(data), size);  // keeps its terminating zero
    std::vector<unsigned char> decoded((size + 1) / 2 + 1);
    myatoi(raw.c_str(), decoded.data(), count);
    return 0;
}
