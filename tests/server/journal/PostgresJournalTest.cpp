// The PostgreSQL journal against a real server of the test's own: the same rows, keys and
// attempts as SQLite, a version-1 or version-2 journal of either kind read and upgraded, the
// spool while the server is down or never answers and the hand-over once it is back (each entry
// exactly once, each run's attempt numbered by the server), many servers creating the schema at
// once, and the password in no text the journal gives.
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "server/journal/Libpq.h"
#include "tests/server/journal/JournalTestSupport.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RunProgram.h"

namespace {

using journaltest::entry;
using journaltest::TempFolder;
using pgtest::PostgresServer;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Entries that exercise every column: bytes of any kind, no pages, each verdict, a status.
std::vector<journal::Entry> sampleEntries() {
    std::vector<journal::Entry> entries;
    journal::Entry bytes = entry(1, 100);
    bytes.mainCode = std::string("A\0B\xff", 4);
    bytes.subCode = "";
    bytes.user = "\xe9t\xe9";
    bytes.title = "\x1b]0;title\x07";
    bytes.pages = std::nullopt;
    bytes.hold = true;
    bytes.verdict = journal::Verdict::Held;
    bytes.reason = journal::Reason::JournalFailed;
    entries.push_back(bytes);
    journal::Entry printed = entry(2, 101);
    printed.backendStatus = 0;
    printed.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000bb";
    printed.sides = "two-sided-long-edge";
    printed.numberUp = 2;
    printed.colorMode = "color";
    printed.media = "iso_a4_210x297mm";
    printed.impressions = 9;
    printed.sheets = 6;
    printed.colourImpressions = 9;
    printed.amount = 166;
    printed.currency = "EUR";
    entries.push_back(printed);
    journal::Entry other = entry(2, 99, "print2");
    other.verdict = journal::Verdict::Cancelled;
    other.reason = journal::Reason::CodeNotListed;
    other.backendStatus = -3;
    other.pages = 0;
    entries.push_back(other);
    return entries;
}

class PostgresJournal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::optional<std::string> why = PostgresServer::unavailable()) {
            skipped_ = *why;
            return;
        }
        server_ = new PostgresServer;
        if (std::optional<std::string> why = server_->start()) {
            failed_ = *why;
            return;
        }
        setenv("PGPASSFILE", server_->passfile().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        unsetenv("PGPASSFILE");
    }
    void SetUp() override {
        if (!skipped_.empty()) GTEST_SKIP() << "PostgreSQL: " << skipped_;
        ASSERT_TRUE(failed_.empty()) << "PostgreSQL: " << failed_;
    }

    // A database of its own for one test, owned by the billing user.
    std::string freshDatabase(const std::string& name) {
        EXPECT_EQ(server_->psql("CREATE DATABASE " + name + " OWNER billing"), 0);
        return server_->location(name);
    }

    // Makes the server count every row its journal's `entries` takes or updates in `database`
    // (a trigger into a table `sends`): an entry sent twice counts twice, though the upsert
    // leaves one row.
    void countSends(const std::string& database) {
        for (const char* sql :
             {"CREATE TABLE sends (server text, job_id bigint)", "GRANT INSERT ON sends TO billing",
              "CREATE FUNCTION count_send() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN INSERT INTO sends VALUES (NEW.server, NEW.job_id); RETURN NEW; END $$",
              "CREATE TRIGGER counted AFTER INSERT OR UPDATE ON entries FOR EACH ROW "
              "EXECUTE FUNCTION count_send()"})
            ASSERT_EQ(server_->psql(sql, database), 0) << sql;
    }
    // The job ids of the sends the server counted, each once for each time it was sent.
    std::multiset<std::int64_t> sends(const std::string& database) {
        std::multiset<std::int64_t> jobs;
        PGconn* connection = PQconnectdb(
            ("host=" + server_->socketFolder() + " user=postgres dbname=" + database).c_str());
        PGresult* result = PQexec(connection, "SELECT job_id FROM sends");
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
        for (int row = 0; row < PQntuples(result); ++row)
            jobs.insert(std::strtoll(PQgetvalue(result, row, 0), nullptr, 10));
        PQclear(result);
        PQfinish(connection);
        return jobs;
    }

    static PostgresServer* server_;
    static std::string skipped_, failed_;
};
PostgresServer* PostgresJournal::server_ = nullptr;
std::string PostgresJournal::skipped_, PostgresJournal::failed_;

std::vector<journal::Entry> allOf(journal::Journal& journal) {
    auto found = journal.entries(INT64_MIN, INT64_MAX);
    EXPECT_TRUE(found.ok()) << found.reason();
    return found ? *found : std::vector<journal::Entry>{};
}

