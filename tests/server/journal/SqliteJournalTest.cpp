// The SQLite journal: one row per attempt of a job (by its UUID, else by server and job), the
// time range, the file's modes, many writers at once, and every way a write can fail reported
// with its reason.
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "journal/Journal.h"
#include "tests/server/journal/JournalTestSupport.h"

namespace {

using journaltest::entry;
using journaltest::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::unique_ptr<journal::Journal> openOrFail(const std::string& path,
                                             journal::OpenOptions options = {}) {
    auto opened = journal::openJournal(path, options);
    EXPECT_TRUE(opened.ok()) << opened.reason();
    return opened ? std::move(*opened) : nullptr;
}

// Runs `sql` on the file through a connection of its own.
void execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST(SqliteJournal, ARunIsOneEntryAnAttemptOfItsJobByItsUuidElseByServerAndJob) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    auto journal = openOrFail(path);
    ASSERT_TRUE(journal);
    const journaltest::KeyCase keys = journaltest::keyCase();
    for (const journal::Entry& e : keys.recorded)
        ASSERT_TRUE(journal->record(e).ok()) << journaltest::keyOf(e);
    auto found = journal->entries(0, 2000);
    ASSERT_TRUE(found.ok()) << found.reason();
    EXPECT_EQ(journaltest::differences(*found, keys.kept), "");

    // A second process opening the same file sees the same rows.
    auto again = openOrFail(path, {.write = false});
    ASSERT_TRUE(again);
    auto read = again->entries(0, 2000);
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_EQ(journaltest::differences(*read, keys.kept), "");
}

TEST(SqliteJournal, EveryFieldComesBackAsRecorded) {
    TempFolder folder;
    auto journal = openOrFail(folder / "journal.sqlite");
    ASSERT_TRUE(journal);
    // Codes and texts of any bytes (a zero byte, bytes that are not UTF-8), an empty code, no
    // pages against zero pages, each verdict and reason, a negative status.
    std::vector<journal::Entry> cases;
    journal::Entry bytes = entry(1, 10);
    bytes.mainCode = std::string("A\0B\xff\xfe", 5);
    bytes.subCode = "";
    bytes.title = "\x1b[31mred\n";
    bytes.user = "\xe9t\xe9";
    bytes.pages = std::nullopt;
    bytes.hold = true;
    bytes.verdict = journal::Verdict::Held;
    bytes.reason = journal::Reason::JournalFailed;
    bytes.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000aa";
    cases.push_back(bytes);
    journal::Entry zero = entry(2, 11);
    zero.pages = 0;
    zero.verdict = journal::Verdict::Cancelled;
    zero.reason = journal::Reason::CodeNotListed;
    zero.backendStatus = -1;
    cases.push_back(zero);
    journal::Entry warned = entry(INT64_MAX, 12);
    warned.verdict = journal::Verdict::Warned;
    warned.reason = journal::Reason::MissingRecord;
    warned.copies = 0;
    warned.backendStatus = 4;
    cases.push_back(warned);
    // What was printed and its amount, texts of the options as a job may give them.
    journal::Entry printed = entry(3, 13);
    printed.sides = "two-sided-long-edge";
    printed.numberUp = 2;
    printed.colorMode = "color";
    printed.media = "iso_a4_210x297mm\xff";
    printed.impressions = 9;
    printed.sheets = 6;
    printed.colourImpressions = 0;
    printed.amount = INT64_MAX;
    printed.currency = "EUR";
    cases.push_back(printed);
    // Each record gives its entry its run and number, which come back with it.
    for (journal::Entry& e : cases) ASSERT_TRUE(journal->record(e).ok());

    auto found = journal->entries(INT64_MIN, INT64_MAX);
    ASSERT_TRUE(found.ok()) << found.reason();
    ASSERT_EQ(found->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].attempt, 1) << "case " << i;
        EXPECT_NE(cases[i].run, 0) << "case " << i;
        EXPECT_EQ((*found)[i].run, cases[i].run) << "case " << i;
        EXPECT_TRUE(journaltest::sameEntry((*found)[i], cases[i])) << "case " << i;
    }
}

