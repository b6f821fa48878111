#include "Schema.h"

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

// The indexes added after version `after` up to `upTo`.
std::string indexes(int after, int upTo) {
    std::string sql;
    for (const Index& index : kEntryIndexes)
        if (index.since > after && index.since <= upTo) sql += index.sql;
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

}  // namespace

std::string addInPlace(Dialect dialect, int to) {
    return addColumns(dialect, to) + indexes(to - 1, to);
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
    return entry;
}

}  // namespace journal::detail