TEST_F(PostgresJournal, HoldsTheSameRowsAsTheSqliteJournal) {
    const std::string location = freshDatabase("same_rows");
    TempFolder folder;
    auto pg = journal::openJournal(location, {.spool = ""});
    auto lite = journal::openJournal(folder / "journal.sqlite");
    ASSERT_TRUE(pg.ok()) << pg.reason();
    ASSERT_TRUE(lite.ok()) << lite.reason();
    for (journal::Journal* j : {pg->get(), lite->get()}) {
        std::vector<journal::Entry> entries = sampleEntries();
        for (journal::Entry& e : entries) ASSERT_TRUE(j->record(e).ok());
        // The second record of job 1's run replaces its first.
        journal::Entry again = entries[0];
        again.backendStatus = 1;
        ASSERT_TRUE(j->record(again).ok());
        // Job 2 runs again: its second attempt, and its latest.
        journal::Entry retried = sampleEntries()[1];
        retried.time = 102;
        retried.backendStatus = 0;
        ASSERT_TRUE(j->record(retried).ok());
        EXPECT_EQ(retried.attempt, 2);
    }
    const std::vector<journal::Entry> fromPg = allOf(**pg), fromLite = allOf(**lite);
    ASSERT_EQ(fromPg.size(), 4u);
    ASSERT_EQ(fromPg.size(), fromLite.size());
    for (std::size_t i = 0; i < fromPg.size(); ++i)
        EXPECT_TRUE(journaltest::sameEntry(fromPg[i], fromLite[i]))
            << "row " << i << ": " << journaltest::keyOf(fromPg[i]) << " and "
            << journaltest::keyOf(fromLite[i]);
    EXPECT_EQ(fromPg[1].backendStatus, 1);
    EXPECT_EQ(fromPg[1].attempt, 1);
    journal::Entry printed = sampleEntries()[1];
    printed.attempt = 1;
    printed.latest = false;  // job 2's first attempt
    EXPECT_TRUE(journaltest::sameEntry(fromPg[2], printed)) << journaltest::keyOf(fromPg[2]);
    EXPECT_EQ(fromPg[3].attempt, 2);
    EXPECT_TRUE(fromPg[3].latest);

    // The same range, read through the URI form of the same database.
    auto uri = journal::openJournal(
        "postgresql:///same_rows?host=" + server_->socketFolder() + "&user=billing",
        {.write = false});
    ASSERT_TRUE(uri.ok()) << uri.reason();
    auto range = (*uri)->entries(100, 101);
    ASSERT_TRUE(range.ok()) << range.reason();
    ASSERT_EQ(range->size(), 1u);
    EXPECT_EQ((*range)[0].jobId, 1);
}