TEST(SqliteJournal, EntriesAreThoseOfTheHalfOpenRangeOldestFirst) {
    TempFolder folder;
    auto journal = openOrFail(folder / "journal.sqlite");
    ASSERT_TRUE(journal);
    for (auto [job, time] : {std::pair{1, 300}, {2, 100}, {3, 200}, {4, 99}, {5, 100}})
        ASSERT_TRUE(journal->record(entry(job, time)).ok());
    auto found = journal->entries(100, 300);
    ASSERT_TRUE(found.ok()) << found.reason();
    std::vector<std::int64_t> jobs;
    for (const journal::Entry& e : *found) jobs.push_back(e.jobId);
    EXPECT_EQ(jobs, (std::vector<std::int64_t>{2, 5, 3}));
}

TEST(SqliteJournal, FolderAndFilesAreKeptToRootAndTheLpGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (the files are given to the lp group)";
    const group* lp = getgrnam("lp");
    if (lp == nullptr) GTEST_SKIP() << "no lp group on this system";
    TempFolder folder;
    const std::string dir = folder / "billingcode";
    const std::string path = dir + "/journal.sqlite";
    const mode_t old = umask(0);  // a careless umask gives nothing away
    auto journal = openOrFail(path);
    umask(old);
    ASSERT_TRUE(journal);
    ASSERT_TRUE(journal->record(entry(1, 1)).ok());

    struct Expected {
        std::string path;
        mode_t mode;
    };
    for (const Expected& e :
         {Expected{dir, 0750}, {path, 0640}, {path + "-wal", 0640}, {path + "-shm", 0640}}) {
        struct stat status {};
        ASSERT_EQ(lstat(e.path.c_str(), &status), 0) << e.path;
        EXPECT_EQ(status.st_mode & 07777, e.mode) << e.path;
        EXPECT_EQ(status.st_uid, 0u) << e.path;
        EXPECT_EQ(status.st_gid, lp->gr_gid) << e.path;
    }
}

TEST(SqliteJournal, ASymbolicLinkInTheJournalsPlaceIsRefusedNotFollowed) {
    TempFolder folder;
    const std::string victim = folder / "victim";
    std::ofstream(victim) << "keep me";
    const std::string path = folder / "journal.sqlite";
    fs::create_symlink(victim, path);
    auto opened = journal::openJournal(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_THAT(opened.reason(), HasSubstr("symbolic link"));
    EXPECT_EQ(fs::file_size(victim), 7u);
    EXPECT_FALSE(journal::openJournal(path, {.write = false}).ok());

    // A dangling link (its target yet to be made) is refused too, and nothing is made.
    const std::string dangling = folder / "other.sqlite";
    fs::create_symlink(folder / "made-through-the-link", dangling);
    EXPECT_FALSE(journal::openJournal(dangling).ok());
    EXPECT_FALSE(fs::exists(folder / "made-through-the-link"));

    // Links planted as the journal's log and shared-memory files are never written through,
    // whether the journal then refuses to open or replaces them.
    const std::string fresh = folder / "fresh.sqlite";
    fs::create_symlink(victim, fresh + "-wal");
    fs::create_symlink(victim, fresh + "-shm");
    if (auto planted = journal::openJournal(fresh); planted.ok())
        (void)(*planted)->record(entry(1, 1));
    EXPECT_EQ(journaltest::readText(victim), "keep me");
}

// Each job opens the journal, records and closes it: the write-ahead log that stays beside the
// file must not keep every job's pages, which would make each opening read them all again.
TEST(SqliteJournal, TheLogStaysSmallAcrossJobs) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    for (int job = 0; job < 40; ++job) {
        auto journal = openOrFail(path);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->record(entry(job, job)).ok());
    }
    ASSERT_TRUE(fs::exists(path + "-wal")) << "kept for readers who may not make files here";
    // Emptied at each checkpoint, once it holds 64 pages of 4 KiB: never much more than that
    // (40 jobs without a checkpoint leave about 500 KiB).
    EXPECT_LT(fs::file_size(path + "-wal"), 300u * 1024);
    auto reader = openOrFail(path, {.write = false});
    ASSERT_TRUE(reader);
    auto found = reader->entries(INT64_MIN, INT64_MAX);
    ASSERT_TRUE(found.ok()) << found.reason();
    EXPECT_EQ(found->size(), 40u);
}

