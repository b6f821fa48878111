// billingcode-report as a program: the sums of a small fixture journal in each format, the
// range in UTC and in local time, the jobs that did not print kept apart from the totals, sums
// too large to show, CSV fields a spreadsheet would run, the journal named by the
// configuration, and the refusals.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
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
    // cancelled job 5 follows the totals, apart. The fixture has no amounts or impressions: its
    // entries are older than those columns.
    for (const auto& [option, expected] :
         {std::pair{"", "fixture.txt"}, std::pair{"--csv", "fixture.csv"}}) {
        std::vector<std::string> arguments = range;
        if (*option) arguments.push_back(option);
        const ProgramOutcome outcome = report(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, readFile(std::string(BC_TEST_DATA "/report/") + expected)) << option;
    }
    // JSON: every section sums to the same four jobs, and the rows hold what the table does.
    range.push_back("--json");
    const ProgramOutcome outcome = report(range);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json parsed = nlohmann::json::parse(outcome.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << outcome.out;
    EXPECT_EQ(parsed["from"], "2026-03-01");
    EXPECT_EQ(parsed["timeZone"], "UTC");
    ASSERT_EQ(parsed["sections"].size(), 7u);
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
                  "jobs": 1, "pages": 4, "pagesUnknown": 0, "copiesTimesPages": 4,
                  "impressions": 0, "sheets": 0, "colourImpressions": 0, "amounts": [],
                  "amountUnknown": 1}])"));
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
        EXPECT_THAT(outcome.out, HasSubstr("\r\n" + c.line + ","))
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
    EXPECT_THAT(csv, HasSubstr("\r\nmain-code,ACME,,2,6,0,12,"));
    EXPECT_THAT(table, HasSubstr("By main code\nmain code  jobs  pages  pages unknown  "
                                 "copies x pages  impressions  sheets  colour  amount  "
                                 "no amount\nACME          2      6              0"));
    EXPECT_EQ(json["sections"]["main-code"][0]["jobs"], 2);
    ASSERT_EQ(json["notPrinted"]["outcome"].size(), std::size(cases));
    for (const Case& c : cases) {
        const std::string why = ::testing::PrintToString(c.backendStatus) + " " + c.why;
        EXPECT_THAT(csv,
                    HasSubstr("\r\nnot-printed-outcome," + c.outcome + "," + c.why + ",1,3,0,6,"))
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
    EXPECT_THAT(all, HasSubstr("\r\nmain-code,ACME,,2,6,0,12,"));
    EXPECT_THAT(all, HasSubstr("\r\nnot-printed-main-code,ACME,,13,39,0,78,"));
    EXPECT_THAT(all, HasSubstr("\r\nnot-printed-user,alice,,13,39,0,78,"));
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
        EXPECT_THAT(csv.out, HasSubstr("\r\n" + c.csv + ",")) << c.code;
        // The row holds each field of the case as the case says.
        const nlohmann::json& rows = parsed["sections"]["main-code"];
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const nlohmann::json& r) {
            return r["mainCode"] == c.code;
        });
        ASSERT_NE(row, rows.end()) << c.code;
        for (const auto& [field, value] : c.json.items())
            EXPECT_EQ((*row)[field], value) << c.code << " " << field << " in " << row->dump();
        if (!c.json.contains("overflow")) {
            EXPECT_FALSE(row->contains("overflow")) << c.code;
        }
    }
    // The sums of every group, the user's here, hold the overflow of any job in it.
    EXPECT_THAT(csv.out, HasSubstr("\r\nuser,alice,,10,overflow,2,overflow,"));
    EXPECT_THAT(table.out, ContainsRegex("\nPAGES +2 +overflow +0 +overflow +0 "));
    EXPECT_THAT(table.out, ContainsRegex("\nTIMES +1 +1099511627776 +0 +overflow +0 "));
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
        EXPECT_THAT(csv.out, HasSubstr("\r\nmain-code," + c.csv + ",,1,3,0,6,")) << c.json;
        const nlohmann::json& rows = parsed["sections"]["main-code"];
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const nlohmann::json& row) {
            return row["mainCode"] == c.json;
        })) << c.json;
        EXPECT_THAT(table.out, HasSubstr("\n" + c.json + " ")) << c.json;
    }
    EXPECT_THAT(csv.out, HasSubstr("\r\nmain-and-sub-code,ACME,\"'-1\",1,3,0,6,"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nuser,\"'@user\",,1,3,0,6,"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nqueue,\"'+Queue\",,1,3,0,6,"));
    EXPECT_EQ(parsed["sections"]["queue"][0]["queue"], "+Queue");
    EXPECT_THAT(table.out, HasSubstr("\n@user "));
}

