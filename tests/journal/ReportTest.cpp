// billingcode-report as a program: the sums of a small fixture journal in each format, the
// range in UTC and in local time, the journal named by the configuration, and the refusals.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/Journal.h"
#include "tests/journal/JournalTestSupport.h"
#include "tests/support/RunProgram.h"

namespace {

using journaltest::TempFolder;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using testing_programs::EnvironmentChanges;
using testing_programs::ProgramOutcome;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal's own schema, then the fixture's rows.
        auto made = journal::openJournal(journal_);
        ASSERT_TRUE(made.ok()) << made.reason();
        made->reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(journal_.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const std::string sql = readFile(BC_TEST_DATA "/journal/fixture.sql");
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The report program with `arguments`, its configuration folder the test's (empty unless
    // the test writes billingcode.conf there), in `zone`.
    ProgramOutcome report(std::vector<std::string> arguments, const std::string& zone = "UTC") {
        const EnvironmentChanges environment = {
            {"TZ", zone}, {"LANG", "C"}, {"CUPS_SERVERROOT", folder_.path().string()}};
        return testing_programs::runProgram(BC_REPORT, std::move(arguments), "", environment);
    }

    TempFolder folder_;
    const std::string journal_ = folder_ / "journal.sqlite";
};

const std::vector<std::string> kMarch = {"--from", "2026-03-01", "--to", "2026-03-03"};

TEST_F(Report, SumsTheFixtureInEachFormat) {
    std::vector<std::string> range = {"--journal", journal_, "--utc"};
    range.insert(range.end(), kMarch.begin(), kMarch.end());
    // The table and CSV as they are written (columns, escapes, quoting), checked by hand.
    for (const auto& [option, expected] : {std::pair{"", "report.txt"}, {"--csv", "report.csv"}}) {
        std::vector<std::string> arguments = range;
        if (*option) arguments.push_back(option);
        const ProgramOutcome outcome = report(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, readFile(std::string(BC_TEST_DATA "/journal/") + expected))
            << option;
    }
    // JSON: every section sums to the same four jobs, and the rows hold what the table does.
    range.push_back("--json");
    const ProgramOutcome outcome = report(range);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json parsed = nlohmann::json::parse(outcome.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << outcome.out;
    EXPECT_EQ(parsed["from"], "2026-03-01");
    EXPECT_EQ(parsed["timeZone"], "UTC");
    ASSERT_EQ(parsed["sections"].size(), 6u);
    for (const auto& [name, rows] : parsed["sections"].items()) {
        std::int64_t jobs = 0, pages = 0, unknown = 0, copiesPages = 0;
        for (const auto& row : rows) {
            jobs += row["jobs"].get<std::int64_t>();
            pages += row["pages"].get<std::int64_t>();
            unknown += row["pagesUnknown"].get<std::int64_t>();
            copiesPages += row["copiesTimesPages"].get<std::int64_t>();
        }
        EXPECT_EQ(std::vector<std::int64_t>({jobs, pages, unknown, copiesPages}),
                  std::vector<std::int64_t>({4, 18, 1, 31}))
            << name;
    }
    const nlohmann::json& codes = parsed["sections"]["main-and-sub-code"];
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[2]["subCode"], "a,\"b\"");
    EXPECT_EQ(codes[2]["pagesUnknown"], 1);
    EXPECT_EQ(codes[3]["mainCode"], "X\\x1bY") << "a code's control byte shown escaped";
    EXPECT_EQ(codes[0]["mainCode"], "");
}

// What is counted: the days of the range in local time or UTC, the verdicts.
TEST_F(Report, CountsTheDaysOfTheRangeInTheZoneAsked) {
    struct Case {
        std::vector<std::string> options;
        std::string zone;
        std::string line;  // the CSV line of the by-server section for print1
    };
    const Case cases[] = {
        {{"--utc"}, "EST5", "server,print1,,3,8,1,21"},
        // Job 4 (2026-03-04 00:00 UTC) is on the 3rd in New York's winter time.
        {{}, "EST5", "server,print1,,4,1008,1,1021"},
        {{}, "UTC", "server,print1,,3,8,1,21"},
        // Job 6 (2026-02-28 23:00 UTC) is on the 1st east of Greenwich.
        {{}, "CET-1", "server,print2,,2,110,0,110"},
        // The cancelled job on print2 counts with --all.
        {{"--utc", "--all"}, "UTC", "server,print2,,2,14,0,14"},
        // Open ends: every entry.
        {{"--from", "2000-01-01"}, "UTC", "server,print1,,4,1008,1,1021"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--journal", journal_, "--csv"};
        if (std::find(c.options.begin(), c.options.end(), "--from") == c.options.end())
            arguments.insert(arguments.end(), kMarch.begin(), kMarch.end());
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramOutcome outcome = report(arguments, c.zone);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_THAT(outcome.out, HasSubstr(c.line + "\r\n"))
            << c.zone << " " << ::testing::PrintToString(c.options);
    }
}

TEST_F(Report, ReadsTheJournalTheConfigurationNamesOutsideAnyQueue) {
    std::ofstream(folder_ / "billingcode.conf")
        << "# the print server's settings\n"
        << "<Queue Office>\n  Journal " << (folder_ / "queue-decoy.sqlite") << "\n</Queue>\n"
        << "journal   " << journal_ << "  \n"
        << "Journal " << (folder_ / "second-decoy.sqlite") << "\n";
    std::vector<std::string> arguments = {"--csv", "--utc"};
    arguments.insert(arguments.end(), kMarch.begin(), kMarch.end());
    const ProgramOutcome outcome = report(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("server,print1,,3,8,1,21\r\n"));
}

// Each refusal names what it refuses, exits 2 and writes no report.
TEST_F(Report, RefusesBadOptionsAndUnreadableJournalsWithExitTwo) {
    const std::string corrupt = folder_ / "corrupt.sqlite";
    std::ofstream(corrupt) << std::string(2048, 'x');
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  // in the message
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--from"}, "--from needs a value"},
        {{"--from", "2026-02-30"}, "--from: not a date of the form YYYY-MM-DD: '2026-02-30'"},
        {{"--to", "2026-3-1"}, "--to: not a date"},
        {{"--from", "2026-03-02", "--to", "2026-03-01"}, "is after --to"},
        {{"--csv", "--json"}, "one of --csv and --json"},
        {{"--utc=yes"}, "--utc takes no value"},
        {{"--journal", folder_ / "missing.sqlite"}, folder_ / "missing.sqlite"},
        {{"--journal", corrupt}, corrupt + ": cannot read its schema: not a journal"},
        {{"--journal", folder_.path().string()}, "not a regular file"},
        {{"--journal", "host=/nonexistent dbname=x"}, "cannot connect"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        if (std::find(arguments.begin(), arguments.end(), "--journal") == arguments.end()) {
            arguments.insert(arguments.begin(), {"--journal", journal_});
        }
        const ProgramOutcome outcome = report(arguments);
        EXPECT_EQ(outcome.status, 2) << c.named;
        EXPECT_THAT(outcome.err, HasSubstr(c.named));
        EXPECT_EQ(outcome.out, "") << c.named;
    }
}

// A configuration that cannot be read is no reason to read another journal.
TEST_F(Report, RefusesAConfigurationItCannotRead) {
    const std::string conf = folder_ / "billingcode.conf";
    const std::pair<std::string, std::string> cases[] = {
        {"<Queue Office>\n  Policy warn\n", "billingcode.conf: a <Queue> section is not closed"},
        {"</Queue>\nJournal " + journal_ + "\n", "billingcode.conf:1: a section closes"},
        {"Journal\n", "billingcode.conf:1: Journal names no location"},
    };
    for (const auto& [text, named] : cases) {
        std::ofstream(conf) << text;
        const ProgramOutcome outcome = report({});
        EXPECT_EQ(outcome.status, 2) << text;
        EXPECT_THAT(outcome.err, HasSubstr(named));
        EXPECT_EQ(outcome.out, "");
    }
    fs::remove(conf);
    fs::create_directory(conf);
    const ProgramOutcome folder = report({});
    EXPECT_EQ(folder.status, 2);
    EXPECT_THAT(folder.err, HasSubstr("billingcode.conf: cannot be read"));
}

TEST_F(Report, AReportThatCannotBeWrittenFails) {
    const ProgramOutcome outcome = testing_programs::runProgram(
        BC_REPORT, {"--journal", journal_}, "", {{"CUPS_SERVERROOT", folder_.path().string()}},
        testing_programs::StandardOutput::Full);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("cannot write the report"));
}

}  // namespace
