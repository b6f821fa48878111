// billingcode-report as a program: the sums of a small fixture journal in each format, the
// range in UTC and in local time, the jobs that did not print kept apart from the totals, sums
// too large to show, CSV fields a spreadsheet would run, the journal named by the
// configuration, and the refusals.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/Journal.h"
#include "tests/server/journal/JournalTestSupport.h"
#include "tests/support/RunProgram.h"

namespace {

using journaltest::TempFolder;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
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

    // A journal of `entries` alone, beside the fixture's.
    std::string journalOf(const std::vector<journal::Entry>& entries) {
        const std::string location = folder_ / "cases.sqlite";
        auto made = journal::openJournal(location);
        EXPECT_TRUE(made.ok()) << made.reason();
        if (!made) return location;
        for (const journal::Entry& e : entries) EXPECT_TRUE((*made)->record(e).ok());
        return location;
    }

    TempFolder folder_;
    const std::string journal_ = folder_ / "journal.sqlite";
};

// A job of `code` that printed (the real backend ended with 0), on 2026-03-01.
journal::Entry printedJob(std::int64_t jobId, const std::string& code) {
    journal::Entry e = journaltest::entry(jobId, 1772355600);
    e.mainCode = code;
    e.backendStatus = 0;
    return e;
}

nlohmann::json parseJson(const ProgramOutcome& outcome) {
    const nlohmann::json parsed = nlohmann::json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << outcome.out;
    return parsed;
}

const std::vector<std::string> kMarch = {"--from", "2026-03-01", "--to", "2026-03-03"};

TEST_F(Report, SumsTheFixtureInEachFormat) {
    std::vector<std::string> range = {"--journal", journal_, "--utc"};
    range.insert(range.end(), kMarch.begin(), kMarch.end());
    // The table and CSV as they are written (columns, escapes, quoting), checked by hand; the
    // cancelled job 5 follows the totals, apart.
    const std::string tableApart =
        "\nNot printed (not in the totals above), by outcome and why\n"
        "outcome    why              jobs  pages  pages unknown  copies x pages\n"
        "cancelled  code-not-listed     1      4              0               4\n";
    const std::string csvApart = "not-printed-outcome,cancelled,code-not-listed,1,4,0,4\r\n";
    for (const auto& [option, expected, apart] :
         {std::tuple{"", "report.txt", tableApart}, {"--csv", "report.csv", csvApart}}) {
        std::vector<std::string> arguments = range;
        if (*option) arguments.push_back(option);
        const ProgramOutcome outcome = report(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, readFile(std::string(BC_TEST_DATA "/journal/") + expected) + apart)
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
    EXPECT_EQ(parsed["notPrinted"]["outcome"],
              nlohmann::json::parse(R"([{"outcome": "cancelled", "why": "code-not-listed",
                  "jobs": 1, "pages": 4, "pagesUnknown": 0, "copiesTimesPages": 4}])"));
}