TEST_F(PostgresJournal, KeysEachJobAsTheSqliteJournalDoes) {
    auto journal = journal::openJournal(freshDatabase("keys"), {.spool = ""});
    ASSERT_TRUE(journal.ok()) << journal.reason();
    const journaltest::KeyCase keys = journaltest::keyCase();
    for (const journal::Entry& e : keys.recorded)
        ASSERT_TRUE((*journal)->record(e).ok()) << journaltest::keyOf(e);
    EXPECT_EQ(journaltest::differences(allOf(**journal), keys.kept), "");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of tests/data/journal/v1-*.sql, each its job's one attempt.
std::vector<journal::Entry> version1Rows() {
    journal::Entry a = entry(1, 1000);
    a.title = "a.pdf";
    a.backendStatus = 0;
    journal::Entry b = entry(1, 1001, "print2");
    b.queue = "Lab";
    b.user = "bob";
    b.title = "b.ps";
    b.copies = 1;
    b.pages = std::nullopt;
    b.mainCode = std::string("A\0B\xff", 4);
    b.subCode = "";
    b.hold = true;
    b.verdict = journal::Verdict::Held;
    b.reason = journal::Reason::JournalFailed;
    journal::Entry c = entry(2, 1002);
    c.user = "carol";
    c.title = "c.pdf";
    c.copies = 1;
    c.pages = 0;
    c.subCode = "";
    c.verdict = journal::Verdict::Cancelled;
    c.reason = journal::Reason::CodeNotListed;
    std::vector<journal::Entry> rows = {a, b, c};
    for (journal::Entry& e : rows) e.attempt = 1;
    return rows;
}

// The rows of tests/data/journal/v2-*.sql: version 1's with UUIDs where they have them, and
// print1's job 1 again under another UUID.
std::vector<journal::Entry> version2Rows() {
    std::vector<journal::Entry> rows = version1Rows();
    rows[0].jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a1";
    rows[2].jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a2";
    journal::Entry d = entry(1, 1003);
    d.user = "dave";
    d.title = "d.pdf";
    d.copies = 1;
    d.pages = 1;
    d.backendStatus = 0;
    d.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a3";
    d.attempt = 1;
    rows.push_back(d);
    return rows;
}

// An older journal (versions 1 and 2) of either kind with rows in it, made by that version's
// program's own statements: a reader reads it as it is (each row its job's one attempt) and
// writes nothing; the first writers (several at once, as print servers starting together)
// upgrade it, keeping every row as attempt 1 of its job; a job run again is then its next
// attempt and latest, and a new job that repeats an old one's number a job of its own.
TEST_F(PostgresJournal, AnOlderJournalOfEitherKindIsReadAsItIsAndUpgradedKeepingEveryRow) {
    struct Version {
        int number;
        std::vector<journal::Entry> rows;
    };
    const Version versions[] = {{1, version1Rows()}, {2, version2Rows()}};
    for (const Version& older : versions) {
        const std::string from = std::to_string(older.number);
        TempFolder folder;
        const std::string file = folder / ("v" + from + ".sqlite");
        const std::string database = "version" + from;
        struct Kind {
            const char* name;
            std::function<std::string()> make;     // makes the journal; its location
            std::function<std::string()> version;  // what its schema_version holds
        };
        const Kind kinds[] = {
            {"SQLite",
             [&] {
                 sqlite3* db = nullptr;
                 EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
                 char* error = nullptr;
                 EXPECT_EQ(
                     sqlite3_exec(
                         db, readFile(BC_TEST_DATA "/journal/v" + from + "-sqlite.sql").c_str(),
                         nullptr, nullptr, &error),
                     SQLITE_OK)
                     << (error ? error : "");
                 sqlite3_free(error);
                 sqlite3_close(db);
                 return file;
             },
             [&] {
                 sqlite3* db = nullptr;
                 sqlite3_stmt* statement = nullptr;
                 std::string version = "unreadable";
                 if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                         SQLITE_OK &&
                     sqlite3_prepare_v2(db, "SELECT max(version) FROM schema_version", -1,
                                        &statement, nullptr) == SQLITE_OK &&
                     sqlite3_step(statement) == SQLITE_ROW)
                     version = std::to_string(sqlite3_column_int(statement, 0));
                 sqlite3_finalize(statement);
                 sqlite3_close(db);
                 return version;
             }},
            {"PostgreSQL",
             [&] {
                 const std::string location = freshDatabase(database);
                 // As the journal's user, who owns the tables the program made.
                 PGconn* connection = PQconnectdb(location.c_str());
                 PGresult* result =
                     PQexec(connection,
                            readFile(BC_TEST_DATA "/journal/v" + from + "-postgres.sql").c_str());
                 EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
                 PQclear(result);
                 PQfinish(connection);
                 return location;
             },
             [&] {
                 std::string version =
                     server_->query("SELECT max(version) FROM schema_version", database)
                         .value_or("unreadable");
                 while (!version.empty() && version.back() == '\n') version.pop_back();
                 return version;
             }},
        };
        // The columns and indexes of `entries` in a database, as PostgreSQL describes them.
        const auto schemaOf = [this](const std::string& name) {
            return server_
                       ->query(
                           "SELECT string_agg(column_name || ' ' || data_type || ' ' || "
                           "is_nullable "
                           "|| ' ' || coalesce(column_default, ''), ', ' ORDER BY column_name) "
                           "FROM "
                           "information_schema.columns WHERE table_name = 'entries'",
                           name)
                       .value_or("unreadable") +
                   server_
                       ->query(
                           "SELECT string_agg(indexdef, '; ' ORDER BY indexname) FROM "
                           "pg_indexes WHERE tablename = 'entries'",
                           name)
                       .value_or("unreadable");
        };
        const std::string created = "created_beside_v" + from;
        {
            auto made = journal::openJournal(freshDatabase(created), {.spool = ""});
            ASSERT_TRUE(made.ok()) << made.reason();
            ASSERT_TRUE((*made)->entries(0, 0).ok()) << "its first use makes the schema";
        }
        const std::vector<journal::Entry>& rows = older.rows;
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " version " + from);
            const std::string location = kind.make();
            ASSERT_EQ(kind.version(), from);
            {
                auto reader = journal::openJournal(location, {.write = false});
                ASSERT_TRUE(reader.ok()) << reader.reason();
                EXPECT_EQ(journaltest::differences(allOf(**reader), rows), "");
                EXPECT_EQ(kind.version(), from) << "a reader upgrades nothing";
            }

            std::vector<pid_t> writers;
            for (int p = 0; p < 4; ++p) {
                const pid_t child = fork();
                if (child == 0) {
                    // A writer upgrades at its first use (here a read; a job's first record
                    // checks the schema in the round trip that sends it).
                    auto writer = journal::openJournal(location, {.spool = ""});
                    auto used = writer ? (*writer)->entries(0, 0)
                                       : decltype((*writer)->entries(0, 0))(writer.failure());
                    if (!used) std::fprintf(stderr, "%s\n", used.reason().c_str());
                    _exit(used ? 0 : 1);
                }
                writers.push_back(child);
            }
            for (pid_t child : writers) {
                int status = 0;
                waitpid(child, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            }
            EXPECT_EQ(kind.version(), "3");
            if (std::string(kind.name) == "PostgreSQL") {
                EXPECT_EQ(schemaOf(database), schemaOf(created)) << "the schema of a new journal";
            }

            auto writer = journal::openJournal(location, {.spool = ""});
            ASSERT_TRUE(writer.ok()) << writer.reason();
            EXPECT_EQ(journaltest::differences(allOf(**writer), rows), "") << "every row kept";
            // cupsd numbering from 1 again: print1's new job 1 comes with its UUID. The old
            // jobs of print1 and print2 (one with a UUID in version 2, the other without) run
            // again: each its job's second attempt.
            journal::Entry renumbered = entry(1, 2000);
            renumbered.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000c1";
            journal::Entry again = rows[1];
            again.backendStatus = 0;
            journal::Entry retried = rows[0];
            retried.time = 2001;
            for (journal::Entry* e : {&renumbered, &again, &retried})
                ASSERT_TRUE((*writer)->record(*e).ok());
            std::vector<journal::Entry> expected = rows;
            expected[0].latest = false;
            expected[1].latest = false;
            expected.insert(expected.begin() + 2, again);
            expected.push_back(renumbered);
            expected.push_back(retried);
            EXPECT_EQ(again.attempt, 2);
            EXPECT_EQ(retried.attempt, 2);
            EXPECT_EQ(renumbered.attempt, 1);
            auto reader = journal::openJournal(location, {.write = false});
            ASSERT_TRUE(reader.ok()) << reader.reason();
            EXPECT_EQ(journaltest::differences(allOf(**reader), expected), "");
        }
    }
}

TEST_F(PostgresJournal, ManyServersCreatingTheSchemaAtOnceAllSucceed) {
    const std::string location = freshDatabase("fresh_schema");
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            auto journal = journal::openJournal(location, {.spool = ""});
            if (!journal) {
                fprintf(stderr, "%s\n", journal.reason().c_str());
                _exit(1);
            }
            for (int i = 0; i < 10; ++i)
                if (!(*journal)->record(entry(i, i, "print" + std::to_string(p))).ok()) _exit(2);
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    auto journal = journal::openJournal(location, {.write = false});
    ASSERT_TRUE(journal.ok()) << journal.reason();
    EXPECT_EQ(allOf(**journal).size(), std::size_t{kProcesses * 10});
}

