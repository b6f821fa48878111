// The report of a journal's entries: totals by main code, by main and sub code, by user, by
// queue, by day and by server, as an aligned table, CSV or JSON. Codes and names are shown with
// visibleText (they may hold any bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace journal {

struct Totals {
    std::int64_t jobs = 0;
    std::int64_t pages = 0;         // the pages of the jobs whose pages are known
    std::int64_t pagesUnknown = 0;  // the jobs whose pages are not known
    std::int64_t copiesPages = 0;   // copies times pages, over the jobs whose pages are known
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
};

struct ReportScope {
    std::string from, to;      // the dates asked for, "" for open ends
    bool utc = false;          // days and dates in UTC, else in local time
    bool allVerdicts = false;  // cancelled and held jobs counted too
};

enum class ReportFormat { Table, Csv, Json };

// The sections of `entries`: only the printed and warned jobs unless scope.allVerdicts.
[[nodiscard]] std::vector<ReportSection> summarize(const std::vector<Entry>& entries,
                                                   const ReportScope& scope);
// The report as text, ending with a line break.
[[nodiscard]] std::string formatReport(const std::vector<ReportSection>& sections,
                                       const ReportScope& scope, ReportFormat format);

// The time at which the day `date` (YYYY-MM-DD) begins, in UTC or local time; a failure for a
// text that is not such a date.
[[nodiscard]] Result<std::int64_t> dayStart(const std::string& date, bool utc);
// The day after `date`'s begins: the end of a range that holds `date`.
[[nodiscard]] Result<std::int64_t> dayEnd(const std::string& date, bool utc);

}  // namespace journal
