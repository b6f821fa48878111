// The journal's schema, one description for SQLite and PostgreSQL, and its version. A program
// creates the schema in an empty database and upgrades an older one, forward only, step by step,
// in one transaction that one writer at a time holds; a database of a newer version than
// kSchemaVersion is refused (docs/decisions.md). A reader reads a database of any version from 1
// to kSchemaVersion as it is, never upgrading it.
//
// Version 1: one row per (server, job_id), its primary key.
// Version 2: a job's UUID (job_uuid, NULL when the job has none). A row with a UUID is the one
// row of that UUID; a row without one is the one such row of its (server, job_id). The rows of
// version 1 keep their (server, job_id) key, their UUID unknown.
#pragma once

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "journal/Journal.h"

namespace journal::detail {

inline constexpr int kSchemaVersion = 2;

enum class Dialect { Sqlite, Postgres };

// A column of `entries`: its name, its type in each dialect, and the version that added it.
struct Column {
    const char* name;
    const char* sqlite;
    const char* postgres;
    int since;
};

// The columns of `entries`, in the order the statements bind and read them (parameter i + 1 is
// column i).
inline constexpr Column kEntryColumns[] = {
    {"server", "TEXT NOT NULL", "text NOT NULL", 1},
    {"job_id", "INTEGER NOT NULL", "bigint NOT NULL", 1},
    {"time", "INTEGER NOT NULL", "bigint NOT NULL", 1},
    {"queue", "TEXT NOT NULL", "text NOT NULL", 1},
    {"user_name", "BLOB NOT NULL", "bytea NOT NULL", 1},
    {"title", "BLOB NOT NULL", "bytea NOT NULL", 1},
    {"copies", "INTEGER NOT NULL", "bigint NOT NULL", 1},
    {"pages", "INTEGER", "bigint", 1},
    {"main_code", "BLOB NOT NULL", "bytea NOT NULL", 1},
    {"sub_code", "BLOB NOT NULL", "bytea NOT NULL", 1},
    {"hold", "INTEGER NOT NULL", "integer NOT NULL", 1},
    {"verdict", "TEXT NOT NULL", "text NOT NULL", 1},
    {"reason", "TEXT NOT NULL", "text NOT NULL", 1},
    {"backend_status", "INTEGER", "integer", 1},
    {"job_uuid", "TEXT", "text", 2},
};
inline constexpr int kEntryColumnCount = static_cast<int>(std::size(kEntryColumns));

// The statements that make the schema of kSchemaVersion in an empty database.
[[nodiscard]] std::string createSchema(Dialect dialect);
// The statements that take a database of version `from` (1 to kSchemaVersion - 1) to the next.
[[nodiscard]] std::string upgradeSchema(Dialect dialect, int from);
// The statement that records one entry, its values bound in kEntryColumns' order: it replaces
// the row of the same job_uuid (`withUuid`) or, for an entry without one, the row without one
// of the same server and job_id.
[[nodiscard]] std::string upsertEntry(Dialect dialect, bool withUuid);
// The query of the entries whose time is in [first parameter, second parameter), oldest first,
// the columns in kEntryColumns' order, in a database of `version`: a column newer than it reads
// as NULL.
[[nodiscard]] std::string selectEntries(Dialect dialect, int version);

[[nodiscard]] std::optional<Verdict> verdictFromName(std::string_view name);
[[nodiscard]] std::optional<Reason> reasonFromName(std::string_view name);

// The text a newer database's version gives, the same for both stores.
[[nodiscard]] std::string newerSchemaText(long long version);

}  // namespace journal::detail