// A report run by a member of the lp group may read the files but make none in the folder, and
// finds the last jobs still in the log (no writer is open to have copied them into the file).
// The entries a reader finds in the journal at `path` as `user` (who may not make files beside
// it): their number, or 100 (cannot become the user), 101 (cannot open), 102 (cannot read).
int entriesFoundAs(const passwd& user, const std::string& path) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
            _exit(100);
        auto reader = journal::openJournal(path, {.write = false});
        if (!reader) {
            std::fprintf(stderr, "%s\n", reader.reason().c_str());
            _exit(101);
        }
        auto found = (*reader)->entries(INT64_MIN, INT64_MAX);
        if (!found) {
            std::fprintf(stderr, "%s\n", found.reason().c_str());
            _exit(102);
        }
        _exit(static_cast<int>(found->size()));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(SqliteJournal, AReaderWhoMayOnlyReadFindsTheJobsStillInTheLog) {
    const passwd* lp = getpwnam("lp");
    if (geteuid() != 0 || lp == nullptr) GTEST_SKIP() << "needs root and the user lp";
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string path = folder / "journal.sqlite";
    for (int job = 0; job < 5; ++job) {
        auto journal = openOrFail(path);
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->record(entry(job, 1000 + job)).ok());
    }
    ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the jobs are still in the log";
    struct stat file {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    ASSERT_EQ(file.st_gid, lp->pw_gid);
    EXPECT_EQ(entriesFoundAs(*lp, path), 5)
        << "100: cannot become lp; 101: cannot open; 102: cannot read";

    // A copy of the file alone (a backup handed to an accountant), in a folder its reader may
    // not write: SQLite cannot make the -shm file a WAL journal is read with, and no writer has
    // it open, so it is read as a file that does not change.
    {
        auto journal = openOrFail(path);
        ASSERT_TRUE(journal);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const fs::path copies = folder / "copies";
    fs::create_directory(copies);
    const std::string copy = copies / "journal.sqlite";
    fs::copy_file(path, copy);
    ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
    EXPECT_EQ(entriesFoundAs(*lp, copy), 5)
        << "100: cannot become lp; 101: cannot open; 102: cannot read";
    EXPECT_FALSE(fs::exists(copy + "-wal") || fs::exists(copy + "-shm"));
}

TEST(SqliteJournal, ManyProcessesWritingAtOnceLoseAndDoubleNothing) {
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";  // made by whichever process is first
    constexpr int kProcesses = 8, kRecords = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            int failures = 0;
            auto journal = journal::openJournal(path);
            if (!journal) {
                std::fprintf(stderr, "%s\n", journal.reason().c_str());
                _exit(100);
            }
            for (int i = 0; i < kRecords; ++i) {
                // Each job twice, as the backend records it (before and after printing): one
                // row; and one job that every process runs again and again: an attempt each.
                journal::Entry e = entry(p * kRecords + i, 1000 + i, "print" + std::to_string(p));
                failures += !(*journal)->record(e).ok();
                e.backendStatus = 0;
                failures += !(*journal)->record(e).ok();
                failures += !(*journal)->record(entry(-1, 5, "shared")).ok();
            }
            _exit(failures > 99 ? 99 : failures);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    auto journal = openOrFail(path, {.write = false});
    ASSERT_TRUE(journal);
    auto found = journal->entries(INT64_MIN, INT64_MAX);
    ASSERT_TRUE(found.ok()) << found.reason();
    EXPECT_EQ(found->size(), std::size_t{2 * kProcesses * kRecords});
    std::set<std::pair<std::string, std::int64_t>> keys;
    std::set<std::int64_t> sharedAttempts;
    std::vector<std::int64_t> sharedLatest;
    for (const journal::Entry& e : *found) {
        if (e.server == "shared") {
            sharedAttempts.insert(e.attempt);
            if (e.latest) sharedLatest.push_back(e.attempt);
            continue;
        }
        keys.emplace(e.server, e.jobId);
        EXPECT_EQ(e.backendStatus, 0) << e.server << " " << e.jobId;
        EXPECT_EQ(e.attempt, 1) << e.server << " " << e.jobId;
        EXPECT_TRUE(e.latest) << e.server << " " << e.jobId;
    }
    EXPECT_EQ(keys.size(), std::size_t{kProcesses * kRecords});
    // Numbered 1 to 400 without a gap or a twin, the last the one latest.
    ASSERT_EQ(sharedAttempts.size(), std::size_t{kProcesses * kRecords});
    EXPECT_EQ(*sharedAttempts.begin(), 1);
    EXPECT_EQ(*sharedAttempts.rbegin(), kProcesses * kRecords);
    EXPECT_EQ(sharedLatest, std::vector<std::int64_t>{kProcesses * kRecords});
}

// Each journal that cannot take an entry says why; none lets a record pass unwritten.
TEST(SqliteJournal, AJournalThatCannotBeWrittenFailsWithItsReason) {
    TempFolder folder;

    {  // A file of something else.
        const std::string path = folder / "corrupt.sqlite";
        std::ofstream(path) << std::string(4096, 'x');
        auto opened = journal::openJournal(path);
        ASSERT_FALSE(opened.ok());
        EXPECT_THAT(opened.reason(), HasSubstr("not a journal")) << opened.reason();
        EXPECT_THAT(opened.reason(), HasSubstr(path));
    }
    {  // Locked by another writer for longer than the busy timeout.
        const std::string path = folder / "locked.sqlite";
        auto journal = openOrFail(path, {.busyTimeoutMs = 100});
        ASSERT_TRUE(journal);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const Status recorded = journal->record(entry(1, 1));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_FALSE(recorded.ok());
        EXPECT_THAT(recorded.reason(), HasSubstr("locked by another writer")) << recorded.reason();
        auto found = journal->entries(INT64_MIN, INT64_MAX);
        ASSERT_TRUE(found.ok());
        EXPECT_TRUE(found->empty());
        EXPECT_TRUE(journal->record(entry(1, 1)).ok()) << "the lock is gone";
    }
    {  // A newer program's schema: refused for writing and for reading.
        const std::string path = folder / "newer.sqlite";
        ASSERT_TRUE(openOrFail(path));
        execute(path, "UPDATE schema_version SET version = 7");
        for (bool write : {true, false}) {
            auto opened = journal::openJournal(path, {.write = write});
            ASSERT_FALSE(opened.ok());
            EXPECT_THAT(opened.reason(), HasSubstr("version 7, newer than this program knows"));
        }
    }
    {  // Reading a journal that is not there makes nothing.
        const std::string path = folder / "missing.sqlite";
        auto opened = journal::openJournal(path, {.write = false});
        ASSERT_FALSE(opened.ok());
        EXPECT_THAT(opened.reason(), HasSubstr("No such file"));
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(SqliteJournal, AReadOnlyJournalFailsAtOpeningNotSilently) {
    TempFolder folder;
    const std::string dir = folder / "ro";
    fs::create_directory(dir);
    const std::string path = dir + "/journal.sqlite";
    ASSERT_TRUE(openOrFail(path));
    // Root writes whatever the modes say: the writer is `nobody`, the file its own, read-only.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        for (const auto& file : fs::directory_iterator(dir))
            ASSERT_EQ(chown(file.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        chmod(folder.path().c_str(), 0755);
    }
    for (const auto& file : fs::directory_iterator(dir)) chmod(file.path().c_str(), 0444);
    const std::string reason = journaltest::inChild(
        [&] {
            auto opened = journal::openJournal(path);
            if (opened.ok()) {
                const Status recorded = (*opened)->record(entry(1, 1));
                return "opened, then " +
                       (recorded.ok() ? std::string("recorded") : recorded.reason());
            }
            return opened.reason();
        },
        /*asNobody=*/true);
    EXPECT_THAT(reason, HasSubstr("read-only")) << reason;
    EXPECT_THAT(reason, Not(HasSubstr("opened"))) << "the backend learns it before the job prints";
}

}  // namespace
