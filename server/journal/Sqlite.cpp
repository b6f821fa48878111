/*
 * Turns SQLite's C calls into values: an opened connection, a prepared statement, or a Failure
 * naming the file, the step and the reason. The raw connection goes to a Database at once, and SQL
 * prepared or run on it later reports through the same failure builder. That builder copies the
 * connection's last message, so it must run before another call replaces it.
 */
#include "Sqlite.h"

#include <cstring>

#include "SqliteLib.h"

namespace journal::detail {

Result<Database> Database::open(const std::string& path, const std::string& filename, int flags) {
    // SQLite is loaded here, at the first opening (SqliteLib.h).
    if (std::optional<std::string> why = sqliteUnavailable())
        return Failure{path + ": cannot open: " + *why, FailureKind::Unavailable};
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(filename.c_str(), &connection, flags, nullptr);
    if (connection == nullptr) return Failure{path + ": cannot open: out of memory"};
    // SQLite gives a connection even when the opening failed, to hold its message.
    Database db(path, connection);
    // The text is copied into the Failure before db goes and closes the half-opened connection.
    if (opened != SQLITE_OK) return db.failure("cannot open", opened);
    sqlite3_extended_result_codes(connection, 1);
    return db;
}

void Database::setBusyTimeout(int milliseconds) {
    // Kept for the failure text and for afterCommit, which sets SQLite's own timeout to 0 and then
    // restores this one.
    busyTimeoutMs_ = milliseconds;
    sqlite3_busy_timeout(get(), milliseconds);
}

Failure Database::failure(const std::string& what) const {
    return failure(what, sqlite3_extended_errcode(get()));
}

Failure Database::failure(const std::string& what, int code) const {
    std::string why;
    // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is
    // 5, SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        why = "locked by another writer for longer than the busy timeout (" +
              std::to_string(busyTimeoutMs_) + " ms)";
        break;
    case SQLITE_READONLY:
        why = "read-only (the file, its folder or the file system cannot be written)";
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        why = "not a journal, or a damaged one";
        break;
    case SQLITE_FULL:
        why = "the disk is full";
        break;
    case SQLITE_CANTOPEN:
        why = "cannot be opened";
        break;
    case SQLITE_IOERR:
        why = "an input/output error";
        break;
    default:
        break;
    }
    std::string text = path_ + ": " + what + ": ";
    if (!why.empty()) text += why + " (";
    text += sqlite3_errstr(code);
    // A message that only repeats the code's standard text is left out.
    if (const char* message = sqlite3_errmsg(get());
        message != nullptr && std::strcmp(message, sqlite3_errstr(code)) != 0)
        text += std::string(": ") + message;
    if (!why.empty()) text += ")";
    return Failure{text};
}

Status Database::execute(const char* sql, const std::string& what) const {
    if (sqlite3_exec(get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure(what);
    return {};
}

void Database::rollBack() const noexcept {
    sqlite3_exec(get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<Statement> prepare(const Database& db, std::string_view sql, const std::string& what) {
    sqlite3_stmt* prepared = nullptr;
    const int code =
        sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &prepared, nullptr);
    // Owned before the check, so every return finalizes it; after an error it is null.
    Statement statement(prepared);
    if (code != SQLITE_OK) return db.failure(what, code);
    return statement;
}

}  // namespace journal::detail