// A job records its entry twice (before printing, and with the real backend's status after):
// on a journal whose schema is there, that is one round trip each, the session's settings going
// in the start-up message and the schema's check riding with the first record. A schema it may
// not write (a newer one) takes neither record, and no spool hides the refusal.
TEST_F(PostgresJournal, AJobsTwoRecordsAreTwoRoundTrips) {
    const std::string location = freshDatabase("round_trips");
    TempFolder folder;
    const journal::OpenOptions options{.spool = folder / "spool.sqlite"};
    {
        auto made = journal::openJournal(location, options);
        ASSERT_TRUE(made.ok()) << made.reason();
        ASSERT_TRUE((*made)->entries(0, 0).ok()) << "its first use makes the schema";
    }
    for (const char* uuid : {"", "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000e1"}) {
        SCOPED_TRACE(uuid);
        journal::Entry job = entry(uuid[0] ? 2 : 1, 10);
        job.jobUuid = uuid;
        const std::uint64_t before = journal::libpqRoundTrips();
        auto journal = journal::openJournal(location, options);
        ASSERT_TRUE(journal.ok()) << journal.reason();
        ASSERT_TRUE((*journal)->record(job).ok());
        job.backendStatus = 0;
        job.pages = 3;
        ASSERT_TRUE((*journal)->record(job).ok());
        EXPECT_EQ(journal::libpqRoundTrips() - before, 2u);
        EXPECT_EQ((*journal)->notice(), "");
        EXPECT_EQ(job.attempt, 1);
    }
    EXPECT_FALSE(fs::exists(options.spool));
    auto reader = journal::openJournal(location, {.write = false});
    ASSERT_TRUE(reader.ok()) << reader.reason();
    const std::vector<journal::Entry> rows = allOf(**reader);
    ASSERT_EQ(rows.size(), 2u);
    for (const journal::Entry& row : rows) {
        EXPECT_EQ(row.backendStatus, 0) << "the second record replaced the first";
        EXPECT_EQ(row.pages, 3);
    }

    ASSERT_EQ(server_->psql("INSERT INTO schema_version (version) VALUES (99)", "round_trips"), 0);
    auto newer = journal::openJournal(location, options);
    const Status recorded = newer ? (*newer)->record(entry(3, 30)) : newer.failure();
    ASSERT_FALSE(recorded.ok());
    EXPECT_THAT(recorded.reason(), HasSubstr("99"));
    EXPECT_FALSE(fs::exists(options.spool)) << "a refusal is no outage";
    EXPECT_EQ(allOf(**reader).size(), 2u) << "the newer schema took no row";
}

TEST_F(PostgresJournal, WhileTheServerIsDownEntriesWaitInTheSpoolAndGoOnceItIsBack) {
    const std::string location = freshDatabase("spooled");
    TempFolder folder;
    const journal::OpenOptions options{.connectTimeoutSeconds = 2,
                                       .spool = folder / "spool.sqlite"};
    auto journal = journal::openJournal(location, options);
    ASSERT_TRUE(journal.ok()) << journal.reason();
    ASSERT_TRUE((*journal)->entries(0, 0).ok()) << "its first use makes the schema";
    countSends("spooled");
    ASSERT_TRUE((*journal)->record(entry(1, 10)).ok());
    EXPECT_EQ((*journal)->notice(), "");
    EXPECT_FALSE(fs::exists(options.spool)) << "no spool while the server takes every entry";

    ASSERT_TRUE(server_->stopServer());
    // Job 2's run twice (before and after printing), job 3 once; a journal opened while the
    // server is down takes entries too.
    journal::Entry second = entry(2, 20);
    second.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000d2";
    ASSERT_TRUE((*journal)->record(second).ok());
    EXPECT_THAT((*journal)->notice(), HasSubstr("spool"));
    EXPECT_THAT((*journal)->notice(), HasSubstr("cannot connect"));
    EXPECT_EQ(second.attempt, 0) << "numbered by the server once it takes it";
    second.backendStatus = 0;
    ASSERT_TRUE((*journal)->record(second).ok());
    auto whileDown = journal::openJournal(location, options);
    ASSERT_TRUE(whileDown.ok()) << whileDown.reason();
    ASSERT_TRUE((*whileDown)->record(entry(3, 30)).ok());
    auto flushedWhileDown = (*journal)->flush();
    EXPECT_FALSE(flushedWhileDown.ok()) << "a flush to a server that is down sends nothing";

    {
        auto spool = journal::openJournal(options.spool, {.write = false});
        ASSERT_TRUE(spool.ok()) << spool.reason();
        EXPECT_EQ(allOf(**spool).size(), 2u);
    }

    ASSERT_TRUE(server_->startServer());
    auto flushed = (*journal)->flush();
    ASSERT_TRUE(flushed.ok()) << flushed.reason();
    EXPECT_EQ(*flushed, 2u);
    auto again = (*journal)->flush();
    ASSERT_TRUE(again.ok()) << again.reason();
    EXPECT_EQ(*again, 0u) << "sent once";

    auto reader = journal::openJournal(location, {.write = false});
    ASSERT_TRUE(reader.ok()) << reader.reason();
    const std::vector<journal::Entry> rows = allOf(**reader);
    std::vector<std::int64_t> jobs;
    for (const journal::Entry& e : rows) jobs.push_back(e.jobId);
    EXPECT_EQ(jobs, (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].backendStatus, 0) << "the later entry of job 2 won";
    EXPECT_EQ(sends("spooled"), (std::multiset<std::int64_t>{1, 2, 3})) << "each sent once";
    auto spool = journal::openJournal(options.spool, {.write = false});
    ASSERT_TRUE(spool.ok()) << spool.reason();
    EXPECT_TRUE(allOf(**spool).empty());
}