// The report reads the journal as a stream: forEachEntry hands on what entries() gives, in the
// same order, one entry at a time, and a failure of the taker stops the reading there.
TEST_F(Report, TheJournalStreamsTheEntriesItListsAndStopsWhereTheTakerFails) {
    journal::OpenOptions readOnly;
    readOnly.write = false;
    auto opened = journal::openJournal(journal_, readOnly);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    journal::Journal& journal = **opened;
    constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    using Id = std::tuple<std::int64_t, std::string, std::int64_t, std::string>;
    const auto idOf = [](const journal::Entry& e) {
        return Id{e.time, e.server, e.jobId, e.jobUuid};
    };
    auto all = journal.entries(kFirst, kLast);
    ASSERT_TRUE(all.ok()) << all.reason();
    ASSERT_GE(all->size(), 3u) << "the fixture is too small to show an order";
    const std::int64_t second = (*all)[1].time;
    for (const auto& [from, to] :
         {std::pair{kFirst, kLast}, {second, kLast}, {kFirst, second}, {second, second}}) {
        auto listed = journal.entries(from, to);
        ASSERT_TRUE(listed.ok()) << listed.reason();
        std::vector<Id> expected, streamed;
        for (const journal::Entry& e : *listed) expected.push_back(idOf(e));
        const Status read = journal.forEachEntry(from, to, [&](const journal::Entry& e) -> Status {
            streamed.push_back(idOf(e));
            return {};
        });
        ASSERT_TRUE(read.ok()) << read.reason();
        EXPECT_EQ(streamed, expected) << "from " << from << " to " << to;
    }
    int taken = 0;
    const Status stopped =
        journal.forEachEntry(kFirst, kLast, [&taken](const journal::Entry&) -> Status {
            return ++taken == 2 ? Status(Failure{"the taker's own reason"}) : Status();
        });
    EXPECT_EQ(stopped.ok() ? std::string("no failure") : stopped.reason(),
              "the taker's own reason");
    EXPECT_EQ(taken, 2) << "entries taken after the failure";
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
        // The cancelled job on print2 is never in the totals; --all groups it apart by server.
        {{"--utc", "--all"}, "UTC", "server,print2,,1,10,0,10"},
        {{"--utc", "--all"}, "UTC", "not-printed-server,print2,,1,4,0,4"},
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

// Only a job whose real backend ended with 0 is totalled. Every other one (the policy refused
// it, the real backend failed, a signal ended it, no status yet) is counted apart with its
// reason, in every format; --all also groups those apart as the totals are grouped.
TEST_F(Report, EachJobThatDidNotPrintStandsApartFromTheTotals) {
    struct Case {
        journal::Verdict verdict;
        journal::Reason reason;
        std::optional<int> backendStatus;
        std::string outcome, why;  // as the report names them
    };
    using journal::Reason;
    using journal::Verdict;
    const Case cases[] = {
        {Verdict::Printed, Reason::None, 1, "backend-failed", "failed"},
        {Verdict::Printed, Reason::None, 2, "backend-failed", "auth-required"},
        {Verdict::Printed, Reason::None, 3, "backend-failed", "hold"},
        {Verdict::Printed, Reason::None, 4, "backend-failed", "stop"},
        {Verdict::Printed, Reason::None, 5, "backend-failed", "cancel"},  // the printer refused
        {Verdict::Printed, Reason::None, 6, "backend-failed", "retry"},
        {Verdict::Printed, Reason::None, 7, "backend-failed", "retry-current"},
        {Verdict::Printed, Reason::None, 8, "backend-failed", "status 8"},  // no CUPS name
        {Verdict::Printed, Reason::None, 128 + SIGSEGV, "backend-failed", "signal SIGSEGV"},
        // cupsd's SIGTERM when the user cancels a job while it prints.
        {Verdict::Warned, Reason::MissingRecord, 128 + SIGTERM, "backend-failed", "signal SIGTERM"},
        // Still printing, or the wrapper ended before the real backend's status.
        {Verdict::Printed, Reason::None, std::nullopt, "no-outcome", "no-backend-status"},
        {Verdict::Cancelled, Reason::CodeNotListed, std::nullopt, "cancelled", "code-not-listed"},
        {Verdict::Held, Reason::JournalFailed, std::nullopt, "held", "journal-failed"},
    };
    // Two jobs that printed, one of them warned; each other job is one of the cases.
    std::vector<journal::Entry> entries = {printedJob(1, "ACME"), printedJob(2, "ACME")};
    entries[1].verdict = Verdict::Warned;
    entries[1].reason = Reason::MissingRecord;
    for (const Case& c : cases) {
        journal::Entry e = printedJob(static_cast<std::int64_t>(entries.size()) + 1, "ACME");
        e.verdict = c.verdict;
        e.reason = c.reason;
        e.backendStatus = c.backendStatus;
        entries.push_back(e);
    }
    const std::vector<std::string> location = {"--journal", journalOf(entries)};
    const auto run = [&](std::vector<std::string> more) {
        more.insert(more.begin(), location.begin(), location.end());
        ProgramOutcome outcome = report(more);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome;
    };
    const std::string csv = run({"--csv"}).out, table = run({}).out,
                      all = run({"--csv", "--all"}).out;
    const nlohmann::json json = parseJson(run({"--json"}));
    EXPECT_THAT(csv, HasSubstr("\r\nmain-code,ACME,,2,6,0,12\r\n"));
    EXPECT_THAT(table, HasSubstr("By main code\nmain code  jobs  pages  pages unknown  "
                                 "copies x pages\nACME          2      6              0"));
    EXPECT_EQ(json["sections"]["main-code"][0]["jobs"], 2);
    ASSERT_EQ(json["notPrinted"]["outcome"].size(), std::size(cases));
    for (const Case& c : cases) {
        const std::string why = ::testing::PrintToString(c.backendStatus) + " " + c.why;
        EXPECT_THAT(
            csv, HasSubstr("\r\nnot-printed-outcome," + c.outcome + "," + c.why + ",1,3,0,6\r\n"))
            << why;
        EXPECT_THAT(table, HasSubstr("\n" + c.outcome)) << why;
        const nlohmann::json& rows = json["notPrinted"]["outcome"];
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const nlohmann::json& row) {
            return row["outcome"] == c.outcome && row["why"] == c.why && row["jobs"] == 1;
        })) << why;
    }
    // The apart section follows every total in the table; without --all it is the only one.
    EXPECT_LT(table.find("By server"), table.find("Not printed (not in the totals above)"));
    EXPECT_THAT(csv, Not(HasSubstr("not-printed-main-code")));
    EXPECT_THAT(all, HasSubstr("\r\nmain-code,ACME,,2,6,0,12\r\n"));
    EXPECT_THAT(all, HasSubstr("\r\nnot-printed-main-code,ACME,,13,39,0,78\r\n"));
    EXPECT_THAT(all, HasSubstr("\r\nnot-printed-user,alice,,13,39,0,78\r\n"));
}

