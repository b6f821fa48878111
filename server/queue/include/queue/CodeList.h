// A queue's list of the main codes it accepts, and the sub codes allowed under each, from a text
// file of lines:
//
//     # a comment (a line whose first non-blank character is #)
//     OFFICE                any sub code, or none, under the main code OFFICE
//     LAB: A1 A2            under LAB, the sub code A1 or A2, or no sub code
//     ADMIN:                under ADMIN, no sub code at all
//
// Codes are separated by blanks (spaces or tabs) and compared byte for byte, case included; a
// code that holds a blank cannot be listed. A main code that ends with ":" opens its list of sub
// codes. Lines of the same main code add up (a line without a list allows any sub code). Two
// codes on a line without a ":" after the first is refused, as a list that lost its colon.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/Result.h"

namespace queue {

class CodeList {
public:
    // Whether a job's main code `main` with the sub code `sub` (empty: none) is allowed.
    [[nodiscard]] bool allows(std::string_view main, std::string_view sub) const;
    [[nodiscard]] std::size_t size() const noexcept { return mains_.size(); }

private:
    friend Result<CodeList> parseCodeList(std::string_view text);
    struct SubCodes {
        bool any = false;
        std::unordered_set<std::string> codes;
    };
    std::unordered_map<std::string, SubCodes> mains_;
};

[[nodiscard]] Result<CodeList> parseCodeList(std::string_view text);

}  // namespace queue