// The records of a CSV text (RFC 4180: quoted fields, doubled quotes, CRLF line ends).
std::vector<std::vector<std::string>> csvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && record.empty()) << "a CSV text not ending with CRLF";
    return records;
}

// The column `name` of the CSV header `header`.
std::size_t columnOf(const std::vector<std::string>& header, const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<std::size_t>(at - header.begin());
}

// The amounts, sheets and impressions of the jobs, summed exactly per currency: never added
// across currencies, the lowest int64 and a sum past the highest kept apart, a negative amount
// (a damaged journal) no amount. CSV gives each further currency of a row a line of its own.
TEST_F(Report, SumsAmountsPerCurrencyExactly) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Job {
        std::optional<std::int64_t> amount;
        std::string currency;
        std::optional<std::int64_t> impressions = 1;
    };
    struct Case {
        std::string code;
        std::vector<Job> jobs;
        std::vector<std::string> csv;  // the by-main-code lines after "main-code,CODE,,"
        std::string table;             // the table's amount cell
    };
    const Case cases[] = {
        {"ONE", {{180, "EUR"}}, {"1,3,0,6,1,1,1,1.80,EUR,0,,"}, "1.80 EUR"},
        {"CENTS", {{5, "EUR"}, {0, "EUR"}}, {"2,6,0,12,2,2,2,0.05,EUR,0,,"}, "0.05 EUR"},
        // Two currencies: two sums, the second on a line of its own with no counts.
        {"TWO",
         {{180, "EUR"}, {300, "USD"}, {20, "EUR"}},
         {"3,9,0,18,3,3,3,2.00,EUR,0,,", ",,,,,,,3.00,USD,,,"},
         "2.00 EUR; 3.00 USD"},
        {"LIMIT",
         {{kMax - 1, "EUR"}, {1, "EUR"}},
         {"2,6,0,12,2,2,2,92233720368547758.07,EUR,0,,"},
         "92233720368547758.07 EUR"},
        {"OVER",
         {{std::int64_t{1} << 62, "EUR"}, {std::int64_t{1} << 62, "EUR"}, {1, "USD"}},
         {"3,9,0,18,3,3,3,overflow,EUR,0,,", ",,,,,,,0.01,USD,,,"},
         "overflow EUR; 0.01 USD"},
        // A damaged entry's negative amount and impressions count as none.
        {"NEGATIVE", {{-5, "EUR", -3}, {100, "EUR"}}, {"2,6,0,12,1,1,1,1.00,EUR,1,,"}, "1.00 EUR"},
        {"NONE", {{std::nullopt, "", std::nullopt}}, {"1,3,0,6,0,0,0,,,1,,"}, ""},
        // As many decimals as the currency's minor unit has.
        {"YEN", {{1234, "JPY"}}, {"1,3,0,6,1,1,1,1234,JPY,0,,"}, "1234 JPY"},
        {"FILS", {{1234, "KWD"}}, {"1,3,0,6,1,1,1,1.234,KWD,0,,"}, "1.234 KWD"},
        {"IMPRESSIONS",
         {{1, "EUR", std::int64_t{1} << 62}, {1, "EUR", std::int64_t{1} << 62}},
         {"2,6,0,12,overflow,overflow,overflow,0.02,EUR,0,,"},
         "0.02 EUR"},
    };
    std::vector<journal::Entry> entries;
    for (const Case& c : cases) {
        for (const Job& job : c.jobs) {
            journal::Entry e = printedJob(static_cast<std::int64_t>(entries.size()) + 1, c.code);
            e.amount = job.amount;
            e.currency = job.currency;
            e.impressions = e.sheets = e.colourImpressions = job.impressions;
            entries.push_back(e);
        }
    }
    const std::string location = journalOf(entries);
    const ProgramOutcome csv = report({"--journal", location, "--csv"});
    const ProgramOutcome table = report({"--journal", location});
    const ProgramOutcome json = report({"--journal", location, "--json"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(table.status, 0) << table.err;
    const nlohmann::json parsed = parseJson(json);
    for (const Case& c : cases) {
        std::string lines;
        for (const std::string& line : c.csv) lines += "main-code," + c.code + ",," + line + "\r\n";
        EXPECT_THAT(csv.out, HasSubstr("\r\n" + lines)) << c.code;
        if (!c.table.empty()) {
            EXPECT_THAT(table.out, ContainsRegex("\n" + c.code + " .*  " + c.table + " "))
                << c.code;
        }
    }
    // The grand totals by currency; the job without an amount under none.
    EXPECT_THAT(csv.out, HasSubstr("\r\ncurrency,,,1,3,0,6,0,0,0,,,1,,\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\ncurrency,USD,,2,6,0,12,2,2,2,3.01,USD,0,,\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\ncurrency,EUR,,13,39,0,78,overflow,overflow,overflow,"
                                   "overflow,EUR,1,,\r\n"));
    // JSON: each amount as exact decimal text and its minor units, null where it overflowed.
    const nlohmann::json& rows = parsed["sections"]["main-code"];
    const auto rowOf = [&rows](const std::string& code) {
        for (const nlohmann::json& row : rows)
            if (row["mainCode"] == code) return row;
        return nlohmann::json();
    };
    EXPECT_EQ(rowOf("TWO")["amounts"], nlohmann::json::parse(R"([
        {"currency": "EUR", "amount": "2.00", "minorUnits": 200},
        {"currency": "USD", "amount": "3.00", "minorUnits": 300}])"));
    EXPECT_EQ(rowOf("LIMIT")["amounts"][0]["minorUnits"], kMax);
    EXPECT_EQ(rowOf("OVER")["amounts"][0], nlohmann::json::parse(
                                               R"({"currency": "EUR", "amount": null,
                                                    "minorUnits": null})"));
    EXPECT_EQ(rowOf("OVER")["overflow"], nlohmann::json::parse(R"(["amounts"])"));
    EXPECT_EQ(rowOf("NEGATIVE")["amountUnknown"], 1);
    EXPECT_EQ(rowOf("NONE")["amounts"], nlohmann::json::array());
}

// A job held for a wrong code and released with a corrected one has two attempts: the totals
// count the job once, by its latest attempt (printed), and the listing shows both, in time order.
TEST_F(Report, CountsAJobOnceByItsLatestAttemptAndListsEveryAttempt) {
    journal::Entry held = printedJob(1, "WRONG");
    held.jobUuid = "urn:uuid:00000000-0000-4000-8000-000000000001";
    held.verdict = journal::Verdict::Held;
    held.reason = journal::Reason::CodeNotListed;
    held.backendStatus.reset();
    journal::Entry released = held;
    released.time += 60;
    released.mainCode = "ACME";
    released.verdict = journal::Verdict::Printed;
    released.reason = journal::Reason::None;
    released.backendStatus = 0;
    released.impressions = 6;
    released.sheets = 3;
    released.colourImpressions = 0;
    released.amount = 180;
    released.currency = "EUR";
    journal::Entry other = printedJob(2, "ACME");
    other.time += 120;
    const std::string location = journalOf({held, released, other});

    const ProgramOutcome totals = report({"--journal", location, "--csv"});
    ASSERT_EQ(totals.status, 0) << totals.err;
    EXPECT_THAT(totals.out, HasSubstr("\r\nmain-code,ACME,,2,6,0,12,6,3,0,1.80,EUR,1,,\r\n"));
    EXPECT_THAT(totals.out, Not(HasSubstr("WRONG"))) << "an earlier attempt in the totals";
    EXPECT_THAT(totals.out, Not(HasSubstr("not-printed"))) << "an earlier attempt counted apart";

    const ProgramOutcome listed = report({"--journal", location, "--csv", "--jobs"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto records = csvRecords(listed.out);
    ASSERT_EQ(records.size(), 4u) << listed.out;
    const auto& header = records[0];
    const std::vector<std::string> fields = {"job_id", "attempt",  "latest",  "main_code",
                                             "amount", "currency", "outcome", "why"};
    std::vector<std::vector<std::string>> rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        std::vector<std::string> row;
        for (const std::string& field : fields) row.push_back(records[r][columnOf(header, field)]);
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"1", "1", "no", "WRONG", "", "", "held", "code-not-listed"},
                        {"1", "2", "yes", "ACME", "1.80", "EUR", "printed", ""},
                        {"2", "1", "yes", "ACME", "", "", "printed", ""}}));
    EXPECT_EQ(records[1][columnOf(header, "time")], "2026-03-01 09:00:00");

    const nlohmann::json json = parseJson(report({"--journal", location, "--json", "--jobs"}));
    ASSERT_EQ(json["jobs"].size(), 3u) << json.dump();
    EXPECT_EQ(json["jobs"][0]["time"], "2026-03-01T09:00:00+00:00");
    EXPECT_EQ(json["jobs"][0]["latest"], false);
    EXPECT_EQ(json["jobs"][1]["amount"], "1.80");
    EXPECT_EQ(json["jobs"][1]["amountMinorUnits"], 180);
    const ProgramOutcome table = report({"--journal", location, "--jobs"});
    EXPECT_THAT(table.out,
                ContainsRegex("\n2026-03-01 09:01:00 +print1 +Office +1 +2 +yes +alice"));
}

