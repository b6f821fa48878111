// A queue's code list, as the backend names it: the queue's accounts (conf/Accounts.h), read by
// the one reader that billingcode-report uses too, so that a file means to the report what it
// means to the jobs.
#pragma once

#include <string_view>

#include "base/Result.h"
#include "conf/Accounts.h"

namespace queue {

using CodeList = conf::Accounts;

// The code list in `text`, read as conf::parseAccounts reads the file `fileName` (its name tells a
// CSV file; empty: its first line alone tells).
[[nodiscard]] Result<CodeList> parseCodeList(std::string_view text, std::string_view fileName = {});

}  // namespace queue
