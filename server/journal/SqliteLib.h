// libsqlite3, loaded when the first SQLite database is opened rather than when a program starts:
// a backend whose journal is a PostgreSQL database opens SQLite only for its spool, and only
// when the spool holds entries, so most of its jobs never load it.
//
// SqliteLib.cpp defines the sqlite3_* functions the journal calls, each forwarding to SQLite's
// own, found with dlopen at the first call. Where SQLite cannot be loaded they fail as SQLite
// fails for want of memory (no connection, SQLITE_NOMEM or SQLITE_MISUSE), and
// sqliteUnavailable() says why; Database::open checks it first, so that no journal is opened
// without it.
//
// A call of a function of SQLite that SqliteLib.cpp does not define does not link: add it to
// the list there.
#pragma once

#include <optional>
#include <string>

namespace journal::detail {

// For tests: when set and not empty at the first call, names the file loaded in its place (a
// file that does not exist, or a library without SQLite's functions, makes SQLite unavailable
// for the life of the process). Not read in a program that runs with more rights than its
// user's (secure_getenv).
inline constexpr char kSqliteLibraryVariable[] = "BILLINGCODE_SQLITE_LIBRARY";

// Why SQLite cannot be loaded (naming the file); none once it is loaded.
[[nodiscard]] std::optional<std::string> sqliteUnavailable();

}  // namespace journal::detail