// The filters take the jobs whose field is one of an option's values, and the options and the
// range together take those that all of them take: in the totals and the listing alike.
TEST_F(Report, FiltersCombineWithEachOtherAndTheRange) {
    struct Job {
        std::string main, sub, user, queue, server;
        int day;  // of March 2026
    };
    const Job jobs[] = {
        {"ACME", "42", "alice", "Office", "print1", 1},
        {"ACME", "7", "bob", "Office", "print1", 1},
        {"LAB", "42", "alice", "Lab", "print1", 2},
        {"ACME", "42", "alice", "Lab", "print2", 2},
        {"", "", "carol", "Office", "print2", 3},
        {"ACME", "42", "alice", "Office", "print1", 5},
    };
    std::vector<journal::Entry> entries;
    for (const Job& job : jobs) {
        journal::Entry e = printedJob(static_cast<std::int64_t>(entries.size()) + 1, job.main);
        e.subCode = job.sub;
        e.user = job.user;
        e.queue = job.queue;
        e.server = job.server;
        e.time += (job.day - 1) * 86400;
        entries.push_back(e);
    }
    const std::string location = journalOf(entries);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> jobIds;  // listed, in time order
    };
    const Case cases[] = {
        {{"--code", "ACME"}, {"1", "2", "4", "6"}},
        {{"--code", "ACME", "--code", "LAB"}, {"1", "2", "3", "4", "6"}},
        {{"--code", "ACME", "--user", "bob"}, {"2"}},
        {{"--sub-code", "42"}, {"1", "3", "4", "6"}},
        // Queue and server names without regard to case, as CUPS compares them.
        {{"--code", "ACME", "--sub-code", "42", "--queue", "lab"}, {"4"}},
        {{"--server", "PRINT2"}, {"4", "5"}},
        {{"--code", ""}, {"5"}},
        {{"--user", "alice", "--to", "2026-03-03"}, {"1", "3", "4"}},
        {{"--user", "alice", "--from", "2026-03-02", "--queue", "Office", "--queue", "Lab"},
         {"3", "4", "6"}},
        {{"--user", "nobody"}, {}},
        {{"--code", "acme"}, {}},  // codes byte for byte
    };
    for (const Case& c : cases) {
        const std::string named = ::testing::PrintToString(c.options);
        std::vector<std::string> arguments = {"--journal", location, "--csv", "--utc"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramOutcome totals = report(arguments);
        arguments.push_back("--jobs");
        const ProgramOutcome listed = report(arguments);
        ASSERT_EQ(totals.status, 0) << totals.err;
        ASSERT_EQ(listed.status, 0) << listed.err;
        const auto records = csvRecords(listed.out);
        ASSERT_FALSE(records.empty()) << named;
        std::vector<std::string> ids;
        for (std::size_t r = 1; r < records.size(); ++r)
            ids.push_back(records[r][columnOf(records[0], "job_id")]);
        EXPECT_EQ(ids, c.jobIds) << named;
        // The totals: every job taken, once, in the by-server section's jobs.
        std::int64_t counted = 0;
        for (const auto& record : csvRecords(totals.out))
            if (record[0] == "server") counted += std::stoll(record[3]);
        EXPECT_EQ(counted, static_cast<std::int64_t>(c.jobIds.size())) << named;
    }
    const ProgramOutcome heading =
        report({"--journal", location, "--user", "alice", "--code", "ACME", "--code", "", "--utc"});
    EXPECT_THAT(heading.out, HasSubstr("(UTC), printed and warned jobs; only main code ACME or "
                                       "(none); user alice\n"));
}

