// The journal in an SQLite file: WAL, a busy timeout, one transaction per write. It serves as
// the journal itself and as a PostgreSQL journal's local spool.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Sqlite.h"
#include "journal/Journal.h"

namespace journal::detail {

class SqliteJournal final : public Journal {
public:
    // Opens the SQLite journal at `path`. For writing, it creates the file's folder (one level)
    // and the file where they are missing, with modes that keep them to root and the lp group,
    // refuses a symbolic link in the file's place, and creates or upgrades the schema.
    [[nodiscard]] static Result<std::unique_ptr<SqliteJournal>> open(const std::string& path,
                                                                     const OpenOptions& options);
    SqliteJournal(const SqliteJournal&) = delete;
    SqliteJournal& operator=(const SqliteJournal&) = delete;

    using Journal::record;
    Status record(Entry& entry) override;
    Status forEachEntry(std::int64_t from, std::int64_t to,
                        const std::function<Status(const Entry&)>& take) override;

    // Whether it holds any entry (a read: takes no lock).
    [[nodiscard]] Result<bool> holdsEntries();

    // The spool's hand-over. Under the file's write lock: runs `send` on every entry it holds
    // and removes them once `send` succeeded (the server committed them); when `send` fails and
    // `andRecord` is given, records that entry in the same transaction instead. An entry leaves
    // the spool only after the server took it, and the lock keeps two processes from sending
    // the same entries at once.
    struct Drained {
        std::size_t sent = 0;     // entries the server took and the spool gave up
        bool spooled = false;     // `andRecord` went into the spool
        std::string sendFailure;  // why `send` failed, when it did
    };
    using Send = std::function<Status(const std::vector<Entry>&)>;
    [[nodiscard]] Result<Drained> drain(const Send& send, const Entry* andRecord);

    [[nodiscard]] const std::string& path() const noexcept { return db_.path(); }

private:
    explicit SqliteJournal(Database db) : db_(std::move(db)) {}
    // A reader's journal that no writer has open, read as a file that does not change.
    static Result<std::unique_ptr<SqliteJournal>> openUnchanging(const std::string& path,
                                                                 const OpenOptions& options);
    Status prepareSchema(bool write);
    // The attempt and latest an entry was recorded as.
    struct Recorded {
        std::int64_t attempt = 0;
        bool latest = true;
    };
    // Writes `entry` (which has its run) in the open write transaction: in place of its run's
    // row, or as its job's next attempt; `freshRun` says the run was made for this record, so
    // that no row of it can be there yet.
    Result<Recorded> write(const Entry& entry, bool freshRun);

    // Stays where it is while the journal lives: the write-ahead log's hook holds its address.
    Database db_;
    int version_ = 0;  // the version of the schema it holds (a reader may read an older one)
};

}  // namespace journal::detail
