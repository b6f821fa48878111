// The report of a journal's entries: totals by main code, by main and sub code, by user, by
// queue, by day, by server and by currency, as an aligned table, CSV, JSON or an HTML page; and
// the listing of the entries themselves, one row per attempt (--jobs). Codes and names are shown
// with visibleText (they may hold any bytes).
//
// Only the jobs that printed are totalled: a printed or warned verdict and a real backend that
// ended with status 0. Every other job (refused by the policy, a real backend that failed or
// died, no outcome recorded yet) stands apart, in sections of its own that say why. A job is
// counted once, by its latest attempt: its earlier attempts (a hold, then a release after a
// corrected code) are in the listing only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "journal/Journal.h"

namespace report {

class AccountNames;

// The journal's entries, which the report reads.
using journal::Entry;
using journal::Reason;
using journal::Verdict;

// The sums of a group of jobs. Each sum is 64-bit and checked: none once it does not fit.
struct Totals {
    std::int64_t jobs = 0;
    // The pages of the jobs whose pages are known.
    std::optional<std::int64_t> pages = 0;
    // The jobs whose pages are not known (none in the data, or a damaged entry's negative
    // pages or copies): they add no pages.
    std::int64_t pagesUnknown = 0;
    // Copies times pages over the jobs whose pages are known.
    std::optional<std::int64_t> copiesPages = 0;
    // Printed sides, sheets of paper and the sides in colour, all copies, over the jobs whose
    // entry holds them (the journal computes them where it knows the pages).
    std::optional<std::int64_t> impressions = 0, sheets = 0, colourImpressions = 0;
    // What the jobs cost, in integer minor units, a sum per currency ("EUR" -> 1234 for 12.34):
    // amounts of two currencies are never added. Usually one currency, or none at all.
    std::map<std::string, std::optional<std::int64_t>> amounts;
    // The jobs without an amount (no price set, pages unknown, or a damaged entry's negative
    // amount): they add to no currency.
    std::int64_t amountUnknown = 0;
};

struct ReportRow {
    std::vector<std::string> key;  // the grouping's values, as the entries hold them
    // In a section of codes (ReportSection::named), the account's name and description of each
    // code of the key, as an accounts file gives them; empty when no file names the code.
    std::vector<std::string> names, descriptions;
    Totals totals;
};

struct ReportSection {
    std::string id;                    // "main-code", ..., the CSV's and JSON's name for it
    std::string title;                 // "By main code"
    std::vector<std::string> columns;  // the key's columns: "main code", or "main code", "sub code"
    std::vector<std::string> jsonKeys;  // the same for JSON: "mainCode", ...
    std::vector<ReportRow> rows;        // sorted by key (bytes), days in order
    // True: the totals of the jobs that printed. False: jobs that did not print, apart from the
    // totals (CSV names the section "not-printed-" + id, JSON puts it under "notPrinted").
    bool printed = true;
    // The key's columns are codes (main code, sub code): each row names their accounts.
    bool named = false;
};

// Which entries a report takes, besides its range of days. A list that is not empty takes only
// the entries whose field is one of its values: codes and users byte for byte, queues and
// servers without regard to ASCII case (as CUPS compares names). The lists together take the
// entries that every one of them takes.
struct EntryFilter {
    std::vector<std::string> mainCodes, subCodes, users, queues, servers;

    [[nodiscard]] bool empty() const noexcept;
    [[nodiscard]] bool matches(const Entry& entry) const;
};

struct ReportScope {
    std::string from, to;  // the dates asked for, "" for open ends
    bool utc = false;      // days and dates in UTC, else in local time
    // The jobs that did not print also grouped as the totals are (by main code, by user, ...),
    // each grouping a section apart; without it they are only counted by outcome and why.
    bool allVerdicts = false;
    // The entries taken (shown in the report's heading; the caller applies it).
    EntryFilter filter;
};

enum class ReportFormat { Table, Csv, Json, Html };

// What became of a job, as far as its entry tells.
enum class Outcome {
    Printed,        // printed or warned, and the real backend ended with status 0
    Cancelled,      // the policy cancelled it; the real backend never ran
    Held,           // the policy held it; the real backend never ran
    BackendFailed,  // printed or warned, and the real backend failed or was ended by a signal
    NoOutcome,      // printed or warned, and no status yet: still printing, or the wrapper
                    // ended (killed, or the real backend could not start) before recording it
};

[[nodiscard]] Outcome outcomeOf(const Entry& entry) noexcept;
// The report's name of `outcome`: "printed", "cancelled", "held", "backend-failed",
// "no-outcome".
[[nodiscard]] const char* outcomeName(Outcome outcome) noexcept;
// Why `entry` did not print: the policy's reason for a cancelled or held job, the real backend's
// status as CUPS names it ("failed", "stop", ...; "status N" for another, "signal SIGSEGV" for
// 128 + a signal) for a failed one, "no-backend-status" without an outcome; "" when it printed.
[[nodiscard]] std::string whyNotPrinted(const Entry& entry);

// The report's totals gathered one entry at a time, as a journal hands its entries on: it holds
// a total per group (code, user, day, ...), never the entries, so that its memory grows with
// the groups and not with the journal.
class Summary {
public:
    // `names` (none: no names) names the codes' accounts; it must outlive the summary.
    explicit Summary(const ReportScope& scope, const AccountNames* names = nullptr);
    ~Summary();
    Summary(Summary&&) noexcept;
    Summary& operator=(Summary&&) noexcept;