// The codes' names come from the accounts file of each job's queue, as the configuration names
// them (or from --accounts, for every queue); a code that no file names has none, and a file that
// cannot be read is a warning: the report goes on without its names.
TEST_F(Report, NamesTheCodesByTheAccountsFileOfEachJobsQueue) {
    const std::string all = folder_ / "all.codes", lab = folder_ / "lab.csv";
    std::ofstream(all) << "ACME  Acme Corp\nLAB: A1\n";
    std::ofstream(lab) << "code,sub_code,name,description\n"
                          "ACME,,Acme Laboratories,\"Chemistry, physics\"\n"
                          "ACME,42,Project 42,The answer\n";
    std::ofstream(folder_ / "billingcode.conf")
        << "Journal " << journal_ << "\nCodes " << all << "\n<Queue Lab>\n  Codes " << lab
        << "\n</Queue>\n<Queue Broken>\n  Codes " << folder_ / "missing.codes"
        << "\n</Queue>\n";
    struct Job {
        std::string queue, main, sub;
    };
    const Job jobs[] = {
        {"Lab", "ACME", "42"}, {"Office", "ACME", "42"}, {"Office", "LAB", "A1"},
        {"Office", "ZZZ", ""}, {"Broken", "ACME", ""},
    };
    std::vector<journal::Entry> entries;
    for (const Job& job : jobs) {
        journal::Entry e = printedJob(static_cast<std::int64_t>(entries.size()) + 1, job.main);
        e.queue = job.queue;
        e.subCode = job.sub;
        e.time += static_cast<std::int64_t>(entries.size()) * 60;
        entries.push_back(e);
    }
    const std::string location = journalOf(entries);
    // The journal given, the configuration is still read for the names.
    const ProgramOutcome csv = report({"--journal", location, "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_THAT(csv.err, HasSubstr("warning: the codes' names are not shown from " +
                                   folder_ / "missing.codes"));
    // The first job's queue names a code of its row: Lab's file, ACME and its sub code 42.
    EXPECT_THAT(csv.out,
                HasSubstr("\r\nmain-code,ACME,,3,9,0,18,0,0,0,,,3,Acme Laboratories,\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nmain-and-sub-code,ACME,42,2,6,0,12,0,0,0,,,2,"
                                   "Acme Laboratories,Project 42\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nmain-code,LAB,,1,3,0,6,0,0,0,,,1,,\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nmain-code,ZZZ,,1,3,0,6,0,0,0,,,1,,\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("\r\nuser,alice,,5,15,0,30,0,0,0,,,5,,\r\n"));
    const nlohmann::json json = parseJson(report({"--journal", location, "--json"}));
    EXPECT_EQ(json["sections"]["main-and-sub-code"][1],
              nlohmann::json::parse(R"({"mainCode": "ACME", "mainCodeName": "Acme Laboratories",
                  "mainCodeDescription": "Chemistry, physics", "subCode": "42",
                  "subCodeName": "Project 42", "subCodeDescription": "The answer", "jobs": 2,
                  "pages": 6, "pagesUnknown": 0, "copiesTimesPages": 12, "impressions": 0,
                  "sheets": 0, "colourImpressions": 0, "amounts": [], "amountUnknown": 2})"));
    // The job of the queue whose file cannot be read: its codes have no name.
    EXPECT_EQ(json["sections"]["main-and-sub-code"][0]["mainCodeName"], nullptr);
    const ProgramOutcome table = report({"--journal", location});
    EXPECT_THAT(table.out, HasSubstr("\nmain code  name               jobs"));
    EXPECT_THAT(table.out, HasSubstr("\nACME       Acme Laboratories     3"));
    // The listing names each job's codes by its own queue's file.
    const auto listed = csvRecords(report({"--journal", location, "--csv", "--jobs"}).out);
    ASSERT_EQ(listed.size(), 6u);
    std::vector<std::string> names;
    for (std::size_t r = 1; r < listed.size(); ++r)
        names.push_back(listed[r][columnOf(listed[0], "main_code_name")] + "/" +
                        listed[r][columnOf(listed[0], "sub_code_name")]);
    EXPECT_EQ(names, (std::vector<std::string>{"Acme Laboratories/Project 42", "Acme Corp/", "/",
                                               "/", "/"}));
    // --accounts: the files given, for every queue; the first that names a code wins.
    const ProgramOutcome given =
        report({"--journal", location, "--csv", "--accounts", all, "--accounts", lab});
    EXPECT_EQ(given.err, "");
    EXPECT_THAT(given.out, HasSubstr("\r\nmain-code,ACME,,3,9,0,18,0,0,0,,,3,Acme Corp,\r\n"));
    EXPECT_THAT(given.out,
                HasSubstr("\r\nmain-and-sub-code,ACME,42,2,6,0,12,0,0,0,,,2,Acme Corp,Project 42"));
}

// Texts from outside in every CSV field (names, titles, servers, a currency, the job's options)
// are written so that a spreadsheet takes none for a formula; the report's own numbers stay
// numbers, a damaged entry's negative amount too.
TEST_F(Report, CsvNeutralizesFormulasInNamesTitlesAndTheListing) {
    const std::string names = folder_ / "names.codes", subs = folder_ / "subs.csv";
    std::ofstream(names) << "EVIL  =HYPERLINK(\"//evil.example\")\n";
    std::ofstream(subs) << "code,sub_code,name\nEVIL,S1,+1+1\n";
    journal::Entry e = printedJob(1, "EVIL");
    e.subCode = "S1";
    e.title = "=cmd|' /C calc'!A0";
    e.user = "@SUM(1)";
    e.server = "-srv";
    e.queue = "+Q";
    e.media = "=A4";
    e.amount = -5;  // only a damaged journal holds one
    e.currency = "=EU";
    const std::string location = journalOf({e});
    const std::vector<std::string> accounts = {"--accounts", names, "--accounts", subs};
    std::vector<std::string> arguments = {"--journal", location, "--csv"};
    arguments.insert(arguments.end(), accounts.begin(), accounts.end());
    const ProgramOutcome totals = report(arguments);
    ASSERT_EQ(totals.status, 0) << totals.err;
    EXPECT_THAT(totals.out, HasSubstr("\r\nmain-and-sub-code,EVIL,S1,1,3,0,6,0,0,0,,,1,"
                                      "\"'=HYPERLINK(\"\"//evil.example\"\")\",\"'+1+1\"\r\n"));
    EXPECT_THAT(totals.out, HasSubstr("\r\nserver,\"'-srv\",,"));
    arguments.push_back("--jobs");
    const ProgramOutcome listed = report(arguments);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out,
                HasSubstr("\r\n2026-03-01 09:00:00,\"'-srv\",\"'+Q\",1,1,yes,\"'@SUM(1)\","
                          "\"'=cmd|' /C calc'!A0\",EVIL,\"'=HYPERLINK(\"\"//evil.example\"\")\","
                          "S1,\"'+1+1\",2,3,,,,-0.05,\"'=EU\",printed,,,1,,\"'=A4\"\r\n"));
    // Every field of every line: none begins a formula, unless it is a number of the report's.
    for (const auto& record : csvRecords(totals.out + listed.out))
        for (const std::string& field : record)
            if (!field.empty() && std::string_view("=+-@").find(field[0]) != std::string::npos) {
                EXPECT_THAT(field, ::testing::MatchesRegex("-[0-9]+\\.[0-9]+")) << field;
            }
}

// The listing streams: the table holds back only its first rows to set its widths, then writes
// each row as it comes, every one of them in order, in every format.
TEST_F(Report, TheListingWritesEveryRowBeyondTheRowsItHoldsBack) {
    std::vector<journal::Entry> entries;
    for (std::int64_t job = 1; job <= 300; ++job) {
        journal::Entry e = printedJob(job, job == 280 ? "A-MUCH-LONGER-CODE" : "ACME");
        e.time += job;
        entries.push_back(e);
    }
    const std::string location = journalOf(entries);
    const ProgramOutcome table = report({"--journal", location, "--jobs"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> lines;
    std::istringstream in(table.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u + 300u) << "heading, blank line, columns and a line per job";
    for (std::int64_t job = 1; job <= 300; ++job)
        EXPECT_THAT(lines[2 + job], ContainsRegex("^2026-03-01 [0-9:]+ +print1 +Office +" +
                                                  std::to_string(job) + " "))
            << job;
    // The rows held back and those after them share the columns; a wider value later moves only
    // the rest of its own line.
    EXPECT_EQ(lines[3].find("alice"), lines[300].find("alice"));
    EXPECT_EQ(lines[3].find("report.pdf"), lines[282].find("report.pdf"));
    EXPECT_LT(lines[3].find(" 42 "), lines[282].find(" 42 "));
    EXPECT_EQ(csvRecords(report({"--journal", location, "--jobs", "--csv"}).out).size(), 301u);
    EXPECT_EQ(parseJson(report({"--journal", location, "--jobs", "--json"}))["jobs"].size(), 300u);
    const ProgramOutcome none = report({"--journal", location, "--jobs", "--user", "nobody"});
    EXPECT_THAT(none.out, HasSubstr("\n(no jobs)\n"));
    EXPECT_EQ(parseJson(report({"--journal", location, "--jobs", "--json", "--user", "x"}))["jobs"],
              nlohmann::json::array());
}

// The tables of an HTML page: each table's id, then its rows of cells (the header's first),
// their texts with the page's escapes undone and line breaks as "; ".
std::map<std::string, std::vector<std::vector<std::string>>> htmlTables(const std::string& page) {
    const auto unescape = [](std::string text) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"<br>", "; "},
                                       {"&lt;", "<"},
                                       {"&gt;", ">"},
                                       {"&quot;", "\""},
                                       {"&#39;", "'"},
                                       {"&amp;", "&"}})
            for (std::size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, from.size(), to);
        return text;
    };
    std::map<std::string, std::vector<std::vector<std::string>>> tables;
    const std::regex table("<table id=\"([a-z-]+)-table\"[^>]*>([\\s\\S]*?)</table>");
    const std::regex row("<tr>([\\s\\S]*?)</tr>");
    const std::regex cell("<t[hd][^>]*>([\\s\\S]*?)</t[hd]>");
    for (std::sregex_iterator t(page.begin(), page.end(), table), end; t != end; ++t) {
        const std::string body = (*t)[2];
        auto& rows = tables[(*t)[1]];
        for (std::sregex_iterator r(body.begin(), body.end(), row); r != end; ++r) {
            const std::string cells = (*r)[1];
            std::vector<std::string> texts;
            for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
                texts.push_back(unescape((*c)[1]));
            rows.push_back(texts);
        }
    }
    return tables;
}

