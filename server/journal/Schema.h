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
// Version 3: a row per attempt of a job (each run of the backend for it): its number (attempt,
// 1, 2, ...), keyed with the job's UUID, or without one with its server and job_id; whether it
// is the job's last (latest); the run that wrote it (run_id, so that the run's second record,
// and an entry a spool sends on later, find the row of their own run); what the job asked the
// printer for, what that made (impressions, sheets) and its amount. The rows of versions 1 and
// 2 become attempt 1 of their job, its latest, of no known run.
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
    // Its value is the recording statement's own (the attempt's number, latest), not bound
    // from the entry. Such columns come after every bound one.
    bool numbered = false;
};

// The columns of `entries`, in the order the statements read them and bind them (parameter
// i + 1 is column i, for the bound columns, which come first).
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
    {"run_id", "INTEGER", "bigint", 3},
    {"sides", "TEXT", "text", 3},
    {"number_up", "INTEGER", "bigint", 3},
    {"color_mode", "TEXT", "text", 3},
    {"media", "TEXT", "text", 3},
    {"impressions", "INTEGER", "bigint", 3},
    {"sheets", "INTEGER", "bigint", 3},
    {"colour_impressions", "INTEGER", "bigint", 3},
    {"amount", "INTEGER", "bigint", 3},
    {"currency", "TEXT", "text", 3},
    // The defaults make the rows of an older version attempt 1, latest, as the upgrade adds
    // the columns (and a row written by a program that does not know them, too).
    {"attempt", "INTEGER NOT NULL DEFAULT 1", "bigint NOT NULL DEFAULT 1", 3, true},
    {"latest", "INTEGER NOT NULL DEFAULT 1", "integer NOT NULL DEFAULT 1", 3, true},
};
inline constexpr int kEntryColumnCount = static_cast<int>(std::size(kEntryColumns));

// The index of the column `name` in kEntryColumns (its parameter is one more); a name that is
// not there does not compile where a constant is needed.
[[nodiscard]] consteval int columnIndex(std::string_view name) {
    for (int i = 0; i < kEntryColumnCount; ++i)
        if (name == kEntryColumns[i].name) return i;
    throw "no such column";
}

// The columns a record binds: those before the first numbered one.
[[nodiscard]] consteval int boundColumnCount() {
    int bound = 0;
    while (bound < kEntryColumnCount && !kEntryColumns[bound].numbered) ++bound;
    for (int i = bound; i < kEntryColumnCount; ++i)
        if (!kEntryColumns[i].numbered) throw "a bound column after a numbered one";
    return bound;
}
inline constexpr int kBoundColumnCount = boundColumnCount();

// An index of `entries` (its name and statement, the same in both dialects), the version that
// added it and the one that dropped it (0: none). From version 3, an attempt of a job with a
// UUID is unique by it and its number, one without by its server, job and number (NULLs are
// distinct in a unique index, in both dialects); the same indexes find a job's attempts for
// the next number and a run's own row, so a record costs the same however long the journal.
struct Index {
    const char* name;
    const char* sql;
    int since;
    int until = 0;
};
inline constexpr Index kEntryIndexes[] = {
    {"entries_by_time", "CREATE INDEX entries_by_time ON entries (time);", 1},
    {"entries_by_uuid", "CREATE UNIQUE INDEX entries_by_uuid ON entries (job_uuid);", 2, 3},
    {"entries_by_job",
     "CREATE UNIQUE INDEX entries_by_job ON entries (server, job_id) WHERE job_uuid IS NULL;", 2,
     3},
    {"entries_by_uuid_attempt",
     "CREATE UNIQUE INDEX entries_by_uuid_attempt ON entries (job_uuid, attempt);", 3},
    {"entries_by_job_attempt",
     "CREATE UNIQUE INDEX entries_by_job_attempt ON entries (server, job_id, attempt) "
     "WHERE job_uuid IS NULL;",
     3},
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

// The indexes version `to` drops dropped, and its columns and indexes added to the table as it
// is: the way a version that only adds (nullable, or defaulted) columns and changes indexes
// goes, in either dialect.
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
    {3, addInPlace, addInPlace},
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
// The statements that record an attempt, the entry's values bound in kEntryColumns' order
// (parameters 1 to kBoundColumnCount), each giving back the row's attempt and latest, or no row
// when it did nothing. A job is its job_uuid (`withUuid`) or, for an entry without one, its
// server and job_id without a UUID. In the write transaction, a store runs them in turn until
// one gives a row, so that the common records cost one statement each:
//   updateAttempt        replaces the row of the entry's run_id (a run's second record; an
//                        entry a spool sends on), none when the job has no row of that run;
//   insertFirstAttempt   adds attempt 1, latest, none when the job has an attempt 1 already;
//   insertNextAttempt    adds the job's next attempt (1 + its highest), latest; in PostgreSQL it
//                        also takes `latest` from the earlier attempts (one round trip), in
//                        SQLite clearEarlierLatest does (parameters: the job's key, then the
//                        attempt's number).
[[nodiscard]] std::string updateAttempt(Dialect dialect, bool withUuid);
[[nodiscard]] std::string insertFirstAttempt(Dialect dialect, bool withUuid);
[[nodiscard]] std::string insertNextAttempt(Dialect dialect, bool withUuid);
[[nodiscard]] std::string clearEarlierLatest(bool withUuid);
// A number for a new run of the backend: random, not 0, positive (a bigint in both stores).
[[nodiscard]] std::int64_t newRunId();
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
// know. A row of an older version (its newer columns NULL) is attempt 1 and its job's latest.
[[nodiscard]] Result<Entry> entryFromRow(const EntryRow& row, const std::string& where);

[[nodiscard]] std::optional<Verdict> verdictFromName(std::string_view name);
[[nodiscard]] std::optional<Reason> reasonFromName(std::string_view name);

// The text a newer database's version gives, the same for both stores.
[[nodiscard]] std::string newerSchemaText(long long version);

}  // namespace journal::detail
