/*
 * Parses a queue's code list with the accounts parser, passing its result through unchanged.
 */
#include "queue/CodeList.h"

namespace queue {

Result<CodeList> parseCodeList(std::string_view text, std::string_view fileName) {
    return conf::parseAccounts(text, fileName);
}

}  // namespace queue
