// Property-list reader: any bytes (up to the reader's limit and a little beyond) are read or
// refused without a crash, an assertion in the underlying reader, or work out of proportion to
// their size (the fuzzer's -timeout and -rss_limit_mb catch those). A list that is read converts
// to a dictionary whose description can be made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kPropertyListMaxFileSize + 16) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    Ref<NSDictionary> dictionary = dictionaryWithPropertyListData(bytes, &error);
    if (dictionary) {
        (void)dictionary->description();
    } else if (error.empty()) {
        __builtin_trap();  // every refusal says why
    }
    return 0;
}
