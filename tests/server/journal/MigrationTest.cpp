// The routine that makes a journal's schema ready, for both stores: what it asks of a store in
// each case (a store that logs the calls and fails where told), and the SQLite steps from
// version 1 arriving at the schema a new journal is created with.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "server/journal/Migration.h"
#include "server/journal/Schema.h"
#include "tests/server/journal/JournalTestSupport.h"

namespace {

using journal::detail::Dialect;
using journal::detail::kSchemaVersion;
using journal::detail::SchemaStore;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// A store whose versions are given and which logs each call; `failing` names the call that
// fails ("begin", "create", "step to 2", "commit").
class LoggingStore final : public SchemaStore {
public:
    LoggingStore(long long atOpening, long long underLock, std::string failing)
        : atOpening_(atOpening), underLock_(underLock), failing_(std::move(failing)) {}

    Dialect dialect() const override { return Dialect::Sqlite; }
    const std::string& name() const override { return name_; }
    Result<long long> version() override {
        log.push_back("version");
        return atOpening_;
    }
    Status prepareToWrite() override { return logged("prepare to write"); }
    Status begin() override { return logged("begin"); }
    Result<long long> versionUnderLock() override {
        log.push_back("version under lock");
        return underLock_;
    }
    Status run(const std::string& sql, const std::string& what) override {
        std::string call = sql == "COMMIT" ? "commit" : "?";
        if (sql == journal::detail::createSchema(Dialect::Sqlite)) call = "create";
        for (int from = 1; from < kSchemaVersion; ++from)
            if (sql == journal::detail::upgradeSchema(Dialect::Sqlite, from))
                call = "step to " + std::to_string(from + 1);
        const Status status = logged(call);
        return status ? status : Failure{name_ + ": " + what};
    }
    void rollBack() override { log.push_back("rollback"); }

    std::vector<std::string> log;

private:
    Status logged(const std::string& call) {
        log.push_back(call);
        if (call == failing_) return Failure{"failed"};
        return {};
    }

