// billingcode.conf and a queue's accounts file (as lines, and as CSV) from any bytes: either
// refused with the line that is wrong, or read into a configuration whose every queue gets a
// policy of the four, and into accounts whose answers agree with each other; a refusal's text
// never holds a line break or another control character.
#include <cstdint>
#include <string>
#include <string_view>

#include "conf/Accounts.h"
#include "conf/Config.h"

namespace {

void checkText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) __builtin_trap();
}

// Everyone is in every group: a code's groups let in whoever it does not name.
class EveryGroup final : public conf::GroupDatabase {
public:
    bool isMember(std::string_view, std::string_view) const override { return true; }
};

// The answers about `main` and `sub` agree: a code that may be used is allowed, a listed code is
// found, a sub code found is allowed.
void checkAnswers(const conf::Accounts& accounts, std::string_view main, std::string_view sub) {
    static const EveryGroup everyGroup;
    const bool allowed = accounts.allows(main, sub);
    if (accounts.mayUse(main, sub, "alice", everyGroup) && !allowed) __builtin_trap();
    if ((accounts.find(main) != nullptr) != accounts.allows(main, {})) __builtin_trap();
    if (const conf::Account* found = accounts.find(main); found && found->code != main)
        __builtin_trap();
    if (const conf::Account* found = accounts.findSub(main, sub))
        if (found->code != sub || !allowed) __builtin_trap();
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
    for (const char* fileName : {"office.codes", "office.csv"}) {
        const Result<conf::Accounts> accounts = conf::parseAccounts(text, fileName);
        if (!accounts) {
            if (accounts.reason().rfind("line ", 0) != 0) __builtin_trap();
            checkText(accounts.reason());
            continue;
        }
        // the codes of the input's first line, as a line file and a CSV file would give them
        const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
        const std::size_t cut = first.find_first_of(" \t,:");
        const std::string_view main = first.substr(0, cut);
        const std::string_view rest = cut == std::string_view::npos ? std::string_view()
                                                                    : first.substr(cut + 1);
        const std::string_view sub = rest.substr(0, rest.find_first_of(" \t,"));
        for (const auto& [m, s] : {std::pair{main, sub}, std::pair{main, std::string_view()},
                                   std::pair{std::string_view("ACC-1"), std::string_view("S-7")}})
            checkAnswers(*accounts, m, s);
    }
    return 0;
}
