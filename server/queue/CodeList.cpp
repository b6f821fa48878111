#include "queue/CodeList.h"

#include "base/Text.h"

namespace queue {

bool CodeList::allows(std::string_view main, std::string_view sub) const {
    const auto found = mains_.find(std::string(main));
    if (found == mains_.end()) return false;
    return sub.empty() || found->second.any || found->second.codes.contains(std::string(sub));
}

Result<CodeList> parseCodeList(std::string_view text) {
    CodeList list;
    base::Lines lines(text);
    std::string_view line;
    while (lines.next(&line)) {
        if (line.empty() || line.front() == '#') continue;
        auto [main, rest] = base::firstWord(line);
        const bool hasList = main.back() == ':';
        if (hasList) main.remove_suffix(1);
        if (main.empty())
            return Failure{"line " + std::to_string(lines.number()) + ": a main code is missing"};
        if (!hasList && !rest.empty())
            return Failure{"line " + std::to_string(lines.number()) +
                           ": several codes without a \":\" after the main code"};
        CodeList::SubCodes& subs = list.mains_[std::string(main)];
        if (!hasList) subs.any = true;
        while (!rest.empty()) {
            auto [sub, after] = base::firstWord(rest);
            subs.codes.emplace(sub);
            rest = after;
        }
    }
    return list;
}

}  // namespace queue
