#include "Schema.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace journal::detail {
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

// `table` with the columns of `version`.
std::string createEntries(Dialect dialect, const std::string& table, int version) {
    std::string sql = "CREATE TABLE " + table + " (";
    bool first = true;
    for (const Column& column : kEntryColumns) {
        if (column.since > version) continue;
        if (!first) sql += ", ";
        sql += std::string(column.name) + " " + typeOf(column, dialect);
        first = false;
    }
    return sql + ");";
}

// The indexes added after version `after` up to `upTo` that `upTo` still has.
std::string indexes(int after, int upTo) {
    std::string sql;
    for (const Index& index : kEntryIndexes)
        if (index.since > after && index.since <= upTo && (index.until == 0 || index.until > upTo))
            sql += index.sql;
    return sql;
}

// The indexes that version `to` drops, dropped.
std::string dropIndexes(int to) {
    std::string sql;
    for (const Index& index : kEntryIndexes)
        if (index.until == to) sql += std::string("DROP INDEX ") + index.name + ";";
    return sql;
}

// The columns of version `to`, added to the table as it is.
std::string addColumns(Dialect dialect, int to) {
    std::string sql;
    for (const Column& column : kEntryColumns)
        if (column.since == to)
            sql += std::string("ALTER TABLE entries ADD COLUMN ") + column.name + " " +
                   typeOf(column, dialect) + ";";
    return sql;
}

std::string parameter(Dialect dialect, int number) {
    return (dialect == Dialect::Sqlite ? "?" : "$") + std::to_string(number);
}

// The parameter of column `index` as a value: PostgreSQL is told its type, which it cannot
// always tell from where the parameter stands (a SELECT's list, a comparison).
std::string valueOf(Dialect dialect, int index) {
    std::string value = parameter(dialect, index + 1);
    if (dialect == Dialect::Postgres) {
        const std::string type = kEntryColumns[index].postgres;
        value += "::" + type.substr(0, type.find(' '));
    }
    return value;
}

// The condition that a row is of the entry's job, its key bound as the entry's parameters.
std::string sameJob(Dialect dialect, bool withUuid) {
    if (withUuid) return "job_uuid = " + valueOf(dialect, columnIndex("job_uuid"));
    return "job_uuid IS NULL AND server = " + valueOf(dialect, columnIndex("server")) +
           " AND job_id = " + valueOf(dialect, columnIndex("job_id"));
}

// Whether column `name` keys the job (or its run): a replaced attempt keeps it.
bool keysTheRow(std::string_view name) {
    return name == "server" || name == "job_id" || name == "job_uuid" || name == "run_id";
}

// The bound columns' names, and their parameters, each list separated by commas.
std::string boundNames() {
    std::string names;
    for (int i = 0; i < kBoundColumnCount; ++i)
        names += std::string(i ? ", " : "") + kEntryColumns[i].name;
    return names;
}
std::string boundValues(Dialect dialect) {
    std::string values;
    for (int i = 0; i < kBoundColumnCount; ++i) values += (i ? ", " : "") + valueOf(dialect, i);
    return values;
}

// The UPDATE that replaces the row of the entry's run, without its RETURNING.
std::string updateRun(Dialect dialect, bool withUuid) {
    std::string sql = "UPDATE entries SET ";
    bool first = true;
    for (int i = 0; i < kBoundColumnCount; ++i) {
        if (keysTheRow(kEntryColumns[i].name)) continue;
        sql += std::string(first ? "" : ", ") + kEntryColumns[i].name + " = " + valueOf(dialect, i);
        first = false;
    }
    return sql + " WHERE " + sameJob(dialect, withUuid) +
           " AND run_id = " + valueOf(dialect, columnIndex("run_id"));
}

}  // namespace

std::string addInPlace(Dialect dialect, int to) {
    return dropIndexes(to) + addColumns(dialect, to) + indexes(to - 1, to);
}

std::string copyIntoNewTable(Dialect dialect, int to) {
    const std::string copy = "entries_v" + std::to_string(to);
    return createEntries(dialect, copy, to) + "INSERT INTO " + copy + " (" + columnNames(to - 1) +
           ") SELECT " + columnNames(to - 1) + " FROM entries;DROP TABLE entries;ALTER TABLE " +
           copy + " RENAME TO entries;" + indexes(0, to);
}

std::string keyByUuidInPlace(Dialect dialect, int to) {
    // entries_pkey is the name PostgreSQL gave version 1's (unnamed) primary key.
    return addColumns(dialect, to) + "ALTER TABLE entries DROP CONSTRAINT entries_pkey;" +
           indexes(to - 1, to);
}

std::string createSchema(Dialect dialect) {
    return std::string(dialect == Dialect::Sqlite
                           ? "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                           : "CREATE TABLE schema_version (version integer NOT NULL);") +
           createEntries(dialect, "entries", kSchemaVersion) + indexes(0, kSchemaVersion) +
           "INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion) + ");";
}

