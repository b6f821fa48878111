// The journal's schema, one for SQLite and PostgreSQL, and its version. A program creates the
// schema in an empty database and upgrades an older one, forward only, step by step, in one
// transaction that one writer at a time holds; a database of a newer version than kSchemaVersion
// is refused (docs/decisions.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "journal/Journal.h"

namespace journal::detail {

inline constexpr int kSchemaVersion = 1;

// The columns of `entries`, in the order the statements bind and read them.
inline constexpr const char* kColumns =
    "server, job_id, time, queue, user_name, title, copies, pages, main_code, sub_code, hold, "
    "verdict, reason, backend_status";

[[nodiscard]] std::optional<Verdict> verdictFromName(std::string_view name);
[[nodiscard]] std::optional<Reason> reasonFromName(std::string_view name);

// The text a newer database's version gives, the same for both stores.
[[nodiscard]] std::string newerSchemaText(long long version);

}  // namespace journal::detail