TEST_F(PostgresJournal, FlushesAtOnceSendEachEntryOnce) {
    const std::string location = freshDatabase("flushes");
    TempFolder folder;
    const journal::OpenOptions options{.connectTimeoutSeconds = 2,
                                       .spool = folder / "spool.sqlite"};
    auto journal = journal::openJournal(location, options);
    ASSERT_TRUE(journal.ok()) << journal.reason();
    ASSERT_TRUE((*journal)->entries(0, 0).ok()) << "its first use makes the schema";
    countSends("flushes");
    ASSERT_TRUE(server_->stopServer());
    constexpr int kEntries = 20, kFlushers = 4;
    std::multiset<std::int64_t> expected;
    for (int job = 0; job < kEntries; ++job) {
        ASSERT_TRUE((*journal)->record(entry(job, job)).ok());
        expected.insert(job);
    }
    ASSERT_TRUE(server_->startServer());
    std::vector<pid_t> children;
    for (int p = 0; p < kFlushers; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            auto own = journal::openJournal(location, options);
            _exit(own && (*own)->flush() ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(sends("flushes"), expected);
    auto spool = journal::openJournal(options.spool, {.write = false});
    ASSERT_TRUE(spool.ok()) << spool.reason();
    EXPECT_TRUE(allOf(**spool).empty());
}

TEST_F(PostgresJournal, TheNextRecordSendsTheSpoolOnFirst) {
    const std::string location = freshDatabase("next_record");
    TempFolder folder;
    const journal::OpenOptions options{.connectTimeoutSeconds = 2,
                                       .spool = folder / "spool.sqlite"};
    auto journal = journal::openJournal(location, options);
    ASSERT_TRUE(journal.ok()) << journal.reason();
    ASSERT_TRUE(server_->stopServer());
    journal::Entry before = entry(5, 50);
    ASSERT_TRUE((*journal)->record(before).ok());
    ASSERT_TRUE(server_->startServer());
    // The same job's later entry, after the server is back: the spooled one must not land
    // after it and undo it.
    journal::Entry after = before;
    after.backendStatus = 0;
    ASSERT_TRUE((*journal)->record(after).ok());
    EXPECT_EQ((*journal)->notice(), "");
    auto reader = journal::openJournal(location, {.write = false});
    ASSERT_TRUE(reader.ok()) << reader.reason();
    const std::vector<journal::Entry> rows = allOf(**reader);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].backendStatus, 0);
    auto spool = journal::openJournal(options.spool, {.write = false});
    ASSERT_TRUE(spool.ok()) << spool.reason();
    EXPECT_TRUE(allOf(**spool).empty());
}

// A run's two records (before and after the real backend) make one attempt of its job however
// they reach the server: both directly, both through the spool, the first through the spool and
// the second directly (the spool sent first, with it), the first through the spool that another
// process (the next job, or --flush) sends on while the job prints, or the first directly and
// the second through the spool. Each job has an attempt on the server already: the run is its
// second, its latest, with the second record's values.
TEST_F(PostgresJournal, ARunIsTheSameAttemptWhereverItsRecordsGo) {
    const std::string location = freshDatabase("runs");
    TempFolder folder;
    const journal::OpenOptions options{.connectTimeoutSeconds = 2,
                                       .spool = folder / "spool.sqlite"};
    enum Way { Server, Spool, SpoolSentByAnother };
    struct Case {
        const char* what;
        Way first, second;
    };
    const Case cases[] = {
        {"both to the server", Server, Server},
        {"both to the spool", Spool, Spool},
        {"the first to the spool, the second to the server", Spool, Server},
        {"the first to the spool, sent on by another", SpoolSentByAnother, Server},
        {"the first to the server, the second to the spool", Server, Spool},
    };
    std::int64_t job = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++job;
        const std::string uuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-000000000" + std::to_string(job);
        journal::Entry earlier = entry(job, 10);
        earlier.jobUuid = uuid;
        {
            auto journal = journal::openJournal(location, options);
            ASSERT_TRUE(journal.ok()) << journal.reason();
            ASSERT_TRUE((*journal)->record(earlier).ok());
        }
        auto journal = journal::openJournal(location, options);
        ASSERT_TRUE(journal.ok()) << journal.reason();
        journal::Entry run = entry(job, 20);
        run.jobUuid = uuid;
        const auto recordBy = [&](Way way) {
            if (way != Server) {
                ASSERT_TRUE(server_->stopServer());
            }
            ASSERT_TRUE((*journal)->record(run).ok());
            EXPECT_EQ((*journal)->notice().empty(), way == Server) << (*journal)->notice();
            if (way != Server) {
                ASSERT_TRUE(server_->startServer());
            }
            if (way == SpoolSentByAnother) {
                auto another = journal::openJournal(location, options);
                ASSERT_TRUE(another.ok()) << another.reason();
                auto sent = (*another)->flush();
                ASSERT_TRUE(sent.ok()) << sent.reason();
                EXPECT_EQ(*sent, 1u);
            }
        };
        recordBy(c.first);
        run.backendStatus = 0;
        run.pages = 7;
        recordBy(c.second);
        auto flushed = (*journal)->flush();
        ASSERT_TRUE(flushed.ok()) << flushed.reason();

        auto reader = journal::openJournal(location, {.write = false});
        ASSERT_TRUE(reader.ok()) << reader.reason();
        std::vector<journal::Entry> rows;
        for (const journal::Entry& e : allOf(**reader))
            if (e.jobId == job) rows.push_back(e);
        journal::Entry first = earlier, second = run;
        first.latest = false;
        second.attempt = 2;
        EXPECT_EQ(journaltest::differences(rows, {first, second}), "");
    }
}

TEST_F(PostgresJournal, ASpoolThatCannotBeReadDoesNotKeepEntriesFromTheServer) {
    const std::string location = freshDatabase("bad_spool");
    TempFolder folder;
    const std::string spool = folder / "spool.sqlite";
    std::ofstream(spool) << std::string(2048, 'x');
    auto journal = journal::openJournal(location, {.connectTimeoutSeconds = 2, .spool = spool});
    ASSERT_TRUE(journal.ok()) << journal.reason();
    ASSERT_TRUE((*journal)->record(entry(9, 90)).ok());
    EXPECT_THAT((*journal)->notice(), HasSubstr("the spool was not sent"));
    // With the server down too, the record fails, with both reasons.
    ASSERT_TRUE(server_->stopServer());
    const Status both = (*journal)->record(entry(10, 91));
    ASSERT_TRUE(server_->startServer());
    ASSERT_FALSE(both.ok());
    EXPECT_THAT(both.reason(), HasSubstr("cannot connect"));
    EXPECT_THAT(both.reason(), HasSubstr("not a journal"));
    auto reader = journal::openJournal(location, {.write = false});
    ASSERT_TRUE(reader.ok()) << reader.reason();
    EXPECT_EQ(allOf(**reader).size(), 1u);
}