std::string upgradeSchema(Dialect dialect, int from) {
    std::string sql;
    for (const SchemaStep& step : kSchemaSteps)
        if (step.to == from + 1)
            sql = (dialect == Dialect::Sqlite ? step.sqlite : step.postgres)(dialect, step.to);
    return sql + "UPDATE schema_version SET version = " + std::to_string(from + 1) + ";";
}

std::string updateAttempt(Dialect dialect, bool withUuid) {
    return updateRun(dialect, withUuid) + " RETURNING attempt, latest";
}

std::string insertFirstAttempt(Dialect dialect, bool withUuid) {
    return "INSERT INTO entries (" + boundNames() + ", attempt, latest) VALUES (" +
           boundValues(dialect) + ", 1, 1) ON CONFLICT " +
           (withUuid ? "(job_uuid, attempt)" : "(server, job_id, attempt) WHERE job_uuid IS NULL") +
           " DO NOTHING RETURNING attempt, latest";
}

std::string insertNextAttempt(Dialect dialect, bool withUuid) {
    const std::string insert = "INSERT INTO entries (" + boundNames() +
                               ", attempt, latest) VALUES (" + boundValues(dialect) +
                               ", (SELECT coalesce(max(attempt), 0) + 1 FROM entries WHERE " +
                               sameJob(dialect, withUuid) + "), 1) RETURNING attempt, latest";
    if (dialect == Dialect::Sqlite) return insert;
    // `cleared` reads the table as it was before the statement: the earlier attempts, not the
    // one `inserted` adds.
    return "WITH inserted AS (" + insert +
           "), cleared AS (UPDATE entries SET latest = 0 FROM inserted WHERE " +
           sameJob(dialect, withUuid) +
           " AND entries.attempt < inserted.attempt AND entries.latest = 1) "
           "SELECT attempt, latest FROM inserted";
}

std::string clearEarlierLatest(bool withUuid) {
    return std::string("UPDATE entries SET latest = 0 WHERE ") +
           (withUuid ? "job_uuid = ?1 AND attempt < ?2"
                     : "job_uuid IS NULL AND server = ?1 AND job_id = ?2 AND attempt < ?3") +
           " AND latest = 1";
}

std::int64_t newRunId() {
    std::uint64_t bits = 0;
    // Without entropy yet (early at boot) or getrandom: the time and the process, which differ
    // between two runs of one job all the same.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^
               static_cast<std::uint64_t>(now.tv_nsec) << 20 ^ static_cast<std::uint64_t>(getpid());
    }
    bits &= INT64_MAX;
    return bits == 0 ? 1 : static_cast<std::int64_t>(bits);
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
           (version >= 2 ? ", coalesce(job_uuid, '')" : "") + (version >= 3 ? ", attempt" : "");
}

std::string newerSchemaText(long long version) {
    return "the journal's schema is version " + std::to_string(version) +
           ", newer than this program knows (" + std::to_string(kSchemaVersion) +
           "): a newer billingcode wrote it; install that version here too";
}

Result<Entry> entryFromRow(const EntryRow& row, const std::string& where) {
    Entry entry;
    entry.server = row.text(0);
    entry.jobId = row.number(1);
    entry.time = row.number(2);
    entry.queue = row.text(3);
    entry.user = row.bytes(4);
    entry.title = row.bytes(5);
    entry.copies = row.number(6);
    if (!row.isNull(7)) entry.pages = row.number(7);
    entry.mainCode = row.bytes(8);
    entry.subCode = row.bytes(9);
    entry.hold = row.number(10) != 0;
    const std::optional<Verdict> verdict = verdictFromName(row.text(11));
    const std::optional<Reason> reason = reasonFromName(row.text(12));
    if (!verdict || !reason)
        return Failure{where + ": the entry of job " + std::to_string(entry.jobId) +
                       " has an unknown verdict or reason"};
    entry.verdict = *verdict;
    entry.reason = *reason;
    if (!row.isNull(13)) entry.backendStatus = static_cast<int>(row.number(13));
    entry.jobUuid = row.text(14);
    const auto number = [&row](int column) {
        return row.isNull(column) ? std::nullopt : std::optional<std::int64_t>(row.number(column));
    };
    entry.run = number(columnIndex("run_id")).value_or(0);
    entry.sides = row.text(columnIndex("sides"));
    entry.numberUp = number(columnIndex("number_up")).value_or(1);
    entry.colorMode = row.text(columnIndex("color_mode"));
    entry.media = row.text(columnIndex("media"));
    entry.impressions = number(columnIndex("impressions"));
    entry.sheets = number(columnIndex("sheets"));
    entry.colourImpressions = number(columnIndex("colour_impressions"));
    entry.amount = number(columnIndex("amount"));
    entry.currency = row.text(columnIndex("currency"));
    entry.attempt = number(columnIndex("attempt")).value_or(1);
    entry.latest = number(columnIndex("latest")).value_or(1) != 0;
    return entry;
}

}  // namespace journal::detail