    // Counts `entry` in each of its groups, when it is its job's latest attempt; an earlier
    // attempt counts nowhere.
    void add(const Entry& entry);
    // The sections of the entries added so far: the totals of the jobs that printed, then the
    // jobs that did not by outcome and why, then (scope.allVerdicts) those jobs by each grouping
    // of the totals.
    [[nodiscard]] std::vector<ReportSection> sections() const;

private:
    struct Groups;
    std::unique_ptr<Groups> groups_;
};

// The sections of `entries`, as a Summary of them gives.
[[nodiscard]] std::vector<ReportSection> summarize(const std::vector<Entry>& entries,
                                                   const ReportScope& scope);
// The report as text, ending with a line break (Table, Csv, Json; Html: formatHtmlPage). A total
// that does not fit in 64 bits is shown as "overflow" (table, CSV) or null with the field named
// in the row's "overflow" list (JSON). CSV fields that a spreadsheet would take for a formula are
// neutralized with a leading "'".
[[nodiscard]] std::string formatReport(const std::vector<ReportSection>& sections,
                                       const ReportScope& scope, ReportFormat format);

// The report as one HTML page that needs nothing else (its style and its charts, SVG, are in
// it; no script): the totals of every section as tables, bar charts of the pages and amounts by
// main code and of the pages by day, and the jobs that did not print. Every text is escaped.
// The page is written in two parts so that a listing of the jobs (JobListing, Html) can be put
// between them as it streams: formatHtmlPage's text, the listing's, then htmlPageEnd().
[[nodiscard]] std::string formatHtmlPage(const std::vector<ReportSection>& sections,
                                         const ReportScope& scope);
[[nodiscard]] std::string htmlPageEnd();

// The listing of the entries themselves, one row per attempt as they stream from the journal
// (time order): time, server, queue, job, attempt, whether it is the job's latest, user, title,
// main code and its name, sub code and its name, copies, pages, impressions, sheets, colour
// impressions, amount, currency, outcome and why. Each row is handed to `write` as it is made:
// the listing never holds the range. Only the table holds back its first rows (kTableRowsHeld),
// to make its columns as wide as they need; a wider value later only moves its own line's
// later columns to the right.
class JobListing {
public:
    // False from `write`: the text could not be written; the listing stops writing.
    using Writer = std::function<bool(std::string_view)>;
    static constexpr std::size_t kTableRowsHeld = 256;

    JobListing(const ReportScope& scope, ReportFormat format, const AccountNames* names,
               Writer write);
    ~JobListing();
    JobListing(const JobListing&) = delete;
    JobListing& operator=(const JobListing&) = delete;

    // Lists `entry`; false once the writer failed.
    bool add(const Entry& entry);
    // Ends the listing (the rows held back, the JSON's closing brackets); false when the
    // writer failed, now or before.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes `text` to `path` as a new file in one step: a temporary file beside it, written,
// flushed to the disk, then renamed over `path`, so that a reader sees the old file or the new
// one, never a part. The file's mode is that of the file it replaces, else 0644. A failure names
// the file. `write` is given the temporary file's stream to write the content.
[[nodiscard]] Status writeFileAtomically(const std::string& path,
                                         const std::function<Status(std::FILE*)>& write);

// The time at which the day `date` (YYYY-MM-DD) begins, in UTC or local time; a failure for a
// text that is not such a date.
[[nodiscard]] Result<std::int64_t> dayStart(const std::string& date, bool utc);
// The day after `date`'s begins: the end of a range that holds `date`.
[[nodiscard]] Result<std::int64_t> dayEnd(const std::string& date, bool utc);

}  // namespace report