// A stand-in for a PostgreSQL server, on a local socket, that lets every client in and answers
// its first statement with one error: the FATAL one a server sends as it shuts down (and then
// closes the connection, as the server does), or a plain ERROR on a connection that goes on.
// `refusesOptions`: like a connection pooler that passes on no server options, it refuses a
// start-up message that has any. simpleQueries() are the statements it was sent as such.
class OneErrorServer {
public:
    OneErrorServer(std::string state, bool fatal, bool refusesOptions = false)
        : state_(std::move(state)), fatal_(fatal), refusesOptions_(refusesOptions) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder_ / ".s.PGSQL.5432";
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 || pipe(stop_) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
        thread_ = std::thread([this] { serve(); });
    }
    ~OneErrorServer() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        close(listener_);
        close(stop_[0]);
        close(stop_[1]);
    }
    [[nodiscard]] std::string location() const {
        return "host=" + folder_.path().string() + " port=5432 dbname=billing user=billing";
    }
    [[nodiscard]] std::vector<std::string> simpleQueries() {
        std::lock_guard<std::mutex> hold(mutex_);
        return queries_;
    }

private:
    static bool readAll(int fd, void* to, std::size_t size) {
        for (auto* at = static_cast<char*>(to); size > 0;) {
            const ssize_t got = read(fd, at, size);
            if (got <= 0) return false;
            at += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }
    static std::uint32_t bigEndian(const unsigned char* bytes) {
        return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
               std::uint32_t{bytes[2]} << 8 | bytes[3];
    }
    static void send(int fd, char type, const std::string& body) {
        const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 4);
        std::string message(1, type);
        for (int shift = 24; shift >= 0; shift -= 8)
            message += static_cast<char>(length >> shift & 0xff);
        message += body;
        (void)!write(fd, message.data(), message.size());
    }
    void serve() {
        for (;;) {
            pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(waits, 2, -1) < 0 || waits[1].revents != 0) return;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            talk(client);
            close(client);
        }
    }
    void talk(int client) {
        unsigned char header[4];
        if (!readAll(client, header, 4)) return;
        std::string startup(bigEndian(header) - 4, '\0');
        if (!readAll(client, startup.data(), startup.size())) return;
        if (refusesOptions_ && startup.find(std::string("options\0", 8)) != std::string::npos) {
            send(client, 'E',
                 std::string("SFATAL") + '\0' + "C08P01" + '\0' +
                     "Munsupported startup parameter: options" + '\0' + '\0');
            return;
        }
        send(client, 'R', std::string("\0\0\0\0", 4));  // authentication ok
        send(client, 'Z', "I");                         // ready for a statement
        // A simple query ('Q') is answered at once; the extended protocol's messages (a
        // pipeline's) are skipped after the first error until the sync ('S'), as a server does.
        for (bool answered = false, failing = false;;) {
            unsigned char head[5];
            if (!readAll(client, head, 5)) return;
            std::string body(bigEndian(head + 1) - 4, '\0');
            if (!readAll(client, body.data(), body.size()) || head[0] == 'X') return;
            if (head[0] == 'S') {
                send(client, 'Z', "I");
                failing = false;
                continue;
            }
            if (head[0] == 'H' || failing) continue;  // a flush; or skipped until the sync
            if (head[0] == 'Q') {
                std::lock_guard<std::mutex> hold(mutex_);
                queries_.push_back(body.substr(0, body.find('\0')));
            }
            const std::string severity = fatal_ ? "FATAL" : "ERROR";
            const std::string text = answered ? "not expected"
                                     : fatal_
                                         ? "terminating connection due to administrator command"
                                         : "permission denied for table schema_version";
            send(client, 'E',
                 std::string("S") + severity + '\0' + 'C' + state_ + '\0' + 'M' + text + '\0' +
                     '\0');
            if (fatal_) return;
            if (head[0] == 'Q')
                send(client, 'Z', "I");
            else
                failing = true;
            answered = true;
        }
    }

    std::string state_;
    bool fatal_;
    bool refusesOptions_;
    std::mutex mutex_;
    std::vector<std::string> queries_;  // guarded by mutex_
    TempFolder folder_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// A server that goes away while the connection is set up (it was told to shut down, or it is
// restarting) is an outage: the writer opens and keeps its entries in the spool. One that
// answers and goes on refusing (no rights) is no outage: the spool would only hide it.
TEST(PostgresJournalOutage, AServerShuttingDownAsTheConnectionIsSetUpSendsTheEntryToTheSpool) {
    const struct Case {
        const char* state;
        bool fatal;
        bool outage;
    } cases[] = {
        {"57P01", true, true},    // admin_shutdown
        {"57P03", true, true},    // cannot_connect_now: starting up or shutting down
        {"55P03", false, true},   // lock_not_available: the lock timeout passed
        {"42501", false, false},  // insufficient_privilege
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        OneErrorServer server(c.state, c.fatal);
        TempFolder folder;
        const std::string spool = folder / "spool.sqlite";
        auto journal =
            journal::openJournal(server.location(), {.connectTimeoutSeconds = 2, .spool = spool});
        if (!c.outage) {
            // Refused when opened, or (a writer checking its schema with its first record) at
            // that record.
            const auto recorded = journal ? (*journal)->record(entry(7, 70)) : journal.failure();
            ASSERT_FALSE(recorded.ok());
            EXPECT_THAT(recorded.reason(), HasSubstr("permission denied"));
            EXPECT_FALSE(fs::exists(spool));
            continue;
        }
        ASSERT_TRUE(journal.ok()) << journal.reason();
        ASSERT_TRUE((*journal)->record(entry(7, 70)).ok());
        EXPECT_THAT((*journal)->notice(), HasSubstr("the entry went to the spool"));
        auto kept = journal::openJournal(spool, {.write = false});
        ASSERT_TRUE(kept.ok()) << kept.reason();
        EXPECT_EQ(allOf(**kept).size(), 1u);
    }
}