    std::string name_ = "j.sqlite";
    long long atOpening_, underLock_;
    std::string failing_;
};

// The steps from `from` to kSchemaVersion as LoggingStore logs them.
std::vector<std::string> stepsFrom(int from) {
    std::vector<std::string> steps;
    for (int to = from + 1; to <= kSchemaVersion; ++to)
        steps.push_back("step to " + std::to_string(to));
    return steps;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SchemaMigration, TakesTheLockOnlyToChangeAndDecidesByTheVersionReadUnderIt) {
    const std::vector<std::string> locked = {"version", "prepare to write", "begin",
                                             "version under lock"};
    struct Case {
        const char* what;
        bool write;
        long long atOpening, underLock;
        std::string failing;
        std::vector<std::string> calls;
        int version;              // the result; 0: a failure
        const char* failureText;  // what the failure says
    };
    const Case cases[] = {
        {"a reader takes an older version as it is", false, 1, 1, "", {"version"}, 1, ""},
        {"a reader refuses a database without a journal",
         false,
         0,
         0,
         "",
         {"version"},
         0,
         "j.sqlite: holds no journal of this program's (schema version 0)"},
        {"a newer database is refused before the writer sets anything up",
         true,
         kSchemaVersion + 1,
         kSchemaVersion + 1,
         "",
         {"version"},
         0,
         "newer than this program knows"},
        {"the common case takes no lock",
         true,
         kSchemaVersion,
         kSchemaVersion,
         "",
         {"version", "prepare to write"},
         kSchemaVersion,
         ""},
        {"a new database is created whole", true, 0, 0, "", joined(locked, {"create", "commit"}),
         kSchemaVersion, ""},
        {"version 1 is taken through every step", true, 1, 1, "",
         joined(joined(locked, stepsFrom(1)), {"commit"}), kSchemaVersion, ""},
        {"another writer upgraded it while this one waited", true, 1, kSchemaVersion, "",
         joined(locked, {"commit"}), kSchemaVersion, ""},
        {"another writer created it while this one waited", true, 0, kSchemaVersion, "",
         joined(locked, {"commit"}), kSchemaVersion, ""},
        {"a newer program got there first", true, 1, kSchemaVersion + 1, "",
         joined(locked, {"rollback"}), 0, "newer than this program knows"},
        {"a step that fails rolls all of it back", true, 1, 1, "step to 2",
         joined(locked, {"step to 2", "rollback"}), 0,
         "j.sqlite: cannot upgrade its schema from version 1"},
        {"a commit that fails rolls back", true, 0, 0, "commit",
         joined(locked, {"create", "commit", "rollback"}), 0, "j.sqlite: cannot create its schema"},
        {"a lock not had leaves nothing to roll back",
         true,
         0,
         0,
         "begin",
         {"version", "prepare to write", "begin"},
         0,
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoggingStore store(c.atOpening, c.underLock, c.failing);
        const Result<int> version = journal::detail::prepareSchema(store, c.write);
        EXPECT_THAT(store.log, ElementsAreArray(c.calls));
        if (c.version != 0) {
            ASSERT_TRUE(version.ok()) << version.reason();
            EXPECT_EQ(*version, c.version);
        } else {
            ASSERT_FALSE(version.ok());
            EXPECT_THAT(version.reason(), HasSubstr(c.failureText));
        }
    }
}

// A column or index of a journal's `entries`, as SQLite describes it.
using Description = std::set<std::string>;

Description describe(const std::string& path) {
    sqlite3* db = nullptr;
    Description found;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Columns by name (their order does not matter: every statement names them), and the
    // indexes as their statements made them.
    for (const char* query :
         {"SELECT 'column ' || name || ' ' || type || ' notnull ' || \"notnull\" || ' pk ' || pk "
          "FROM pragma_table_info('entries')",
          "SELECT 'index ' || coalesce(sql, name) FROM sqlite_master WHERE type = 'index' AND "
          "tbl_name = 'entries'",
          "SELECT 'version ' || max(version) FROM schema_version"}) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        while (sqlite3_step(statement) == SQLITE_ROW)
            found.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

TEST(SchemaMigration, AnSqliteJournalUpgradedFromAnOlderVersionHasTheSchemaOfANewOne) {
    journaltest::TempFolder folder;
    const std::string created = folder / "new.sqlite";
    {
        auto opened = journal::openJournal(created);
        ASSERT_TRUE(opened.ok()) << opened.reason();
    }
    const Description made = describe(created);
    EXPECT_THAT(made, testing::Contains("version " + std::to_string(kSchemaVersion)));
    for (const char* older : {"v1", "v2"}) {
        SCOPED_TRACE(older);
        const std::string upgraded = folder / (std::string(older) + ".sqlite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(upgraded.c_str(), &db), SQLITE_OK);
        std::ifstream file(BC_TEST_DATA "/journal/" + std::string(older) + "-sqlite.sql");
        std::stringstream sql;
        sql << file.rdbuf();
        EXPECT_EQ(sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        auto opened = journal::openJournal(upgraded);
        ASSERT_TRUE(opened.ok()) << opened.reason();
        EXPECT_EQ(describe(upgraded), made);
    }
}

// Each statement a record runs finds the job's rows through the index of the job's key, never
// by reading the whole table or every job without a UUID: a job's account costs the same in a
// journal of a million entries as in a new one.
TEST(SchemaMigration, EachRecordingStatementFindsTheJobByAnIndex) {
    journaltest::TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    ASSERT_TRUE(journal::openJournal(path).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const bool withUuid : {true, false}) {
        // (insertFirstAttempt looks nothing up: the unique index itself turns a second away.)
        for (const std::string& sql :
             {journal::detail::updateAttempt(Dialect::Sqlite, withUuid),
              journal::detail::insertNextAttempt(Dialect::Sqlite, withUuid),
              journal::detail::clearEarlierLatest(withUuid)}) {
            SCOPED_TRACE(sql);
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement,
                                         nullptr),
                      SQLITE_OK)
                << sqlite3_errmsg(db);
            std::string plan;
            while (sqlite3_step(statement) == SQLITE_ROW)
                plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)) +
                        std::string("; ");
            sqlite3_finalize(statement);
            EXPECT_THAT(plan, Not(HasSubstr("SCAN")));
            // The index of the job's own key: rows of other jobs are not read.
            EXPECT_THAT(plan,
                        HasSubstr(withUuid ? "entries_by_uuid_attempt (job_uuid=?"
                                           : "entries_by_job_attempt (server=? AND job_id=?"));
        }
    }
    sqlite3_close(db);
}

}  // namespace
