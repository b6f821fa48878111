// The journal's schema, one description for SQLite and PostgreSQL, and its version. A program
// creates the schema in an empty database and upgrades an older one, forward only, step by step,
// in one transaction that one writer at a time holds (Migration.h); a database of a newer
// version than kSchemaVersion is refused (docs/decisions.md). A reader reads a database of any
// version from 1 to kSchemaVersion as it is, never upgrading it.
//
// Version 1: one row per (server, job_id), its primary key.
// Version 2: a job's UUID (job_uuid, NULL when the job has none). A row with a UUID is the one
// row of that UUID; a row without one is the one such row of its (server, job_id). The rows of
// version 1 keep their (server, job_id) key, their UUID unknown.
//
// A new version is its columns (and indexes) in the tables below, marked with it, and one row of
// kSchemaSteps that takes the version before it there; kSchemaVersion follows from the steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "journal/Journal.h"

namespace journal::detail {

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

// An index of `entries` (its statement, the same in both dialects) and the version that added
// it. Rows without a UUID are unique by server and job as before; rows with one by it alone
// (NULLs are distinct in a unique index, in both dialects).
struct Index {
    const char* sql;
    int since;
};
inline constexpr Index kEntryIndexes[] = {
    {"CREATE INDEX entries_by_time ON entries (time);", 1},
    {"CREATE UNIQUE INDEX entries_by_uuid ON entries (job_uuid);", 2},
    {"CREATE UNIQUE INDEX entries_by_job ON entries (server, job_id) WHERE job_uuid IS NULL;", 2},
};

// The statements a step runs in one dialect to take a database of version `to` - 1 to `to`
// (the version's own update of schema_version is added to them), made from the tables above.
using StepStatements = std::string (*)(Dialect dialect, int to);

// What one version changes, in each dialect.
struct SchemaStep {
    int to;  // the version it makes, from the one before
    StepStatements sqlite;
    StepStatements postgres;
};

// The columns and indexes of version `to` added to the table as it is: the way a version that
// only adds (nullable, or defaulted) columns and indexes goes, in either dialect.
[[nodiscard]] std::string addInPlace(Dialect dialect, int to);
// `entries` made anew with the columns of version `to` and every row copied into it, then the
// indexes of `to`, the way SQLite's documentation gives for a change that ALTER TABLE cannot
// make (make, copy, drop, rename): SQLite cannot drop a primary key, for one.
[[nodiscard]] std::string copyIntoNewTable(Dialect dialect, int to);
// Version 2 in PostgreSQL: the UUID's column added and the primary key dropped in place, so that
// the table keeps its rights, triggers and owner, which a copy would lose.
[[nodiscard]] std::string keyByUuidInPlace(Dialect dialect, int to);

// The steps from version 1, in order.
inline constexpr SchemaStep kSchemaSteps[] = {
    {2, copyIntoNewTable, keyByUuidInPlace},
};

// The version this program creates and writes.
inline constexpr int kSchemaVersion = static_cast<int>(std::size(kSchemaSteps)) + 1;

[[nodiscard]] consteval bool stepsFollowOneAnother() {
    for (std::size_t i = 0; i < std::size(kSchemaSteps); ++i)
        if (kSchemaSteps[i].to != static_cast<int>(i) + 2) return false;
    return true;
}
static_assert(stepsFollowOneAnother(), "kSchemaSteps must take version 1 to 2, 2 to 3, ...");

// The statements that make the schema of kSchemaVersion in an empty database.
[[nodiscard]] std::string createSchema(Dialect dialect);
// The statements that take a database of version `from` (1 to kSchemaVersion - 1) to the next:
// its step's, and the new version written.
[[nodiscard]] std::string upgradeSchema(Dialect dialect, int from);
// The statement that records one entry, its values bound in kEntryColumns' order: it replaces
// the row of the same job_uuid (`withUuid`) or, for an entry without one, the row without one
// of the same server and job_id.
[[nodiscard]] std::string upsertEntry(Dialect dialect, bool withUuid);
// The query of the entries whose time is in [first parameter, second parameter), oldest first,
// the columns in kEntryColumns' order, in a database of `version`: a column newer than it reads
// as NULL.
[[nodiscard]] std::string selectEntries(Dialect dialect, int version);

// A row of selectEntries' result as a store gives it: each column, in selectEntries' order, as
// text, as bytes (a BLOB, a bytea), or as a number; whether it is NULL.
class EntryRow {
public:
    virtual ~EntryRow() = default;
    [[nodiscard]] virtual std::string text(int column) const = 0;
    [[nodiscard]] virtual std::string bytes(int column) const = 0;
    [[nodiscard]] virtual std::int64_t number(int column) const = 0;
    [[nodiscard]] virtual bool isNull(int column) const = 0;
};

// The entry a row holds; a failure naming `where` for a verdict or reason this program does not
// know.
[[nodiscard]] Result<Entry> entryFromRow(const EntryRow& row, const std::string& where);

[[nodiscard]] std::optional<Verdict> verdictFromName(std::string_view name);
[[nodiscard]] std::optional<Reason> reasonFromName(std::string_view name);

// The text a newer database's version gives, the same for both stores.
[[nodiscard]] std::string newerSchemaText(long long version);

}  // namespace journal::detail