// The page holds the totals the CSV holds, section by section, row by row; every text is
// escaped, nothing is fetched or run; the file is written whole, in one step, with its mode.
TEST_F(Report, TheHtmlPageHoldsTheTotalsOfTheCsvAndIsSelfContained) {
    std::vector<journal::Entry> entries;
    const std::string hostile = "<script>alert(\"x\")</script>&'";
    for (const auto& [code, amount, currency] : {std::tuple{"ACME", 180, "EUR"},
                                                 {"ACME", 300, "USD"},
                                                 {"LAB", 45, "EUR"},
                                                 {hostile.c_str(), 5, "EUR"}}) {
        journal::Entry e = printedJob(static_cast<std::int64_t>(entries.size()) + 1, code);
        e.amount = amount;
        e.currency = currency;
        e.impressions = 3;
        e.sheets = 2;
        e.colourImpressions = 1;
        e.time += static_cast<std::int64_t>(entries.size()) * 86400;
        entries.push_back(e);
    }
    entries.back().title = hostile;
    journal::Entry refused = printedJob(9, "ACME");
    refused.verdict = journal::Verdict::Cancelled;
    refused.reason = journal::Reason::CodeNotListed;
    entries.push_back(refused);
    const std::string location = journalOf(entries);
    const std::string names = folder_ / "names.codes";
    std::ofstream(names) << "ACME  Acme <Corp> & \"Sons\"\n";
    const std::string page = folder_ / "report.html";

    // A new page is 0644 whatever the umask; a page it replaces keeps its mode.
    const mode_t umaskWas = umask(077);
    const ProgramOutcome written = report(
        {"--journal", location, "--utc", "--accounts", names, "--html", page, "--jobs", "--all"});
    umask(umaskWas);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    const std::string html = readFile(page);
    const ProgramOutcome csv =
        report({"--journal", location, "--utc", "--accounts", names, "--csv", "--all"});
    ASSERT_EQ(csv.status, 0) << csv.err;

    // Every CSV row's values, as the page's table of its section shows them.
    const auto tables = htmlTables(html);
    const auto records = csvRecords(csv.out);
    const auto& header = records[0];
    std::map<std::string, std::vector<std::vector<std::string>>> fromCsv;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& record = records[r];
        auto& rows = fromCsv[record[0]];
        if (record[columnOf(header, "jobs")].empty()) {  // a further currency of the row above
            rows.back().back() += "; " + record[columnOf(header, "amount")] + " " +
                                  record[columnOf(header, "currency")];
            continue;
        }
        std::vector<std::string> row;
        for (const char* column :
             {"key", "sub_code", "jobs", "pages", "pages_unknown", "copies_x_pages", "impressions",
              "sheets", "colour_impressions", "amount_unknown", "name", "sub_code_name"})
            row.push_back(record[columnOf(header, column)]);
        const std::string amount = record[columnOf(header, "amount")];
        row.push_back(amount.empty() ? "" : amount + " " + record[columnOf(header, "currency")]);
        rows.push_back(row);
    }
    ASSERT_FALSE(fromCsv.empty());
    for (const auto& [section, expected] : fromCsv) {
        ASSERT_TRUE(tables.count(section)) << section << " is not on the page";
        const auto& shown = tables.at(section);
        const auto& headings = shown[0];
        const auto cellOf = [&headings](const std::vector<std::string>& row,
                                        const std::string& heading) -> std::string {
            const auto at = std::find(headings.begin(), headings.end(), heading);
            if (at == headings.end()) return "";
            const std::string text = row[static_cast<std::size_t>(at - headings.begin())];
            return text == "(none)" ? "" : text;
        };
        const std::vector<std::string>& keys =
            section.ends_with("outcome") ? std::vector<std::string>{"outcome", "why"}
                                         : std::vector<std::string>{headings[0], "sub code"};
        std::vector<std::vector<std::string>> onPage;
        for (std::size_t r = 1; r < shown.size(); ++r) {
            const auto& row = shown[r];
            std::vector<std::string> values = {cellOf(row, keys[0]), cellOf(row, keys[1])};
            for (const char* heading :
                 {"jobs", "pages", "pages unknown", "copies \u00d7 pages", "impressions", "sheets",
                  "colour", "no amount", "name", "sub code name", "amount"})
                values.push_back(cellOf(row, heading));
            onPage.push_back(values);
        }
        EXPECT_EQ(onPage, expected) << section;
    }
    EXPECT_EQ(tables.at("jobs").size(), 1u + entries.size()) << "the listing's rows";

    // Escaped everywhere; no script, nothing fetched.
    EXPECT_THAT(html, Not(HasSubstr("<script")));
    EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;"));
    EXPECT_THAT(html, HasSubstr("Acme &lt;Corp&gt; &amp; &quot;Sons&quot;"));
    for (const char* outside : {"http:", "https:", "src=", "url(", "@import", "<link"})
        EXPECT_THAT(html, Not(HasSubstr(outside))) << outside;
    EXPECT_THAT(html, HasSubstr("@media print"));
    EXPECT_THAT(html, HasSubstr("<svg class=\"chart\""));
    EXPECT_TRUE(html.ends_with("</html>\n"));

    // Written again over a page of mode 0600: the same mode, the same page, nothing left beside.
    fs::permissions(page, fs::perms::owner_read | fs::perms::owner_write);
    const ProgramOutcome again = report(
        {"--journal", location, "--utc", "--accounts", names, "--html", page, "--jobs", "--all"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(page), html);
    for (const auto& file : fs::directory_iterator(folder_.path()))
        EXPECT_THAT(file.path().filename().string(), Not(HasSubstr("report.html.")));

    // A page that cannot be written names its file, and leaves no file.
    for (const std::string& bad : {folder_ / "no-folder/page.html", folder_.path().string()}) {
        const ProgramOutcome failed = report({"--journal", location, "--html", bad});
        EXPECT_EQ(failed.status, 1) << bad;
        EXPECT_THAT(failed.err, HasSubstr("cannot write the page: " + bad)) << bad;
    }
    EXPECT_FALSE(fs::exists(folder_ / "no-folder"));
}

