// Base64 decoding of any text: the decoder reads nothing past the first byte outside the
// alphabet, writes no more than Base64decode_len says, and re-encoding gives the text back up
// to that byte when it is a whole encoding.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "billingcode/billingcode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
    int room = Base64decode_len(text.c_str());
    std::vector<char> decoded(static_cast<std::size_t>(room));
    int count = Base64decode(decoded.data(), text.c_str());
    if (count < 0 || count + 1 > room) __builtin_trap();

    std::vector<char> encoded(static_cast<std::size_t>(Base64encode_len(count)));
    int written = Base64encode(encoded.data(), decoded.data(), count);
    if (written != Base64encode_len(count)) __builtin_trap();
    std::size_t k = 0;
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (k < text.size() && text[k] != '\0' && std::strchr(alphabet, text[k])) ++k;
    if (k % 4 == 0 && std::memcmp(encoded.data(), text.data(), k) != 0) __builtin_trap();
    return 0;
}
