// The report of a journal's entries: totals by main code, by main and sub code, by user, by
// queue, by day and by server, as an aligned table, CSV or JSON. Codes and names are shown with
// visibleText (they may hold any bytes).
//
// Only the jobs that printed are totalled: a printed or warned verdict and a real backend that
// ended with status 0. Every other job (refused by the policy, a real backend that failed or
// died, no outcome recorded yet) stands apart, in sections of its own that say why.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace report {

// The journal's entries, which the report reads.
using journal::Entry;
using journal::Reason;
using journal::Verdict;

struct Totals {
    std::int64_t jobs = 0;
    // The pages of the jobs whose pages are known; none once the sum does not fit in 64 bits.
    std::optional<std::int64_t> pages = 0;
    // The jobs whose pages are not known (none in the data, or a damaged entry's negative
    // pages or copies): they add no pages.
    std::int64_t pagesUnknown = 0;
    // Copies times pages over the jobs whose pages are known; none once it does not fit.
    std::optional<std::int64_t> copiesPages = 0;
};

struct ReportRow {
    std::vector<std::string> key;  // the grouping's values, as the entries hold them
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
};

struct ReportScope {
    std::string from, to;  // the dates asked for, "" for open ends
    bool utc = false;      // days and dates in UTC, else in local time
    // The jobs that did not print also grouped as the totals are (by main code, by user, ...),
    // each grouping a section apart; without it they are only counted by outcome and why.
    bool allVerdicts = false;
};

enum class ReportFormat { Table, Csv, Json };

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
    explicit Summary(const ReportScope& scope);
    ~Summary();
    Summary(Summary&&) noexcept;
    Summary& operator=(Summary&&) noexcept;

    // Counts `entry` in each of its groups.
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
// The report as text, ending with a line break. A total that does not fit in 64 bits is shown
// as "overflow" (table, CSV) or null with the field named in the row's "overflow" list (JSON).
// CSV fields that a spreadsheet would take for a formula are neutralized with a leading "'".
[[nodiscard]] std::string formatReport(const std::vector<ReportSection>& sections,
                                       const ReportScope& scope, ReportFormat format);

// The time at which the day `date` (YYYY-MM-DD) begins, in UTC or local time; a failure for a
// text that is not such a date.
[[nodiscard]] Result<std::int64_t> dayStart(const std::string& date, bool utc);
// The day after `date`'s begins: the end of a range that holds `date`.
[[nodiscard]] Result<std::int64_t> dayEnd(const std::string& date, bool utc);

}  // namespace report
