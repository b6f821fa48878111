// The journal where SQLite cannot be loaded: no SQLite journal (nor a PostgreSQL journal's spool)
// opens, and the failure says why. A program of its own: the journal loads SQLite once per
// process, at its first opening, from the file BILLINGCODE_SQLITE_LIBRARY names, so every test
// here runs with that file missing (or, run by the CTest entry
// journal_sqlite_unavailable.not_sqlite, with a library that is not SQLite).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "journal/Journal.h"
#include "server/journal/SqliteLib.h"
#include "tests/support/TempFolder.h"

namespace {

using journal::detail::kSqliteLibraryVariable;

// The file that stands for SQLite in this process: the one CTest gives, else a missing one.
const char* unloadableLibrary() {
    const char* given = std::getenv(kSqliteLibraryVariable);
    return given && *given ? given : "/nonexistent/billingcode-test/libsqlite3.so.0";
}

class UnloadableSqlite : public ::testing::Environment {
public:
    void SetUp() override { setenv(kSqliteLibraryVariable, unloadableLibrary(), 1); }
};
[[maybe_unused]] auto* const kUnloadable =
    ::testing::AddGlobalTestEnvironment(new UnloadableSqlite);

// `why` says that SQLite could not be loaded, naming the file, and names `path`.
void expectUnloadable(const std::string& why, const std::string& path) {
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("SQLite cannot be loaded: "), std::string::npos) << why;
    EXPECT_NE(why.find(unloadableLibrary()), std::string::npos) << why;
}

TEST(SqliteUnavailable, NoSqliteJournalOpensAndTheFailureSaysWhy) {
    testing_files::TempFolder folder;
    const std::string made = folder / "journal.sqlite";
    const std::string existing = folder / "existing.sqlite";
    std::ofstream{existing};  // a reader opens only a file that exists
    struct Case {
        const char* what;
        std::string path;
        bool write;
    };
    for (const Case& c : {Case{"a writer", made, true}, Case{"a reader", existing, false}}) {
        journal::OpenOptions options;
        options.write = c.write;
        const Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal(c.path, options);
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.kind(), FailureKind::Unavailable) << c.what << ": " << opened.reason();
        expectUnloadable(opened.reason(), c.path);
    }
}

// A PostgreSQL journal whose server is down keeps an entry in its spool, an SQLite file: without
// SQLite the entry cannot be kept, and the record fails (the backend then holds the job).
TEST(SqliteUnavailable, APostgresqlJournalCannotSpoolAndTheRecordFailsSayingWhy) {
    testing_files::TempFolder folder;
    journal::OpenOptions options;
    options.spool = folder / "spool.sqlite";
    options.connectTimeoutSeconds = 1;
    // Nothing listens on port 1 of the loopback address: the connection is refused at once.
    Result<std::unique_ptr<journal::Journal>> opened =
        journal::openJournal("postgresql://127.0.0.1:1/journal", options);
    ASSERT_TRUE(opened) << opened.reason();
    journal::Entry entry;
    entry.server = "print1";
    entry.queue = "Office";
    entry.jobId = 7;
    entry.time = 1767225600;
    const Status recorded = (*opened)->record(entry);
    ASSERT_FALSE(recorded);
    expectUnloadable(recorded.reason(), options.spool);
}

}  // namespace
