// ReplaceSpaceCode: on any bytes and any count within them, each of the first count bytes either
// stays or, when it is a control character other than the tab or a quotation mark, becomes a
// space; nothing outside the count is touched, and a second pass changes nothing.
//
// The first input byte chooses the count (its value modulo the rest's length plus one, or a
// negative count when it is 255); the rest are the buffer, in an exact-size heap copy so a write
// past the count's end is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "billingcode/billingcode.h"

namespace {

bool replaced(unsigned char byte) { return (byte >= 1 && byte <= 31 && byte != 9) || byte == 34; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;
    const std::size_t length = size - 1;
    const long count = data[0] == 255 ? -static_cast<long>(length) - 1
                                      : static_cast<long>(data[0] % (length + 1));
    std::vector<char> buffer(data + 1, data + size);
    ReplaceSpaceCode(buffer.data(), count);
    for (std::size_t i = 0; i < length; ++i) {
        const auto in = data[1 + i];
        const auto out = static_cast<unsigned char>(buffer[i]);
        const bool treated = count > 0 && i < static_cast<std::size_t>(count);
        if (out != (treated && replaced(in) ? ' ' : in)) __builtin_trap();
    }
    std::vector<char> again = buffer;
    ReplaceSpaceCode(again.data(), count);
    if (again != buffer) __builtin_trap();
    return 0;
}
