/*
 * Turns journal entries into totals and prints those totals as an aligned table, CSV or JSON, and
 * turns a calendar date into the time its day starts or ends. summarize fills one section per
 * grouping, and formatReport renders the sections without seeing the entries again. The same
 * ReportScope should go to both, because formatReport takes the zone and verdict wording from it
 * rather than from the data. The date functions stand apart: they check the text, then let the C
 * library do the calendar and zone arithmetic.
 */
#include "journal/Report.h"

#include <ctime>
#include <functional>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/VisibleText.h"

namespace journal {
namespace {

using Key = std::vector<std::string>;

// One way of grouping entries. `columns` and `jsonKeys` must each hold as many names as `key`
// returns values, since formatReport pairs them by index.
struct Grouping {
    const char* id;
    const char* title;
    std::vector<std::string> columns, jsonKeys;
    std::function<Key(const Entry&)> key;
};

std::string dayOf(std::int64_t time, bool utc) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    // A time whose year the C library cannot represent gives "?". Such entries share one row,
    // which sorts after the dates because '?' follows '9' in ASCII.
    if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The number's decimal digits (no grouping: the table is read by people and scripts alike).
std::string number(std::int64_t value) { return std::to_string(value); }

// The width of `text` on a terminal, one column a code point (visibleText leaves no controls).
std::size_t width(const std::string& text) {
    std::size_t columns = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é" (C3 A9) is one
    // column although it is two bytes.
    for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
    return columns;
}

std::string csvField(const std::string& text) {
    // A field is quoted only when it holds a comma, a quote or a line break; quotes inside are
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Stands for an empty key in the table, where a blank cell would be easy to miss; CSV and JSON
// keep the empty text.
const char* kNone = "(none)";

}  // namespace

std::vector<ReportSection> summarize(const std::vector<Entry>& entries, const ReportScope& scope) {
    const bool utc = scope.utc;
    // The order here is the order of the sections in each format. The CSV has room for two key
    // values, so a grouping with a third would lose it there.
    const std::vector<Grouping> groupings = {
        {"main-code",
         "By main code",
         {"main code"},
         {"mainCode"},
         [](const Entry& e) { return Key{e.mainCode}; }},
        {"main-and-sub-code",
         "By main and sub code",
         {"main code", "sub code"},
         {"mainCode", "subCode"},
         [](const Entry& e) {
             return Key{e.mainCode, e.subCode};
         }},
        {"user", "By user", {"user"}, {"user"}, [](const Entry& e) { return Key{e.user}; }},
        {"queue", "By queue", {"queue"}, {"queue"}, [](const Entry& e) { return Key{e.queue}; }},
        {"day",
         "By day",
         {"day"},
         {"day"},
         [utc](const Entry& e) { return Key{dayOf(e.time, utc)}; }},
        {"server",
         "By server",
         {"server"},
         {"server"},
         [](const Entry& e) { return Key{e.server}; }},
    };
    std::vector<ReportSection> sections;
    for (const Grouping& grouping : groupings) {
        std::map<Key, Totals> totals;  // ordered by the keys' bytes; days sort as dates do
        for (const Entry& e : entries) {
            // The filter comes before the map look-up, which creates the row: a group whose jobs
            // are all left out gets no row rather than one of zeros.
            if (!scope.allVerdicts && e.verdict != Verdict::Printed && e.verdict != Verdict::Warned)
                continue;
            Totals& t = totals[grouping.key(e)];
            ++t.jobs;
            // A job of 4 pages in 3 copies adds 4 to pages and 12 to copiesPages. One with unknown
            // pages still counts in jobs, and pagesUnknown tells how many jobs the page sums leave
            // out.
            if (e.pages) {
                t.pages += *e.pages;
                t.copiesPages += *e.pages * e.copies;
            } else {
                ++t.pagesUnknown;
            }
        }
        ReportSection section{grouping.id, grouping.title, grouping.columns, grouping.jsonKeys, {}};
        for (auto& [key, t] : totals) section.rows.push_back({key, t});
        sections.push_back(std::move(section));
    }
    return sections;
}

std::string formatReport(const std::vector<ReportSection>& sections, const ReportScope& scope,
                         ReportFormat format) {
    const std::vector<std::string> totalColumns = {"jobs", "pages", "pages unknown",
                                                   "copies x pages"};
    const auto totalValues = [](const Totals& t) {
        return std::vector<std::string>{number(t.jobs), number(t.pages), number(t.pagesUnknown),
                                        number(t.copiesPages)};
    };
    const std::string zone = scope.utc ? "UTC" : "local time";

    if (format == ReportFormat::Json) {
        // The ordered variant keeps fields in the order they are inserted, where the default json
        // type would sort them by name.
        nlohmann::ordered_json report;
        // A default-constructed value is JSON null, so an open end reads as null and not as an
        // empty string.
        report["from"] = scope.from.empty() ? nlohmann::ordered_json()
                                            : nlohmann::ordered_json(scope.from);
        report["to"] = scope.to.empty() ? nlohmann::ordered_json()
                                        : nlohmann::ordered_json(scope.to);
        report["timeZone"] = scope.utc ? "UTC" : "local";
        report["verdicts"] = scope.allVerdicts ? "all" : "printed";
        // This reference points into `report`, whose ordered storage can move when a field is
        // added, so the other top-level fields are set first.
        nlohmann::ordered_json& bySection = report["sections"];
        bySection = nlohmann::ordered_json::object();
        for (const ReportSection& section : sections) {
            // Starting from an explicit array makes a section without rows print as [] instead of
            // null.
            nlohmann::ordered_json rows = nlohmann::ordered_json::array();
            for (const ReportRow& row : section.rows) {
                nlohmann::ordered_json item;
                for (std::size_t i = 0; i < row.key.size(); ++i)
                    item[section.jsonKeys[i]] = visibleText(row.key[i]);
                item["jobs"] = row.totals.jobs;
                item["pages"] = row.totals.pages;
                item["pagesUnknown"] = row.totals.pagesUnknown;
                item["copiesTimesPages"] = row.totals.copiesPages;
                rows.push_back(std::move(item));
            }
            bySection[section.id] = std::move(rows);
        }
        return report.dump(2) + "\n";
    }

    if (format == ReportFormat::Csv) {
        // All sections share one header. Key A1 of main-code with 2 jobs, 5 pages, none unknown
        // and 8 copied pages gives "main-code,A1,,2,5,0,8": sub_code stays empty but keeps its
        // comma.
        std::string out = "section,key,sub_code,jobs,pages,pages_unknown,copies_x_pages\r\n";
        for (const ReportSection& section : sections) {
            for (const ReportRow& row : section.rows) {
                out += section.id + "," + csvField(visibleText(row.key[0])) + ",";
                if (row.key.size() > 1) out += csvField(visibleText(row.key[1]));
                for (const std::string& value : totalValues(row.totals)) out += "," + value;
                out += "\r\n";
            }
        }
        return out;
    }

    std::string out = "Jobs ";
    out += scope.from.empty() ? "from the first" : "from " + scope.from;
    out += scope.to.empty() ? " to the last" : " to " + scope.to;
    out += " (" + zone + "), " +
           std::string(scope.allVerdicts ? "every verdict" : "printed and warned jobs") + "\n";
    for (const ReportSection& section : sections) {
        out += "\n" + section.title + "\n";
        // Every cell as shown, then each column as wide as its widest cell: keys to the left,
        // numbers to the right.
        std::vector<std::vector<std::string>> cells;
        std::vector<std::string> header = section.columns;
        header.insert(header.end(), totalColumns.begin(), totalColumns.end());
        cells.push_back(header);
        for (const ReportRow& row : section.rows) {
            std::vector<std::string> line;
            for (const std::string& key : row.key)
                line.push_back(key.empty() ? kNone : visibleText(key));
            for (const std::string& value : totalValues(row.totals)) line.push_back(value);
            cells.push_back(std::move(line));
        }
        // Sized by the header, so a row must not have more key values than the section has
        // columns.
        std::vector<std::size_t> widths(header.size(), 0);
        for (const auto& line : cells)
            for (std::size_t i = 0; i < line.size(); ++i)
                widths[i] = std::max(widths[i], width(line[i]));
        for (const auto& line : cells) {
            std::string text;
            for (std::size_t i = 0; i < line.size(); ++i) {
                // Padding is worked out from the displayed width, not the byte count, or cells
                // with non-ASCII text would push later columns out of line.
                const std::string pad(widths[i] - width(line[i]), ' ');
                if (i > 0) text += "  ";
                text += i < section.columns.size() ? line[i] + pad : pad + line[i];
            }
            while (!text.empty() && text.back() == ' ') text.pop_back();
            out += text + "\n";
        }
        if (section.rows.empty()) out += "(no jobs)\n";
    }
    return out;
}

namespace {

Result<std::tm> parseDate(const std::string& date) {
    // Gives -1 at the first character that is not a digit, which the lower bounds on year, month
    // and day then refuse. The length must be checked before it is called, as it indexes without a
    // check.
    const auto digits = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (date[i] < '0' || date[i] > '9') return -1;
            value = value * 10 + (date[i] - '0');
        }
        return value;
    };
    const Failure bad{"not a date of the form YYYY-MM-DD: '" + visibleText(date) + "'"};
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return bad;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1) return bad;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2024-02-29 passes, as 28 + 1 allows it; 2023-02-29 does not, and neither does 2100-02-29,
    // since 2100 divides by 100 but not by 400.
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return bad;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    // Negative means unknown: mktime works out for itself whether daylight saving time applies on
    // that date.
    parts.tm_isdst = -1;
    return parts;
}

// Takes `parts` by value because timegm and mktime normalize the structure they are given.
Result<std::int64_t> startOf(std::tm parts, bool utc) {
    const std::time_t t = utc ? timegm(&parts) : mktime(&parts);
    // Both functions report failure as -1. Other negative times are valid: 1970-01-01 at one hour
    // east of UTC starts at -3600.
    if (t == static_cast<std::time_t>(-1)) return Failure{"a date out of range"};
    return static_cast<std::int64_t>(t);
}

}  // namespace

Result<std::int64_t> dayStart(const std::string& date, bool utc) {
    Result<std::tm> parts = parseDate(date);
    if (!parts) return parts.failure();
    return startOf(*parts, utc);
}

Result<std::int64_t> dayEnd(const std::string& date, bool utc) {
    Result<std::tm> parts = parseDate(date);
    if (!parts) return parts.failure();
    // Moving the calendar day, rather than adding 86400 seconds, stays right for local days of 23
    // or 25 hours. 2024-12-31 becomes December 32, which is read as 2025-01-01.
    parts->tm_mday += 1;  // mktime and timegm carry it into the next month or year
    return startOf(*parts, utc);
}

}  // namespace journal