// Sums that do not fit in 64 bits are shown as such, never as a wrapped number; a sum at the
// very limit is still shown. Under the sanitizer build, this also shows no overflow happens.
TEST_F(Report, ATotalTooLargeToShowSaysSo) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string code;
        std::vector<std::pair<std::int64_t, std::int64_t>> jobs;  // copies, pages
        std::string csv;                                          // the by-main-code line
        nlohmann::json json;
    };
    const auto row = [](const char* text) { return nlohmann::json::parse(text); };
    const Case cases[] = {
        {"ATLIMIT",
         {{1, kMax - 1}, {1, 1}},
         "main-code,ATLIMIT,,2,9223372036854775807,0,9223372036854775807",
         row(R"({"mainCode": "ATLIMIT", "jobs": 2, "pages": 9223372036854775807,
                 "pagesUnknown": 0, "copiesTimesPages": 9223372036854775807})")},
        // The pages of two jobs claiming 2^62 pages each.
        {"PAGES",
         {{1, std::int64_t{1} << 62}, {1, std::int64_t{1} << 62}},
         "main-code,PAGES,,2,overflow,0,overflow",
         row(R"({"mainCode": "PAGES", "jobs": 2, "pages": null, "pagesUnknown": 0,
                 "copiesTimesPages": null, "overflow": ["pages", "copiesTimesPages"]})")},
        // 9999 copies of 2^40 pages fit; 840 such jobs do not (two at 2^62 stand for them).
        {"SUM",
         {{std::int64_t{1} << 22, std::int64_t{1} << 40},
          {std::int64_t{1} << 22, std::int64_t{1} << 40}},
         "main-code,SUM,,2,2199023255552,0,overflow",
         row(R"({"mainCode": "SUM", "jobs": 2, "pages": 2199023255552, "pagesUnknown": 0,
                 "copiesTimesPages": null, "overflow": ["copiesTimesPages"]})")},
        // One job whose copies times pages alone does not fit.
        {"TIMES",
         {{std::int64_t{1} << 24, std::int64_t{1} << 40}},
         "main-code,TIMES,,1,1099511627776,0,overflow",
         row(R"({"mainCode": "TIMES", "jobs": 1, "pages": 1099511627776, "pagesUnknown": 0,
                 "copiesTimesPages": null, "overflow": ["copiesTimesPages"]})")},
        // Negative counts (a damaged journal) are no counts: the totals never go below zero.
        {"NEGATIVE",
         {{1, -5}, {-1, 3}, {2, 3}},
         "main-code,NEGATIVE,,3,3,2,6",
         row(R"({"mainCode": "NEGATIVE", "jobs": 3, "pages": 3, "pagesUnknown": 2,
                 "copiesTimesPages": 6})")},
    };
    std::vector<journal::Entry> entries;
    for (const Case& c : cases) {
        for (const auto& [copies, pages] : c.jobs) {
            journal::Entry e = printedJob(static_cast<std::int64_t>(entries.size()) + 1, c.code);
            e.copies = copies;
            e.pages = pages;
            entries.push_back(e);
        }
    }
    const std::string location = journalOf(entries);
    const ProgramOutcome csv = report({"--journal", location, "--csv"});
    const ProgramOutcome table = report({"--journal", location});
    const ProgramOutcome json = report({"--journal", location, "--json"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json parsed = parseJson(json);
    for (const Case& c : cases) {
        EXPECT_THAT(csv.out, HasSubstr("\r\n" + c.csv + "\r\n")) << c.code;
        const nlohmann::json& rows = parsed["sections"]["main-code"];
        EXPECT_TRUE(std::find(rows.begin(), rows.end(), c.json) != rows.end())
            << c.code << " in " << rows.dump();
    }
    // The sums of every group, the user's here, hold the overflow of any job in it.
    EXPECT_THAT(csv.out, HasSubstr("\r\nuser,alice,,10,overflow,2,overflow\r\n"));
    EXPECT_THAT(table.out, ContainsRegex("\nPAGES +2 +overflow +0 +overflow\n"));
    EXPECT_THAT(table.out, ContainsRegex("\nTIMES +1 +1099511627776 +0 +overflow\n"));
}

// A text a spreadsheet would take for a formula (a code, sub code, user or queue anyone picks)
// is written to CSV behind a "'" inside quotes; JSON and the table show it as it is.
TEST_F(Report, CsvNeutralizesFormulasWhereJsonKeepsTheText) {
    struct Case {
        std::string code;  // the main code, as the record gives it
        std::string csv;   // its CSV field
        std::string json;  // its JSON text
    };
    const Case cases[] = {
        {"=HYPERLINK(\"//evil.example\")", "\"'=HYPERLINK(\"\"//evil.example\"\")\"",
         "=HYPERLINK(\"//evil.example\")"},
        {"+1+1", "\"'+1+1\"", "+1+1"},
        {"-2+3", "\"'-2+3\"", "-2+3"},
        {"@SUM(1+1)*cmd|' /C calc'!A0", "\"'@SUM(1+1)*cmd|' /C calc'!A0\"",
         "@SUM(1+1)*cmd|' /C calc'!A0"},
        {"=a,b", "\"'=a,b\"", "=a,b"},
        // Tabs and carriage returns are shown escaped, so a field never begins with one.
        {"\t=1", "\\t=1", "\\t=1"},
        {"\r=1", "\\r=1", "\\r=1"},
        // Not at the start: no formula.
        {"ACME-1", "ACME-1", "ACME-1"},
        // A leading quote of its own is doubled: one "'" taken away gives every text back.
        {"'=1", "\"''=1\"", "'=1"},
    };
    std::vector<journal::Entry> entries;
    for (const Case& c : cases)
        entries.push_back(printedJob(static_cast<std::int64_t>(entries.size()) + 1, c.code));
    // The other texts of a row: sub code, user and queue.
    journal::Entry others = printedJob(static_cast<std::int64_t>(entries.size()) + 1, "ACME");
    others.subCode = "-1";
    others.user = "@user";
    others.queue = "+Queue";
    entries.push_back(others);
    const std::string location = journalOf(entries);
    const ProgramOutcome csv = report({"--journal", location, "--csv"});
    const ProgramOutcome json = report({"--journal", location, "--json"});
    const ProgramOutcome table = report({"--journal", location});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const nlohmann::json parsed = parseJson(json);
    for (const Case& c : cases) {
        EXPECT_THAT(csv.out, HasSubstr("\r\nmain-code," + c.csv + ",,1,3,0,6\r\n")) << c.json;
        const nlohmann::json& rows = parsed["sections"]["main-code"];
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const nlohmann::json& row) {
            return row["mainCode"] == c.json;
        })) << c.json;
        EXPECT_THAT(table.out, HasSubstr("\n" + c.json + " ")) << c.json;
    }
    EXPECT_THAT(csv.out, HasSubstr("\r\nmain-and-sub-code,ACME,\"'-1\",1,3,0,6\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nuser,\"'@user\",,1,3,0,6\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nqueue,\"'+Queue\",,1,3,0,6\r\n"));
    EXPECT_EQ(parsed["sections"]["queue"][0]["queue"], "+Queue");
    EXPECT_THAT(table.out, HasSubstr("\n@user "));
}

TEST_F(Report, ReadsTheJournalTheConfigurationNamesOutsideAnyQueue) {
    std::ofstream(folder_ / "billingcode.conf")
        << "# the print server's settings\n"
        << "<Queue Office>\n  Policy warn\n</Queue>\n"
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
        {"<Queue Office>\n  Policy warn\n",
         "billingcode.conf: line 1: <Queue Office> is not closed"},
        {"</Queue>\nJournal " + journal_ + "\n",
         "billingcode.conf: line 1: </Queue> without <Queue>"},
        {"Journal\n", "billingcode.conf: line 1: Journal needs a value"},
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
    EXPECT_THAT(folder.err, HasSubstr("billingcode.conf: is not a regular file"));
}

TEST_F(Report, AReportThatCannotBeWrittenFails) {
    const ProgramOutcome outcome = testing_programs::runProgram(
        BC_REPORT, {"--journal", journal_}, "", {{"CUPS_SERVERROOT", folder_.path().string()}},
        testing_programs::StandardOutput::Full);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("cannot write the report"));
}

}  // namespace