// A pooler in front of the server that refuses server options in the start-up message (as
// one does that passes on no startup parameter it does not know): the journal connects without
// them and sets its time-outs as statements instead.
TEST(PostgresJournalOutage, APoolerThatRefusesServerOptionsGetsTheTimeOutsAsStatements) {
    OneErrorServer server("42501", /*fatal=*/false, /*refusesOptions=*/true);
    TempFolder folder;
    auto journal = journal::openJournal(server.location(), {.spool = folder / "spool.sqlite"});
    const auto recorded = journal ? (*journal)->record(entry(7, 70)) : journal.failure();
    ASSERT_FALSE(recorded.ok());
    EXPECT_THAT(recorded.reason(), HasSubstr("permission denied")) << "it got in and was answered";
    const std::vector<std::string> queries = server.simpleQueries();
    ASSERT_FALSE(queries.empty());
    EXPECT_THAT(queries[0], HasSubstr("statement_timeout"));
    EXPECT_THAT(queries[0], HasSubstr("lock_timeout"));
}

// A stand-in for a server that is there but never answers, as one stopped with SIGSTOP: it
// listens and never takes a connection, so each waits in its backlog (its start-up message
// unread) until the client gives up. attempts() counts the connections made.
class SilentServer {
public:
    SilentServer() {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder_ / ".s.PGSQL.5432";
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
    }
    ~SilentServer() { close(listener_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    [[nodiscard]] std::string location() const {
        return "host=" + folder_.path().string() + " port=5432 dbname=billing user=billing";
    }
    // The connections made so far: those in the backlog are taken (and closed) now.
    int attempts() {
        for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            close(client);
            ++attempts_;
        }
        return attempts_;
    }

private:
    TempFolder folder_;
    int listener_ = -1;
    int attempts_ = 0;
};

// Each attempt at a server that never answers waits out the connect timeout: a job (its
// journal's opening and its two records, before and after the real backend) waits once, and
// its later record goes to the spool at once. The next job's journal tries the server again.
TEST(PostgresJournalOutage, AServerThatNeverAnswersCostsAJobOneConnectionAttempt) {
    SilentServer server;
    TempFolder folder;
    const journal::OpenOptions options{.connectTimeoutSeconds = 2,
                                       .spool = folder / "spool.sqlite"};
    auto journal = journal::openJournal(server.location(), options);
    ASSERT_TRUE(journal.ok()) << journal.reason();
    journal::Entry job = entry(8, 80);
    job.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000e8";
    // The run's two records, before and after the real backend.
    ASSERT_TRUE((*journal)->record(job).ok());
    EXPECT_THAT((*journal)->notice(), HasSubstr("the entry went to the spool"));
    job.backendStatus = 0;
    ASSERT_TRUE((*journal)->record(job).ok());
    EXPECT_THAT((*journal)->notice(), HasSubstr("the entry went to the spool"));
    EXPECT_EQ(server.attempts(), 1);
    auto kept = journal::openJournal(options.spool, {.write = false});
    ASSERT_TRUE(kept.ok()) << kept.reason();
    journal::Entry spooled = job;
    spooled.attempt = 1;  // the spool's own number
    EXPECT_EQ(journaltest::differences(allOf(**kept), {spooled}), "");

    auto next = journal::openJournal(server.location(), options);
    ASSERT_TRUE(next.ok()) << next.reason();
    EXPECT_EQ(server.attempts(), 2);
}

TEST_F(PostgresJournal, ThePasswordIsInNoTextTheJournalGives) {
    const std::string pw = PostgresServer::kPassword;
    const std::string socket = server_->socketFolder();
    // A password in the location itself is refused, and the refusal does not repeat it.
    for (const std::string& location :
         {"postgresql://billing:" + pw + "@/billing?host=" + socket,
          "postgresql:///billing?host=" + socket + "&user=billing&password=" + pw,
          "host=" + socket + " dbname=billing user=billing password='" + pw + "'",
          "host=" + socket + " user=billing password=" + pw + " dbname=billing"}) {
        auto opened = journal::openJournal(location);
        ASSERT_FALSE(opened.ok()) << location;
        EXPECT_THAT(opened.reason(), HasSubstr("holds a password"));
        EXPECT_THAT(opened.reason(), Not(HasSubstr(pw)));
        // Nor does the report repeat it.
        const auto report = testing_programs::runProgram(
            BC_REPORT, {"--journal", location, "--spool", ""}, "",
            {{"CUPS_SERVERROOT", server_->scratch("no-configuration")}});
        EXPECT_EQ(report.status, 2);
        EXPECT_THAT(report.err, HasSubstr("holds a password"));
        EXPECT_THAT(report.err, Not(HasSubstr(pw)));
    }
    // Through the password file it connects.
    auto good = journal::openJournal(server_->location(), {.spool = ""});
    ASSERT_TRUE(good.ok()) << good.reason();

    // A wrong password in the file: the failure names the user, not the password.
    TempFolder folder;
    const std::string wrongFile = folder / "wrong.pgpass";
    const std::string wrong = "Not-" + pw;
    std::ofstream(wrongFile) << "*:*:*:billing:" << wrong << "\n";
    chmod(wrongFile.c_str(), 0600);
    auto refused =
        journal::openJournal(server_->location() + " passfile=" + wrongFile, {.spool = ""});
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.reason(), HasSubstr("password authentication failed"));
    EXPECT_THAT(refused.reason(), Not(HasSubstr(pw)));

