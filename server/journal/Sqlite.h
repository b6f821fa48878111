// SQLite's handles as types that release themselves, and the journal's words for SQLite's
// failures. An SQLite journal (and a PostgreSQL journal's spool) holds one Database; each
// statement it runs is a Statement that lives no longer than the call that made it.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/Result.h"

namespace journal::detail {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
// A prepared statement, finalized when it goes.
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};

// An open SQLite database: its connection, closed when it goes, and the file it names in its
// failures.
class Database {
public:
    // Opens `filename` (a path, or a URI where `flags` say so) with sqlite3_open_v2, extended
    // result codes on. `path` is the file as failures name it. SQLite is loaded at the first
    // opening; where it cannot be, the failure (kind Unavailable) says why (SqliteLib.h).
    [[nodiscard]] static Result<Database> open(const std::string& path, const std::string& filename,
                                               int flags);

    [[nodiscard]] sqlite3* get() const noexcept { return connection_.get(); }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // How long a statement waits for another connection's lock before it fails busy; the
    // failures of a lock name it.
    void setBusyTimeout(int milliseconds);
    [[nodiscard]] int busyTimeoutMs() const noexcept { return busyTimeoutMs_; }

    // "PATH: WHAT: why in words (SQLite's text: its message)", for the connection's last error
    // or for the result `code` of a call.
    [[nodiscard]] Failure failure(const std::string& what) const;
    [[nodiscard]] Failure failure(const std::string& what, int code) const;

    // Runs `sql` (statements without results); its failure says `what`.
    [[nodiscard]] Status execute(const char* sql, const std::string& what) const;
    // Rolls back the open transaction. Its own failure is not reported: the failure that led
    // here is, and a transaction SQLite has already ended needs no rollback.
    void rollBack() const noexcept;

private:
    Database(std::string path, sqlite3* connection)
        : path_(std::move(path)), connection_(connection) {}

    std::string path_;
    std::unique_ptr<sqlite3, ConnectionCloser> connection_;  // never null
    int busyTimeoutMs_ = 0;
};

// `sql` prepared on `db`; when SQLite refuses it, the failure says `what`, as db.failure does.
[[nodiscard]] Result<Statement> prepare(const Database& db, std::string_view sql,
                                        const std::string& what);

}  // namespace journal::detail
