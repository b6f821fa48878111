#include "SqliteJournal.h"

#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Migration.h"
#include "Schema.h"
#include "base/FileDescriptor.h"

namespace journal::detail {
namespace {

// Folder and file modes: readable by root and the group CUPS runs backends in, nobody else.
// Written by root (the backend before it drops to lp): the group only reads. Written by another
// user (the backend running as lp in a folder the administrator made): the group writes too,
// and the folder hands its group on to the files made in it.
constexpr mode_t kRootFolderMode = 0750, kRootFileMode = 0640;
constexpr mode_t kGroupFolderMode = 02770, kGroupFileMode = 0660;

// How long to wait before trying again what SQLite reports busy without waiting.
constexpr int kRetryMs = 10;
// Pages of the write-ahead log that start a checkpoint: a job's two commits write about eight.
constexpr int kCheckpointFrames = 64;

std::string errnoText(int error) { return std::strerror(error); }

// The lp group's id, or none on a system without one (the file then keeps its creator's group).
std::optional<gid_t> lpGroup() {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrnam_r("lp", &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return std::nullopt;
    return found->gr_gid;
}

// Gives a folder or file we just made its group and mode, whatever the umask.
Status setOwnership(int fd, mode_t mode, const std::string& what) {
    if (geteuid() == 0) {
        if (const std::optional<gid_t> lp = lpGroup(); lp && fchown(fd, 0, *lp) != 0)
            return Failure{what + ": cannot give it to the lp group: " + errnoText(errno)};
    }
    if (fchmod(fd, mode) != 0) return Failure{what + ": cannot set its mode: " + errnoText(errno)};
    return {};
}

// Makes the journal's folder (its last level) and file where they are missing. The file is
// made by name in the folder without following a symbolic link: one planted in its place is
// refused, never written through.
Status prepareFile(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return Failure{path + ": names a folder, not a journal file"};
    const bool root = geteuid() == 0;

    if (mkdir(folder.c_str(), 0700) == 0) {
        UniqueFd made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made) return Failure{folder + ": cannot open the folder made: " + errnoText(errno)};
        if (Status set =
                setOwnership(made.get(), root ? kRootFolderMode : kGroupFolderMode, folder);
            !set)
            return set;
    } else if (errno != EEXIST) {
        return Failure{folder + ": cannot make the journal's folder: " + errnoText(errno)};
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Failure{folder + ": cannot open the journal's folder: " + errnoText(errno)};

    UniqueFd file(
        openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file) return setOwnership(file.get(), root ? kRootFileMode : kGroupFileMode, path);
    if (errno != EEXIST) return Failure{path + ": cannot make the journal: " + errnoText(errno)};
    struct stat status {};
    if (fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Failure{path + ": " + errnoText(errno)};
    if (S_ISLNK(status.st_mode))
        return Failure{path + ": is a symbolic link; the journal must be a file of its own"};
    if (!S_ISREG(status.st_mode)) return Failure{path + ": not a regular file"};
    return {};
}

void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void bindBytes(sqlite3_stmt* s, int index, const std::string& bytes) {
    // A zero-length blob binds as an empty value, not as NULL.
    sqlite3_bind_blob(s, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}
std::string columnBytes(sqlite3_stmt* s, int index) {
    const void* data = sqlite3_column_blob(s, index);
    const int size = sqlite3_column_bytes(s, index);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

// sqlite3_wal_hook: after each commit, the checkpoint when the log has grown. `db` is the
// journal's Database.
int afterCommit(void* db, sqlite3* connection, const char* name, int frames) {
    if (frames < kCheckpointFrames) return SQLITE_OK;
    // Without waiting: a reader still on the log (a report) makes this one give up, and a
    // later job does it. The entries are safe in the log meanwhile.
    sqlite3_busy_timeout(connection, 0);
    sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(connection, static_cast<const Database*>(db)->busyTimeoutMs());
    return SQLITE_OK;
}

// The version the file holds, 0 for a file without the table (a new one). Both queries read
// in one read transaction: the first statement holds it until both are done.
Result<long long> readVersion(const Database& db) {
    Result<Statement> exists =
        prepare(db, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'",
                "cannot read its schema");
    if (!exists) return exists.failure();
    if (int code = sqlite3_step(exists->get()); code != SQLITE_ROW)
        return db.failure("cannot read its schema", code);
    if (sqlite3_column_int(exists->get(), 0) == 0) return 0LL;
    Result<Statement> version =
        prepare(db, "SELECT max(version) FROM schema_version", "cannot read its schema version");
    if (!version) return version.failure();
    if (int code = sqlite3_step(version->get()); code != SQLITE_ROW)
        return db.failure("cannot read its schema version", code);
    return static_cast<long long>(sqlite3_column_int64(version->get(), 0));
}

// The SQLite file's side of the schema's creation and upgrades: the write lock is the file's
// (BEGIN IMMEDIATE), under which the version reads as it did before.
class SqliteSchema final : public SchemaStore {
public:
    explicit SqliteSchema(Database& db) : db_(db) {}

    Dialect dialect() const override { return Dialect::Sqlite; }
    const std::string& name() const override { return db_.path(); }
    Result<long long> version() override { return readVersion(db_); }
    Result<long long> versionUnderLock() override { return readVersion(db_); }
    Status prepareToWrite() override;
    Status begin() override { return db_.execute("BEGIN IMMEDIATE", "cannot create its schema"); }
    Status run(const std::string& sql, const std::string& what) override {
        return db_.execute(sql.c_str(), what);
    }
    void rollBack() override { db_.rollBack(); }

private:
    Database& db_;
};

Status SqliteSchema::prepareToWrite() {
    // WAL: readers never wait for the writer, and a commit is one append. The mode stays with
    // the file. A PERSIST_WAL file keeps its -wal and -shm files after the last writer is gone,
    // so that a reader who may not make files in the folder can still read it.
    int persist = 1;
    sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // Several processes opening a new file at once may each hold the read lock that another's
    // switch to WAL must see go: SQLite then reports the file busy at once, without waiting, so
    // the switch is tried again until the busy timeout is spent.
    for (int waited = 0;; waited += kRetryMs) {
        const char* doing = "cannot turn its write-ahead log on";
        Result<Statement> mode = prepare(db_, "PRAGMA journal_mode = WAL", doing);
        // A statement SQLite refused leaves its code as the connection's last.
        const int code = mode ? sqlite3_step(mode->get()) : sqlite3_extended_errcode(db_.get());
        const auto* text = code == SQLITE_ROW
                               ? reinterpret_cast<const char*>(sqlite3_column_text(mode->get(), 0))
                               : nullptr;
        if (text != nullptr && sqlite3_stricmp(text, "wal") == 0) break;
        const bool busy = (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED ||
                          code == SQLITE_ROW;  // the mode stayed: another process held it
        if (busy && waited < db_.busyTimeoutMs()) {
            if (mode) mode->reset();
            usleep(kRetryMs * 1000);
            continue;
        }
        if (!mode) return mode.failure();
        if (code != SQLITE_ROW) return db_.failure(doing, code);
        return Failure{db_.path() + ": " + doing + " (the file stays in " +
                       (text ? text : "an unknown") + " mode)"};
    }
    // Each commit is synced to the log (synchronous FULL): a job's entry is on the disk before
    // the job prints. The log is copied into the file (a checkpoint) once it holds
    // kCheckpointFrames pages, not at every close, which would cost each job three more syncs:
    // each writer is a process of its own that closes at once. The next process to open the
    // file reads the log back (at most those pages, so the threshold is small), and it would
    // not know what an earlier process had copied, so the log is emptied (truncated) with its
    // checkpoint rather than kept to be reused.
    sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db_.get(), &afterCommit, &db_);
    return db_.execute("PRAGMA synchronous = FULL", "cannot set its synchronous mode");
}

}  // namespace

Result<std::unique_ptr<SqliteJournal>> SqliteJournal::open(const std::string& path,
                                                           const OpenOptions& options) {
    if (path.empty()) return Failure{"the journal's location is empty"};
    if (options.write) {
        if (Status prepared = prepareFile(path); !prepared) return prepared.failure();
    } else {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) return Failure{path + ": " + errnoText(errno)};
        if (S_ISLNK(status.st_mode))
            return Failure{path + ": is a symbolic link; the journal must be a file of its own"};
        if (!S_ISREG(status.st_mode)) return Failure{path + ": not a regular file"};
    }
    const int flags = (options.write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    Result<Database> db = Database::open(path, path, flags);
    if (!db) return db.failure();
    std::unique_ptr<SqliteJournal> journal(new SqliteJournal(std::move(*db)));
    journal->db_.setBusyTimeout(options.busyTimeoutMs);
    // SQLite opens a file it may not write read-only without a word: a journal that is to be
    // written says so now, not at the first entry.
    if (options.write && sqlite3_db_readonly(journal->db_.get(), "main") == 1)
        return journal->db_.failure("cannot write", SQLITE_READONLY);
    if (Status schema = journal->prepareSchema(options.write); !schema) {
        const int why = sqlite3_extended_errcode(journal->db_.get()) & 0xFF;
        if (options.write || (why != SQLITE_CANTOPEN && why != SQLITE_READONLY))
            return schema.failure();
        // A reader who may not make the -shm file beside a WAL journal cannot read it as SQLite
        // reads a live one (a copy or backup in a folder of someone else's). Without a -wal file
        // no writer has the file open or left entries in its log (the backend keeps its -wal
        // while it lives, PERSIST_WAL): every entry is in the file itself, which is then read
        // as a file that does not change.
        struct stat log {};
        if (lstat((path + "-wal").c_str(), &log) == 0 || errno != ENOENT) return schema.failure();
        Result<std::unique_ptr<SqliteJournal>> still = openUnchanging(path, options);
        if (!still) return schema.failure();
        return still;
    }
    return journal;
}

Result<std::unique_ptr<SqliteJournal>> SqliteJournal::openUnchanging(const std::string& path,
                                                                     const OpenOptions& options) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    Result<Database> db =
        Database::open(path, uri,
                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW |
                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE);
    if (!db) return db.failure();
    std::unique_ptr<SqliteJournal> journal(new SqliteJournal(std::move(*db)));
    // An immutable file takes no locks, so the timeout is never waited; failures still name it.
    journal->db_.setBusyTimeout(options.busyTimeoutMs);
    if (Status schema = journal->prepareSchema(false); !schema) return schema.failure();
    return journal;
}

Status SqliteJournal::prepareSchema(bool write) {
    SqliteSchema store(db_);
    Result<int> version = detail::prepareSchema(store, write);
    if (!version) return version.failure();
    version_ = *version;
    return {};
}

namespace {

// Binds the entry's values as the recording statements take them (Schema.h).
void bindEntry(sqlite3_stmt* raw, const Entry& entry) {
    const auto bindNumber = [raw](int column, const std::optional<std::int64_t>& value) {
        if (value) sqlite3_bind_int64(raw, column + 1, *value);
    };
    const auto bindOptionalText = [raw](int column, const std::string& text) {
        if (!text.empty()) bindText(raw, column + 1, text);
    };
    bindText(raw, columnIndex("server") + 1, entry.server);
    sqlite3_bind_int64(raw, columnIndex("job_id") + 1, entry.jobId);
    sqlite3_bind_int64(raw, columnIndex("time") + 1, entry.time);
    bindText(raw, columnIndex("queue") + 1, entry.queue);
    bindBytes(raw, columnIndex("user_name") + 1, entry.user);
    bindBytes(raw, columnIndex("title") + 1, entry.title);
    sqlite3_bind_int64(raw, columnIndex("copies") + 1, entry.copies);
    bindNumber(columnIndex("pages"), entry.pages);
    bindBytes(raw, columnIndex("main_code") + 1, entry.mainCode);
    bindBytes(raw, columnIndex("sub_code") + 1, entry.subCode);
    sqlite3_bind_int(raw, columnIndex("hold") + 1, entry.hold ? 1 : 0);
    sqlite3_bind_text(raw, columnIndex("verdict") + 1, verdictName(entry.verdict), -1,
                      SQLITE_STATIC);
    sqlite3_bind_text(raw, columnIndex("reason") + 1, reasonName(entry.reason), -1, SQLITE_STATIC);
    if (entry.backendStatus)
        sqlite3_bind_int(raw, columnIndex("backend_status") + 1, *entry.backendStatus);
    bindOptionalText(columnIndex("job_uuid"), entry.jobUuid);
    // A run of 0 (an entry an older program's spool kept) is no run: NULL, as in older rows.
    bindNumber(columnIndex("run_id"),
               entry.run != 0 ? std::optional<std::int64_t>(entry.run) : std::nullopt);
    bindOptionalText(columnIndex("sides"), entry.sides);
    sqlite3_bind_int64(raw, columnIndex("number_up") + 1, entry.numberUp);
    bindOptionalText(columnIndex("color_mode"), entry.colorMode);
    bindOptionalText(columnIndex("media"), entry.media);
    bindNumber(columnIndex("impressions"), entry.impressions);
    bindNumber(columnIndex("sheets"), entry.sheets);
    bindNumber(columnIndex("colour_impressions"), entry.colourImpressions);
    bindNumber(columnIndex("amount"), entry.amount);
    bindOptionalText(columnIndex("currency"), entry.currency);
}

}  // namespace

Result<SqliteJournal::Recorded> SqliteJournal::write(const Entry& entry, bool freshRun) {
    const char* doing = "cannot record the entry";
    const bool withUuid = !entry.jobUuid.empty();
    // Runs a recording statement; the row it gives back, none when it gives none.
    const auto run = [&](const std::string& sql) -> Result<std::optional<Recorded>> {
        Result<Statement> statement = prepare(db_, sql, doing);
        if (!statement) return statement.failure();
        sqlite3_stmt* raw = statement->get();
        bindEntry(raw, entry);
        int code = sqlite3_step(raw);
        std::optional<Recorded> recorded;
        if (code == SQLITE_ROW) {
            recorded = Recorded{sqlite3_column_int64(raw, 0), sqlite3_column_int(raw, 1) != 0};
            code = sqlite3_step(raw);
        }
        if (code != SQLITE_DONE) return db_.failure(doing, code);
        return recorded;
    };
    // A run made for this record has no row yet; most jobs have one attempt: the common records
    // cost one statement each.
    if (!freshRun) {
        static const std::string kByUuid = updateAttempt(Dialect::Sqlite, true),
                                 kByJob = updateAttempt(Dialect::Sqlite, false);
        Result<std::optional<Recorded>> replaced = run(withUuid ? kByUuid : kByJob);
        if (!replaced) return replaced.failure();
        if (*replaced) return **replaced;
    }
    {
        static const std::string kByUuid = insertFirstAttempt(Dialect::Sqlite, true),
                                 kByJob = insertFirstAttempt(Dialect::Sqlite, false);
        Result<std::optional<Recorded>> first = run(withUuid ? kByUuid : kByJob);
        if (!first) return first.failure();
        if (*first) return **first;
    }
    static const std::string kByUuid = insertNextAttempt(Dialect::Sqlite, true),
                             kByJob = insertNextAttempt(Dialect::Sqlite, false);
    Result<std::optional<Recorded>> added = run(withUuid ? kByUuid : kByJob);
    if (!added) return added.failure();
    if (!*added) return Failure{db_.path() + ": " + doing + ": no attempt was added"};
    // A later attempt: the earlier ones are no longer the job's latest.
    const Recorded recorded = **added;
    Result<Statement> clear = prepare(db_, clearEarlierLatest(withUuid), doing);
    if (!clear) return clear.failure();
    sqlite3_stmt* raw = clear->get();
    int next = 1;
    if (withUuid) {
        bindText(raw, next++, entry.jobUuid);
    } else {
        bindText(raw, next++, entry.server);
        sqlite3_bind_int64(raw, next++, entry.jobId);
    }
    sqlite3_bind_int64(raw, next, recorded.attempt);
    if (int code = sqlite3_step(raw); code != SQLITE_DONE) return db_.failure(doing, code);
    return recorded;
}

Status SqliteJournal::record(Entry& entry) {
    const bool freshRun = entry.run == 0;
    if (freshRun) entry.run = newRunId();
    // The write lock first (IMMEDIATE): a transaction that began as a read could not wait for it.
    if (Status begun = db_.execute("BEGIN IMMEDIATE", "cannot record the entry"); !begun)
        return begun;
    Result<Recorded> recorded = write(entry, freshRun);
    if (!recorded) {
        db_.rollBack();
        return recorded.failure();
    }
    if (Status committed = db_.execute("COMMIT", "cannot record the entry"); !committed) {
        db_.rollBack();
        return committed;
    }
    entry.attempt = recorded->attempt;
    entry.latest = recorded->latest;
    return {};
}

Status SqliteJournal::forEachEntry(std::int64_t from, std::int64_t to,
                                   const std::function<Status(const Entry&)>& take) {
    Result<Statement> statement =
        prepare(db_, selectEntries(Dialect::Sqlite, version_), "cannot read the entries");
    if (!statement) return statement.failure();
    sqlite3_stmt* raw = statement->get();
    sqlite3_bind_int64(raw, 1, from);
    sqlite3_bind_int64(raw, 2, to);
    // The row the statement is on.
    class Row : public EntryRow {
    public:
        explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
        std::string text(int column) const override { return columnBytes(statement_, column); }
        std::string bytes(int column) const override { return columnBytes(statement_, column); }
        std::int64_t number(int column) const override {
            return sqlite3_column_int64(statement_, column);
        }
        bool isNull(int column) const override {
            return sqlite3_column_type(statement_, column) == SQLITE_NULL;
        }

    private:
        sqlite3_stmt* statement_;
    };
    const Row row(raw);
    // Each step reads the next row from the file: only the entry at hand is in memory. The
    // statement keeps its read transaction until it is done, so the rows are those of one
    // moment however long `take` takes.
    int code;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        Result<Entry> entry = entryFromRow(row, db_.path());
        if (!entry) return entry.failure();
        if (Status taken = take(*entry); !taken) return taken;
    }
    if (code != SQLITE_DONE) return db_.failure("cannot read the entries", code);
    return {};
}

Result<bool> SqliteJournal::holdsEntries() {
    Result<Statement> statement =
        prepare(db_, "SELECT EXISTS (SELECT 1 FROM entries)", "cannot read the spool");
    if (!statement) return statement.failure();
    if (int code = sqlite3_step(statement->get()); code != SQLITE_ROW)
        return db_.failure("cannot read the spool", code);
    return sqlite3_column_int(statement->get(), 0) != 0;
}

Result<SqliteJournal::Drained> SqliteJournal::drain(const Send& send, const Entry* andRecord) {
    if (Status locked = db_.execute("BEGIN IMMEDIATE", "cannot lock the spool"); !locked)
        return locked.failure();
    const auto rollBack = [this](Failure why) -> Result<Drained> {
        db_.rollBack();
        return why;
    };
    Result<std::vector<Entry>> held = entries(INT64_MIN, INT64_MAX);
    if (!held) return rollBack(held.failure());
    std::vector<Entry> batch = std::move(*held);
    const std::size_t spooled = batch.size();
    if (andRecord != nullptr) batch.push_back(*andRecord);
    Drained drained;
    if (batch.empty()) {
        db_.rollBack();
        return drained;
    }
    if (Status sent = send(batch); sent) {
        // The server committed them: only now do they leave the spool. Should this fail, the
        // next hand-over sends them again, which the server's upsert makes harmless.
        if (Status removed =
                db_.execute("DELETE FROM entries", "cannot remove the entries sent from the spool");
            !removed)
            return rollBack(removed.failure());
        drained.sent = spooled;
    } else {
        drained.sendFailure = sent.reason();
        if (andRecord != nullptr) {
            if (Result<Recorded> kept = write(*andRecord, false); !kept)
                return rollBack(kept.failure());
            drained.spooled = true;
        }
    }
    if (Status committed = db_.execute("COMMIT", "cannot update the spool"); !committed)
        return rollBack(committed.failure());
    return drained;
}

}  // namespace journal::detail
