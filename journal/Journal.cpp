#include "journal/Journal.h"

#include <cctype>

#include "PostgresJournal.h"
#include "Schema.h"
#include "SqliteJournal.h"

namespace journal {
namespace {

struct VerdictName {
    Verdict verdict;
    const char* name;
};
// The PostgreSQL journal stores these names, so changing one makes rows already written
// unreadable. A verdict without a row here would be stored as "unknown", which verdictFromName
// rejects when the entry is read.
constexpr VerdictName kVerdicts[] = {
    {Verdict::Printed, "printed"},
    {Verdict::Warned, "warned"},
    {Verdict::Cancelled, "cancelled"},
    {Verdict::Held, "held"},
};

struct ReasonName {
    Reason reason;
    const char* name;
};
constexpr ReasonName kReasons[] = {
    {Reason::None, "none"},
    {Reason::MissingRecord, "missing-record"},
    {Reason::Inconsistent, "inconsistent"},
    {Reason::CodeNotRequired, "code-not-required"},
    {Reason::CodeNotListed, "code-not-listed"},
    {Reason::JournalFailed, "journal-failed"},
};

}  // namespace

const char* verdictName(Verdict verdict) noexcept {
    for (const VerdictName& known : kVerdicts)
        if (known.verdict == verdict) return known.name;
    return "unknown";
}

const char* reasonName(Reason reason) noexcept {
    for (const ReasonName& known : kReasons)
        if (known.reason == reason) return known.name;
    return "unknown";
}

namespace detail {

// The whole name must match, case included: "Printed" gives none.
std::optional<Verdict> verdictFromName(std::string_view name) {
    for (const VerdictName& known : kVerdicts)
        if (name == known.name) return known.verdict;
    return std::nullopt;
}

std::optional<Reason> reasonFromName(std::string_view name) {
    for (const ReasonName& known : kReasons)
        if (name == known.name) return known.reason;
    return std::nullopt;
}

namespace {

const char* typeOf(const Column& column, Dialect dialect) {
    return dialect == Dialect::Sqlite ? column.sqlite : column.postgres;
}

// The names of the columns that `version` has, separated by commas.
std::string columnNames(int version) {
    std::string names;
    for (const Column& column : kEntryColumns) {
        if (column.since > version) continue;
        if (!names.empty()) names += ", ";
        names += column.name;
    }
    return names;
}

std::string createEntries(Dialect dialect, const char* table) {
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (int i = 0; i < kEntryColumnCount; ++i) {
        if (i > 0) sql += ", ";
        sql += std::string(kEntryColumns[i].name) + " " + typeOf(kEntryColumns[i], dialect);
    }
    return sql + ");";
}

// The indexes of `entries` and the version that added each. Rows without a UUID are unique by
// server and job as before; rows with one by it alone (NULLs are distinct in a unique index, in
// both dialects).
struct Index {
    const char* sql;
    int since;
};
constexpr Index kIndexes[] = {
    {"CREATE INDEX entries_by_time ON entries (time);", 1},
    {"CREATE UNIQUE INDEX entries_by_uuid ON entries (job_uuid);", 2},
    {"CREATE UNIQUE INDEX entries_by_job ON entries (server, job_id) WHERE job_uuid IS NULL;", 2},
};

std::string indexes(int after) {
    std::string sql;
    for (const Index& index : kIndexes)
        if (index.since > after) sql += index.sql;
    return sql;
}

std::string parameter(Dialect dialect, int number) {
    return (dialect == Dialect::Sqlite ? "?" : "$") + std::to_string(number);
}

}  // namespace

std::string createSchema(Dialect dialect) {
    return std::string(dialect == Dialect::Sqlite
                           ? "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                           : "CREATE TABLE schema_version (version integer NOT NULL);") +
           createEntries(dialect, "entries") + indexes(0) +
           "INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion) + ");";
}

std::string upgradeSchema(Dialect dialect, int from) {
    std::string sql;
    if (from == 1) {
        if (dialect == Dialect::Sqlite) {
            // SQLite cannot drop a primary key: the table is made anew and its rows copied, the
            // way SQLite's documentation gives for changing a table (make, copy, drop, rename).
            sql = createEntries(dialect, "entries_v2") + "INSERT INTO entries_v2 (" +
                  columnNames(1) + ") SELECT " + columnNames(1) +
                  " FROM entries;"
                  "DROP TABLE entries;"
                  "ALTER TABLE entries_v2 RENAME TO entries;" +
                  indexes(0);
        } else {
            // In place: the table keeps its rights, triggers and owner, which a copy would lose.
            // entries_pkey is the name PostgreSQL gave version 1's (unnamed) primary key.
            sql =
                "ALTER TABLE entries ADD COLUMN job_uuid text;"
                "ALTER TABLE entries DROP CONSTRAINT entries_pkey;" +
                indexes(1);
        }
    }
    return sql + "UPDATE schema_version SET version = " + std::to_string(from + 1) + ";";
}

std::string upsertEntry(Dialect dialect, bool withUuid) {
    std::string values;
    for (int i = 1; i <= kEntryColumnCount; ++i)
        values += (i > 1 ? ", " : "") + parameter(dialect, i);
    std::string sql = "INSERT INTO entries (" + columnNames(kSchemaVersion) + ") VALUES (" +
                      values + ") ON CONFLICT " +
                      (withUuid ? "(job_uuid)" : "(server, job_id) WHERE job_uuid IS NULL") +
                      " DO UPDATE SET ";
    bool first = true;
    for (const Column& column : kEntryColumns) {
        const std::string name = column.name;
        // The conflict's key stays; every other column takes the new entry's value.
        if (name == "job_uuid" || (!withUuid && (name == "server" || name == "job_id"))) continue;
        sql += (first ? "" : ", ") + name + " = excluded." + name;
        first = false;
    }
    return sql;
}

std::string selectEntries(Dialect dialect, int version) {
    std::string columns;
    for (const Column& column : kEntryColumns) {
        if (!columns.empty()) columns += ", ";
        columns += column.since <= version ? column.name : "NULL";
    }
    // Rows of one job number and server but different UUIDs come in the same order from both
    // dialects (they sort NULL differently, but '' first alike).
    return "SELECT " + columns + " FROM entries WHERE time >= " + parameter(dialect, 1) +
           " AND time < " + parameter(dialect, 2) + " ORDER BY time, server, job_id" +
           (version >= 2 ? ", coalesce(job_uuid, '')" : "");
}

std::string newerSchemaText(long long version) {
    return "the journal's schema is version " + std::to_string(version) +
           ", newer than this program knows (" + std::to_string(kSchemaVersion) +
           "): a newer billingcode wrote it; install that version here too";
}

}  // namespace detail

// In "host = db" the letters end at 4 and the next non-blank, at 6, is '=', so it is a PostgreSQL
// location. "/var/journal" has no leading letters and is not.
bool isPostgresLocation(const std::string& location) {
    if (location.starts_with("postgresql://") || location.starts_with("postgres://")) return true;
    // libpq's keyword form begins "keyword =" (letters and underscores); a path never does
    // unless it is a relative one named so, which a journal's location is not.
    std::size_t i = location.find_first_not_of(" \t");
    const std::size_t start = i;
    while (i < location.size() &&
           (std::isalpha(static_cast<unsigned char>(location[i])) || location[i] == '_'))
        ++i;
    // Text of blanks only also ends here, with i and start both npos.
    if (i == start || start == std::string::npos) return false;
    i = location.find_first_not_of(" \t", i);
    return i != std::string::npos && location[i] == '=';
}

Result<std::unique_ptr<Journal>> openJournal(const std::string& location) {
    return openJournal(location, OpenOptions{});
}

Result<std::unique_ptr<Journal>> openJournal(const std::string& location,
                                             const OpenOptions& options) {
    if (isPostgresLocation(location)) return detail::openPostgresJournal(location, options);
    Result<std::unique_ptr<detail::SqliteJournal>> opened =
        detail::SqliteJournal::open(location, options);
    if (!opened) return opened.failure();
    // The pointer to the derived class is moved into one to Journal, which the result type needs.
    return std::unique_ptr<Journal>(std::move(*opened));
}

}  // namespace journal