// A browser shows the page as it is meant: firefox-esr, headless, takes a screenshot of it.
// (Look at the picture the test leaves when changing the page: BC_REPORT_SCREENSHOT.)
TEST_F(Report, ABrowserRendersThePage) {
    const std::string firefox = "/usr/bin/firefox-esr";
    if (!fs::exists(firefox)) GTEST_SKIP() << firefox << " is not installed";
    std::vector<journal::Entry> entries;
    for (std::int64_t job = 1; job <= 40; ++job) {
        journal::Entry e = printedJob(job, job % 3 ? "ACME" : "LAB");
        e.time += job * 20000;
        e.amount = job * 25;
        e.currency = "EUR";
        entries.push_back(e);
    }
    const std::string page = folder_ / "report.html";
    const ProgramOutcome written =
        report({"--journal", journalOf(entries), "--utc", "--html", page});
    ASSERT_EQ(written.status, 0) << written.err;
    const char* kept = std::getenv("BC_REPORT_SCREENSHOT");
    const std::string picture = kept && *kept ? kept : folder_ / "report.png";
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "profile");
    const ProgramOutcome shot = testing_programs::runProgram(
        firefox,
        {"--headless", "--no-remote", "--profile", folder_ / "profile", "--window-size",
         "1000,1400", "--screenshot", picture, "file://" + page},
        "", {{"HOME", folder_ / "home"}, {"MOZ_HEADLESS", "1"}});
    ASSERT_EQ(shot.status, 0) << shot.err;
    // A PNG of the window's width: its signature, then IHDR's width (big-endian).
    const std::string png = readFile(picture);
    ASSERT_GT(png.size(), 24u) << shot.err;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto byte = [&png](std::size_t i) { return static_cast<unsigned char>(png[i]); };
    EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), 1000);
    // A page drawn (not a blank window): a screenshot of text and bars is far from its least size.
    EXPECT_GT(png.size(), 20000u);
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
    EXPECT_THAT(outcome.out, HasSubstr("\r\nserver,print1,,3,8,1,21,"));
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
        {{"--csv", "--json"}, "give one of --csv, --json and --html"},
        {{"--json", "--html", "page.html"}, "give one of --csv, --json and --html"},
        {{"--html"}, "--html needs a value"},
        {{"--html="}, "--html needs a file name"},
        {{"--jobs=yes"}, "--jobs takes no value"},
        {{"--code"}, "--code needs a value"},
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

// The totals and the listing as it streams alike (the table's rows held back, or written at once).
TEST_F(Report, AReportThatCannotBeWrittenFails) {
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, {"--jobs"}, {"--jobs", "--csv"}, {"--jobs", "--json"}}) {
        std::vector<std::string> arguments = {"--journal", journal_};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const ProgramOutcome outcome = testing_programs::runProgram(
            BC_REPORT, arguments, "", {{"CUPS_SERVERROOT", folder_.path().string()}},
            testing_programs::StandardOutput::Full);
        EXPECT_EQ(outcome.status, 1) << ::testing::PrintToString(more);
        EXPECT_THAT(outcome.err, HasSubstr("cannot write the report"));
    }
}

}  // namespace