    // Nor in what the spool says while the server is down.
    ASSERT_TRUE(server_->stopServer());
    auto down = journal::openJournal(
        server_->location(), {.connectTimeoutSeconds = 2, .spool = folder / "spool.sqlite"});
    ASSERT_TRUE(down.ok()) << down.reason();
    ASSERT_TRUE((*down)->record(entry(1, 1)).ok());
    EXPECT_THAT((*down)->notice(), HasSubstr("spool"));
    EXPECT_THAT((*down)->notice(), Not(HasSubstr(pw)));
    auto unreachable = journal::openJournal(server_->location(), {.spool = ""});
    ASSERT_FALSE(unreachable.ok());
    EXPECT_THAT(unreachable.reason(), Not(HasSubstr(pw)));
    ASSERT_TRUE(server_->startServer());
}

TEST_F(PostgresJournal, TheReportReadsItAsItReadsAnSqliteJournal) {
    const std::string location = freshDatabase("report");
    TempFolder folder;
    const std::string file = folder / "journal.sqlite";
    for (const std::string& where : {location, file}) {
        auto journal = journal::openJournal(where, {.spool = ""});
        ASSERT_TRUE(journal.ok()) << journal.reason();
        for (const journal::Entry& e : sampleEntries()) ASSERT_TRUE((*journal)->record(e).ok());
    }
    for (const char* format : {"--csv", "--json", "--all"}) {
        const auto run = [&](const std::string& where) {
            return testing_programs::runProgram(BC_REPORT, {"--journal", where, "--utc", format},
                                                "", {{"CUPS_SERVERROOT", folder.path().string()}});
        };
        const auto fromPg = run(location), fromLite = run(file);
        EXPECT_EQ(fromPg.status, 0) << fromPg.err;
        EXPECT_EQ(fromPg.out, fromLite.out) << format;
        EXPECT_NE(fromPg.out, "");
    }
}

TEST_F(PostgresJournal, TheReportsFlushSendsTheSpoolOnOnce) {
    const std::string location = freshDatabase("flushed");
    TempFolder folder;
    const std::string spool = folder / "spool.sqlite";
    const auto flush = [&] {
        return testing_programs::runProgram(BC_REPORT,
                                            {"--flush", "--journal", location, "--spool", spool},
                                            "", {{"CUPS_SERVERROOT", folder.path().string()}});
    };
    {
        // Made (with its schema) while the server is up, written while it is down.
        auto journal = journal::openJournal(location, {.connectTimeoutSeconds = 2, .spool = spool});
        ASSERT_TRUE(journal.ok()) << journal.reason();
        ASSERT_TRUE((*journal)->entries(0, 0).ok()) << "its first use makes the schema";
        ASSERT_TRUE(server_->stopServer());
        for (const journal::Entry& e : sampleEntries()) ASSERT_TRUE((*journal)->record(e).ok());
    }
    const auto down = flush();
    EXPECT_EQ(down.status, 1);
    EXPECT_THAT(down.err, HasSubstr("was not sent"));
    ASSERT_TRUE(server_->startServer());
    const auto before = testing_programs::runProgram(BC_REPORT,
                                                     {"--journal", location, "--spool", spool}, "",
                                                     {{"CUPS_SERVERROOT", folder.path().string()}});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_THAT(before.err, HasSubstr("3 entries wait in the spool"));
    const auto sent = flush();
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "Sent 3 entries from the spool " + spool + ".\n");
    const auto again = flush();
    EXPECT_EQ(again.out, "Sent 0 entries from the spool " + spool + ".\n");
    auto reader = journal::openJournal(location, {.write = false});
    ASSERT_TRUE(reader.ok()) << reader.reason();
    EXPECT_EQ(allOf(**reader).size(), 3u);
}

// The location as texts show it: the password gone in each form libpq reads, the rest kept.
TEST(RedactedLocation, TakesThePasswordOutOfEachForm) {
    struct Case {
        std::string location, shown;
    };
    const Case cases[] = {
        {"/var/lib/billingcode/journal.sqlite", "/var/lib/billingcode/journal.sqlite"},
        {"postgresql://acct:s3cr%40t@db1:5432/billing", "postgresql://acct@db1:5432/billing"},
        {"postgres://acct:p@ss@db1/billing", "postgres://acct@db1/billing"},  // a raw '@'
        {"postgresql://db1/billing?sslmode=require&password=s3cret&user=acct",
         "postgresql://db1/billing?sslmode=require&user=acct"},
        {"postgresql://db1/billing?%70assword=s3cret", "postgresql://db1/billing"},  // escaped key
        {"postgresql://db1?PASSWORD=s3cret", "postgresql://db1"},
        {"host=db1 password=s3cret dbname=billing", "host=db1 dbname=billing"},
        {"host=db1 password = 's3 \\' cret' dbname=billing", "host=db1 dbname=billing"},
        {"password=s3cret", ""},
        {"dbname='postgresql://acct:s3cret@db1/b' host=db2",
         "dbname='postgresql://acct@db1/b' host=db2"},
        {"host=db1 password='s3cret", "(a PostgreSQL location that cannot be read)"},
        {"host=db1 password", "(a PostgreSQL location that cannot be read)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(journal::redactedLocation(c.location), c.shown) << c.location;
        EXPECT_THAT(journal::redactedLocation(c.location), Not(HasSubstr("s3c"))) << c.location;
    }
}

TEST(PostgresLocation, IsToldFromAnSqlitePath) {
    for (const char* location :
         {"postgresql://db1/billing", "postgres://", "host=db1", " dbname = billing"})
        EXPECT_TRUE(journal::isPostgresLocation(location)) << location;
    for (const char* location : {"/var/lib/billingcode/journal.sqlite", "journal.sqlite",
                                 "./a=b.sqlite", "", "=x", "postgresql:/x"})
        EXPECT_FALSE(journal::isPostgresLocation(location)) << location;
}

}  // namespace
