// billingcode.conf and a code list from any bytes: either refused with the line that is wrong,
// or read into a configuration whose every queue gets a policy of the four; a refusal's text
// never holds a line break or another control character.
#include <cstdint>
#include <string>
#include <string_view>

#include "conf/Config.h"
#include "queue/CodeList.h"

namespace {

void checkText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<conf::Config> config = conf::parseConfig(text);
    if (config) {
        for (const conf::QueueSection& section : config->queues) {
            const conf::QueuePolicy policy = config->policyFor(section.name);
            if (section.policy && policy.policy != *section.policy) __builtin_trap();
            if (static_cast<int>(policy.policy) < 0 || static_cast<int>(policy.policy) > 3)
                __builtin_trap();
        }
        (void)config->policyFor("Office");
    } else {
        if (config.reason().rfind("line ", 0) != 0) __builtin_trap();
        checkText(config.reason());
    }
    const Result<queue::CodeList> list = queue::parseCodeList(text);
    if (list) {
        (void)list->allows("ACC-1", "");
        (void)list->allows("ACC-1", "S-7");
    } else if (list.reason().rfind("line ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
