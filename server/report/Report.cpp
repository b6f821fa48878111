#include "report/Report.h"

#include <csignal>
#include <cstddef>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/VisibleText.h"

namespace report {

using journal::reasonName;
using journal::verdictName;
namespace {

using Key = std::vector<std::string>;

struct Grouping {
    const char* id;
    const char* title;
    std::vector<std::string> columns, jsonKeys;
    std::function<Key(const Entry&)> key;
};

std::string dayOf(std::int64_t time, bool utc) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    if ((utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) == nullptr) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// `sum` plus `term`; none (for good) once the sum does not fit.
void addChecked(std::optional<std::int64_t>& sum, std::int64_t term) {
    std::int64_t result = 0;
    if (sum && !__builtin_add_overflow(*sum, term, &result))
        sum = result;
    else
        sum.reset();
}

void count(Totals& totals, const Entry& e) {
    ++totals.jobs;  // at most the number of entries: no overflow
    // A negative count is no count (only a damaged journal holds one): the job's pages are
    // unknown, so that the totals never go below zero.
    if (!e.pages || *e.pages < 0 || e.copies < 0) {
        ++totals.pagesUnknown;
        return;
    }
    addChecked(totals.pages, *e.pages);
    std::int64_t copiesPages = 0;
    if (__builtin_mul_overflow(*e.pages, e.copies, &copiesPages))
        totals.copiesPages.reset();
    else
        addChecked(totals.copiesPages, copiesPages);
}

// The CUPS name of a real backend's exit status, as backend(7) numbers them.
const char* backendStatusName(int status) {
    static constexpr const char* kNames[] = {"ok",   "failed", "auth-required", "hold",
                                             "stop", "cancel", "retry",         "retry-current"};
    return status >= 0 && status < static_cast<int>(std::size(kNames)) ? kNames[status] : nullptr;
}

const char* signalName(int signal) {
    static constexpr std::pair<int, const char*> kSignals[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    for (const auto& [number, name] : kSignals)
        if (number == signal) return name;
    return nullptr;
}

// The number's decimal digits (no grouping: the table is read by people and scripts alike), or
// "overflow" for a sum that does not fit.
std::string number(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : "overflow";
}

// The width of `text` on a terminal, one column a code point (visibleText leaves no controls).
std::size_t width(const std::string& text) {
    std::size_t columns = 0;
    for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
    return columns;
}

// A CSV field (RFC 4180). A text that a spreadsheet would read as a formula (a leading "=",
// "+", "-", "@", tab or carriage return) is kept as text by a leading "'" inside the quotes; a
// text that begins with "'" itself gets one too, so that a reader takes exactly one leading "'"
// away from every field that has one. visibleText already escapes tabs and carriage returns:
// they are listed for the rule's sake, not because one can lead here.
std::string csvField(const std::string& text) {
    const bool guarded = !text.empty() &&
                         std::string_view("=+-@\t\r'").find(text.front()) != std::string::npos;
    if (!guarded && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = guarded ? "\"'" : "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

const char* kNone = "(none)";

std::vector<Grouping> groupings(bool utc) {
    return {
        {"main-code",
         "main code",
         {"main code"},
         {"mainCode"},
         [](const Entry& e) { return Key{e.mainCode}; }},
        {"main-and-sub-code",
         "main and sub code",
         {"main code", "sub code"},
         {"mainCode", "subCode"},
         [](const Entry& e) {
             return Key{e.mainCode, e.subCode};
         }},
        {"user", "user", {"user"}, {"user"}, [](const Entry& e) { return Key{e.user}; }},
        {"queue", "queue", {"queue"}, {"queue"}, [](const Entry& e) { return Key{e.queue}; }},
        {"day", "day", {"day"}, {"day"}, [utc](const Entry& e) { return Key{dayOf(e.time, utc)}; }},
        {"server", "server", {"server"}, {"server"}, [](const Entry& e) { return Key{e.server}; }},
    };
}

// The grouping of the jobs that did not print by what became of them.
Grouping outcomeGrouping() {
    return {"outcome", "", {"outcome", "why"}, {"outcome", "why"}, [](const Entry& e) {
                return Key{outcomeName(outcomeOf(e)), whyNotPrinted(e)};
            }};
}

// A section's totals, one a key, ordered by the keys' bytes (days sort as dates do).
using Table = std::map<Key, Totals>;

ReportSection sectionOf(const Table& totals, const Grouping& grouping, std::string title,
                        bool printed) {
    ReportSection section{grouping.id, std::move(title), grouping.columns, grouping.jsonKeys,
                          {},          printed};
    for (const auto& [key, t] : totals) section.rows.push_back({key, t});
    return section;
}

}  // namespace

Outcome outcomeOf(const Entry& entry) noexcept {
    switch (entry.verdict) {
    case Verdict::Cancelled:
        return Outcome::Cancelled;
    case Verdict::Held:
        return Outcome::Held;
    case Verdict::Printed:
    case Verdict::Warned:
        break;
    }
    if (!entry.backendStatus) return Outcome::NoOutcome;
    return *entry.backendStatus == 0 ? Outcome::Printed : Outcome::BackendFailed;
}

const char* outcomeName(Outcome outcome) noexcept {
    switch (outcome) {
    case Outcome::Printed:
        return "printed";
    case Outcome::Cancelled:
        return "cancelled";
    case Outcome::Held:
        return "held";
    case Outcome::BackendFailed:
        return "backend-failed";
    case Outcome::NoOutcome:
        return "no-outcome";
    }
    return "?";
}

std::string whyNotPrinted(const Entry& entry) {
    switch (outcomeOf(entry)) {
    case Outcome::Printed:
        return "";
    case Outcome::Cancelled:
    case Outcome::Held:
        return reasonName(entry.reason);
    case Outcome::NoOutcome:
        return "no-backend-status";
    case Outcome::BackendFailed:
        break;
    }
    // A backend that a signal ended is recorded as 128 plus the signal, as a shell shows it.
    const int status = *entry.backendStatus;
    if (const char* name = backendStatusName(status)) return name;
    if (status > 128 && status <= 128 + 64) {
        if (const char* name = signalName(status - 128)) return std::string("signal ") + name;
        return "signal " + std::to_string(status - 128);
    }
    return "status " + std::to_string(status);
}

struct Summary::Groups {
    explicit Groups(const ReportScope& scope)
        : byKey(groupings(scope.utc)),
          printed(byKey.size()),
          notPrinted(scope.allVerdicts ? byKey.size() : 0) {}

    std::vector<Grouping> byKey;  // the totals' groupings
    Grouping byOutcome = outcomeGrouping();
    std::vector<Table> printed;     // the jobs that printed, one table a grouping of byKey
    Table notPrintedByOutcome;      // those that did not, by outcome and why
    std::vector<Table> notPrinted;  // and (allVerdicts) by each grouping of byKey; else none
};

Summary::Summary(const ReportScope& scope) : groups_(std::make_unique<Groups>(scope)) {}
Summary::~Summary() = default;
Summary::Summary(Summary&&) noexcept = default;
Summary& Summary::operator=(Summary&&) noexcept = default;

void Summary::add(const Entry& entry) {
    Groups& g = *groups_;
    if (outcomeOf(entry) == Outcome::Printed) {
        for (std::size_t i = 0; i < g.byKey.size(); ++i)
            count(g.printed[i][g.byKey[i].key(entry)], entry);
        return;
    }
    count(g.notPrintedByOutcome[g.byOutcome.key(entry)], entry);
    for (std::size_t i = 0; i < g.notPrinted.size(); ++i)
        count(g.notPrinted[i][g.byKey[i].key(entry)], entry);
}

std::vector<ReportSection> Summary::sections() const {
    const Groups& g = *groups_;
    std::vector<ReportSection> sections;
    for (std::size_t i = 0; i < g.byKey.size(); ++i)
        sections.push_back(
            sectionOf(g.printed[i], g.byKey[i], std::string("By ") + g.byKey[i].title, true));
    sections.push_back(sectionOf(g.notPrintedByOutcome, g.byOutcome,
                                 "Not printed (not in the totals above), by outcome and why",
                                 false));
    for (std::size_t i = 0; i < g.notPrinted.size(); ++i)
        sections.push_back(sectionOf(g.notPrinted[i], g.byKey[i],
                                     std::string("Not printed, by ") + g.byKey[i].title, false));
    return sections;
}

std::vector<ReportSection> summarize(const std::vector<Entry>& entries, const ReportScope& scope) {
    Summary summary(scope);
    for (const Entry& e : entries) summary.add(e);
    return summary.sections();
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
        using Json = nlohmann::ordered_json;
        const auto sum = [](std::optional<std::int64_t> value) {
            return value ? Json(*value) : Json();
        };
        Json report;
        report["from"] = scope.from.empty() ? Json() : Json(scope.from);
        report["to"] = scope.to.empty() ? Json() : Json(scope.to);
        report["timeZone"] = scope.utc ? "UTC" : "local";
        Json printed = Json::object(), notPrinted = Json::object();
        for (const ReportSection& section : sections) {
            Json rows = Json::array();
            for (const ReportRow& row : section.rows) {
                Json item;
                for (std::size_t i = 0; i < row.key.size(); ++i)
                    item[section.jsonKeys[i]] = visibleText(row.key[i]);
                item["jobs"] = row.totals.jobs;
                item["pages"] = sum(row.totals.pages);
                item["pagesUnknown"] = row.totals.pagesUnknown;
                item["copiesTimesPages"] = sum(row.totals.copiesPages);
                // A null total is one that does not fit in 64 bits: say so, not just "none".
                Json overflow = Json::array();
                if (!row.totals.pages) overflow.push_back("pages");
                if (!row.totals.copiesPages) overflow.push_back("copiesTimesPages");
                if (!overflow.empty()) item["overflow"] = std::move(overflow);
                rows.push_back(std::move(item));
            }
            (section.printed ? printed : notPrinted)[section.id] = std::move(rows);
        }
        report["sections"] = std::move(printed);
        report["notPrinted"] = std::move(notPrinted);
        return report.dump(2) + "\n";
    }

    if (format == ReportFormat::Csv) {
        std::string out = "section,key,sub_code,jobs,pages,pages_unknown,copies_x_pages\r\n";
        for (const ReportSection& section : sections) {
            const std::string id = section.printed ? section.id : "not-printed-" + section.id;
            for (const ReportRow& row : section.rows) {
                out += id + "," + csvField(visibleText(row.key[0])) + ",";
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
    out += " (" + zone + "), printed and warned jobs\n";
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
        std::vector<std::size_t> widths(header.size(), 0);
        for (const auto& line : cells)
            for (std::size_t i = 0; i < line.size(); ++i)
                widths[i] = std::max(widths[i], width(line[i]));
        for (const auto& line : cells) {
            std::string text;
            for (std::size_t i = 0; i < line.size(); ++i) {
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
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return bad;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_isdst = -1;
    return parts;
}

Result<std::int64_t> startOf(std::tm parts, bool utc) {
    const std::time_t t = utc ? timegm(&parts) : mktime(&parts);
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
    parts->tm_mday += 1;  // mktime and timegm carry it into the next month or year
    return startOf(*parts, utc);
}

}  // namespace report
