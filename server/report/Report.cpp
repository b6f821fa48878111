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

#include "Format.h"
#include "base/VisibleText.h"
#include "journal/Money.h"
#include "report/AccountNames.h"

namespace report {

using journal::reasonName;
using journal::verdictName;

namespace format {

std::string number(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : "overflow";
}

namespace {

bool partsOf(std::int64_t time, bool utc, std::tm& parts) {
    const std::time_t t = static_cast<std::time_t>(time);
    return (utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts)) != nullptr;
}

std::string formatted(std::int64_t time, bool utc, const char* pattern) {
    std::tm parts{};
    if (!partsOf(time, utc, parts)) return "?";
    char text[64];
    return std::strftime(text, sizeof text, pattern, &parts) > 0 ? text : "?";
}

}  // namespace

std::string dayOf(std::int64_t time, bool utc) { return formatted(time, utc, "%Y-%m-%d"); }

std::string timeOf(std::int64_t time, bool utc) {
    return formatted(time, utc, "%Y-%m-%d %H:%M:%S");
}

std::string rfc3339Of(std::int64_t time, bool utc) {
    std::string text = formatted(time, utc, "%Y-%m-%dT%H:%M:%S%z");
    // strftime's offset is "+0100"; RFC 3339's "+01:00".
    if (text.size() > 5 && (text[text.size() - 5] == '+' || text[text.size() - 5] == '-'))
        text.insert(text.size() - 2, ":");
    return text;
}

std::size_t width(std::string_view text) {
    std::size_t columns = 0;
    for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
    return columns;
}

// A text that a spreadsheet would read as a formula (a leading "=", "+", "-", "@", tab or
// carriage return) is kept as text by a leading "'" inside the quotes; a text that begins with
// "'" itself gets one too, so that a reader takes exactly one leading "'" away from every field
// that has one. visibleText already escapes tabs and carriage returns: they are listed for the
// rule's sake, not because one can lead here. The numbers the report writes itself (counts,
// amounts) are not texts from outside and are written as they are.
std::string csvField(std::string_view text) {
    const bool guarded = !text.empty() &&
                         std::string_view("=+-@\t\r'").find(text.front()) != std::string::npos;
    if (!guarded && text.find_first_of(",\"\r\n") == std::string::npos) return std::string(text);
    std::string quoted = guarded ? "\"'" : "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string htmlEscape(std::string_view shown) {
    std::string escaped;
    for (char c : shown) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string amountsText(const Totals& totals) {
    std::string text;
    for (const auto& [currency, sum] : totals.amounts) {
        if (!text.empty()) text += "; ";
        text += (sum ? journal::formatAmount(*sum, currency) : "overflow") + " " +
                visibleText(currency);
    }
    return text;
}

}  // namespace format

namespace {

using format::kNone;
using format::number;
using Key = std::vector<std::string>;

struct Grouping {
    const char* id;
    const char* title;
    std::vector<std::string> columns, jsonKeys;
    std::function<Key(const Entry&)> key;
    bool named = false;  // the key is the job's main code, then its sub code
};

// `sum` plus `term`; none (for good) once the sum does not fit.
void addChecked(std::optional<std::int64_t>& sum, std::int64_t term) {
    std::int64_t result = 0;
    if (sum && !__builtin_add_overflow(*sum, term, &result))
        sum = result;
    else
        sum.reset();
}

// A count the entry holds, added when it is one: a negative count (only a damaged journal holds
// one) is none, so that the totals never go below zero.
void addCount(std::optional<std::int64_t>& sum, const std::optional<std::int64_t>& count) {
    if (count && *count >= 0) addChecked(sum, *count);
}

void count(Totals& totals, const Entry& e) {
    ++totals.jobs;  // at most the number of entries: no overflow
    addCount(totals.impressions, e.impressions);
    addCount(totals.sheets, e.sheets);
    addCount(totals.colourImpressions, e.colourImpressions);
    if (e.amount && *e.amount >= 0 && !e.currency.empty())
        addChecked(totals.amounts.try_emplace(e.currency, 0).first->second, *e.amount);
    else
        ++totals.amountUnknown;
    // The job's pages are unknown when the data does not tell them, or the entry is damaged.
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

std::vector<Grouping> groupings(bool utc) {
    return {
        {"main-code",
         "main code",
         {"main code"},
         {"mainCode"},
         [](const Entry& e) { return Key{e.mainCode}; },
         true},
        {"main-and-sub-code",
         "main and sub code",
         {"main code", "sub code"},
         {"mainCode", "subCode"},
         [](const Entry& e) {
             return Key{e.mainCode, e.subCode};
         },
         true},
        {"user", "user", {"user"}, {"user"}, [](const Entry& e) { return Key{e.user}; }},
        {"queue", "queue", {"queue"}, {"queue"}, [](const Entry& e) { return Key{e.queue}; }},
        {"day",
         "day",
         {"day"},
         {"day"},
         [utc](const Entry& e) { return Key{format::dayOf(e.time, utc)}; }},
        {"server", "server", {"server"}, {"server"}, [](const Entry& e) { return Key{e.server}; }},
        // The amounts' grand totals, one a currency; the jobs without an amount under none.
        {"currency",
         "currency",
         {"currency"},
         {"currency"},
         [](const Entry& e) { return Key{e.currency}; }},
    };
}

// The grouping of the jobs that did not print by what became of them.
Grouping outcomeGrouping() {
    return {"outcome", "", {"outcome", "why"}, {"outcome", "why"}, [](const Entry& e) {
                return Key{outcomeName(outcomeOf(e)), whyNotPrinted(e)};
            }};
}

// A group's totals, and the accounts of its codes once a file named them.
struct Group {
    Totals totals;
    std::vector<std::string> names, descriptions;
    std::vector<bool> found;  // a file named the key's code of that column
    bool named = false;       // every code of the key found, or none to find
};

// A section's groups, one a key, ordered by the keys' bytes (days sort as dates do).
using Table = std::map<Key, Group>;

// Names the codes of `group` (its key: the main code, then the sub code) by the accounts of
// `entry`'s queue. A code that no file named yet is asked again for the next job of the group,
// which may be of a queue whose file names it; a code once named keeps that name.
void name(Group& group, const Key& key, const Entry& entry, const AccountNames& names) {
    if (group.named) return;
    group.names.resize(key.size());
    group.descriptions.resize(key.size());
    group.found.resize(key.size());
    bool all = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (group.found[i] || key[i].empty()) continue;  // named, or no code to name
        const conf::Account* account = i == 0 ? names.main(entry.queue, entry.mainCode)
                                              : names.sub(entry.queue, entry.mainCode, key[i]);
        if (account == nullptr) {
            all = false;
            continue;
        }
        group.found[i] = true;
        group.names[i] = account->name;
        group.descriptions[i] = account->description;
    }
    group.named = all;
}

ReportSection sectionOf(const Table& groups, const Grouping& grouping, std::string title,
                        bool printed) {
    ReportSection section{grouping.id, std::move(title), grouping.columns, grouping.jsonKeys,
                          {},          printed,          grouping.named};
    for (const auto& [key, group] : groups) {
        ReportRow row{key, group.names, group.descriptions, group.totals};
        if (section.named) {
            row.names.resize(key.size());
            row.descriptions.resize(key.size());
        }
        section.rows.push_back(std::move(row));
    }
    return section;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool takes(const std::vector<std::string>& values, const std::string& value, bool anyCase) {
    if (values.empty()) return true;
    for (const std::string& v : values)
        if (anyCase ? equalsIgnoringCase(v, value) : v == value) return true;
    return false;
}

}  // namespace

bool EntryFilter::empty() const noexcept {
    return mainCodes.empty() && subCodes.empty() && users.empty() && queues.empty() &&
           servers.empty();
}

bool EntryFilter::matches(const Entry& e) const {
    return takes(mainCodes, e.mainCode, false) && takes(subCodes, e.subCode, false) &&
           takes(users, e.user, false) && takes(queues, e.queue, true) &&
           takes(servers, e.server, true);
}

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
    Groups(const ReportScope& scope, const AccountNames* names)
        : byKey(groupings(scope.utc)),
          printed(byKey.size()),
          notPrinted(scope.allVerdicts ? byKey.size() : 0),
          names(names) {}

    std::vector<Grouping> byKey;  // the totals' groupings
    Grouping byOutcome = outcomeGrouping();
    std::vector<Table> printed;     // the jobs that printed, one table a grouping of byKey
    Table notPrintedByOutcome;      // those that did not, by outcome and why
    std::vector<Table> notPrinted;  // and (allVerdicts) by each grouping of byKey; else none
    const AccountNames* names;      // none: no names
};

Summary::Summary(const ReportScope& scope, const AccountNames* names)
    : groups_(std::make_unique<Groups>(scope, names)) {}
Summary::~Summary() = default;
Summary::Summary(Summary&&) noexcept = default;
Summary& Summary::operator=(Summary&&) noexcept = default;

void Summary::add(const Entry& entry) {
    // A job is counted once, by what its last attempt did.
    if (!entry.latest) return;
    Groups& g = *groups_;
    const auto countIn = [&](Table& table, const Grouping& grouping) {
        Key key = grouping.key(entry);
        Group& group = table[key];
        count(group.totals, entry);
        if (grouping.named && g.names != nullptr) name(group, key, entry, *g.names);
    };
    if (outcomeOf(entry) == Outcome::Printed) {
        for (std::size_t i = 0; i < g.byKey.size(); ++i) countIn(g.printed[i], g.byKey[i]);
        return;
    }
    countIn(g.notPrintedByOutcome, g.byOutcome);
    for (std::size_t i = 0; i < g.notPrinted.size(); ++i) countIn(g.notPrinted[i], g.byKey[i]);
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

namespace {

// The filter as the table's heading says it: "main code ACME or LAB; user alice".
std::string filterText(const EntryFilter& filter) {
    std::string text;
    const auto add = [&text](const char* what, const std::vector<std::string>& values) {
        if (values.empty()) return;
        if (!text.empty()) text += "; ";
        text += what;
        for (std::size_t i = 0; i < values.size(); ++i)
            text += (i == 0 ? " " : " or ") + (values[i].empty() ? kNone : visibleText(values[i]));
    };
    add("main code", filter.mainCodes);
    add("sub code", filter.subCodes);
    add("user", filter.users);
    add("queue", filter.queues);
    add("server", filter.servers);
    return text;
}

nlohmann::ordered_json filterJson(const EntryFilter& filter) {
    using Json = nlohmann::ordered_json;
    Json json = Json::object();
    const auto add = [&json](const char* key, const std::vector<std::string>& values) {
        if (values.empty()) return;
        Json list = Json::array();
        for (const std::string& v : values) list.push_back(visibleText(v));
        json[key] = std::move(list);
    };
    add("mainCode", filter.mainCodes);
    add("subCode", filter.subCodes);
    add("user", filter.users);
    add("queue", filter.queues);
    add("server", filter.servers);
    return json;
}

// The JSON text of a name or description: null when none is known.
nlohmann::ordered_json optionalText(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(visibleText(text));
}

}  // namespace

// The heading of the table and the page, the same words: what the report counts.
std::string reportHeading(const ReportScope& scope, std::string_view counted) {
    std::string out = "Jobs ";
    out += scope.from.empty() ? "from the first" : "from " + scope.from;
    out += scope.to.empty() ? " to the last" : " to " + scope.to;
    out += std::string(" (") + (scope.utc ? "UTC" : "local time") + "), ";
    out += counted;
    if (!scope.filter.empty()) out += "; only " + filterText(scope.filter);
    return out;
}

nlohmann::ordered_json reportScopeJson(const ReportScope& scope) {
    using Json = nlohmann::ordered_json;
    Json report;
    report["from"] = scope.from.empty() ? Json() : Json(scope.from);
    report["to"] = scope.to.empty() ? Json() : Json(scope.to);
    report["timeZone"] = scope.utc ? "UTC" : "local";
    report["filters"] = filterJson(scope.filter);
    return report;
}

std::string formatReport(const std::vector<ReportSection>& sections, const ReportScope& scope,
                         ReportFormat format) {
    const std::vector<std::string> totalColumns = {"jobs",           "pages",       "pages unknown",
                                                   "copies x pages", "impressions", "sheets",
                                                   "colour",         "amount",      "no amount"};
    const auto totalValues = [](const Totals& t) {
        return std::vector<std::string>{number(t.jobs),
                                        number(t.pages),
                                        number(t.pagesUnknown),
                                        number(t.copiesPages),
                                        number(t.impressions),
                                        number(t.sheets),
                                        number(t.colourImpressions),
                                        format::amountsText(t),
                                        number(t.amountUnknown)};
    };

    if (format == ReportFormat::Html) return formatHtmlPage(sections, scope) + htmlPageEnd();

    if (format == ReportFormat::Json) {
        using Json = nlohmann::ordered_json;
        const auto sum = [](std::optional<std::int64_t> value) {
            return value ? Json(*value) : Json();
        };
        Json report = reportScopeJson(scope);
        Json printed = Json::object(), notPrinted = Json::object();
        for (const ReportSection& section : sections) {
            Json rows = Json::array();
            for (const ReportRow& row : section.rows) {
                Json item;
                for (std::size_t i = 0; i < row.key.size(); ++i) {
                    item[section.jsonKeys[i]] = visibleText(row.key[i]);
                    if (section.named) {
                        item[section.jsonKeys[i] + "Name"] = optionalText(row.names[i]);
                        item[section.jsonKeys[i] + "Description"] =
                            optionalText(row.descriptions[i]);
                    }
                }
                const Totals& t = row.totals;
                item["jobs"] = t.jobs;
                item["pages"] = sum(t.pages);
                item["pagesUnknown"] = t.pagesUnknown;
                item["copiesTimesPages"] = sum(t.copiesPages);
                item["impressions"] = sum(t.impressions);
                item["sheets"] = sum(t.sheets);
                item["colourImpressions"] = sum(t.colourImpressions);
                // An amount as a decimal text (exact, where a JSON number may be read as a
                // double) and as its integer minor units.
                Json amounts = Json::array();
                bool amountOverflow = false;
                for (const auto& [currency, minor] : t.amounts) {
                    Json amount;
                    amount["currency"] = visibleText(currency);
                    amount["amount"] = minor ? Json(journal::formatAmount(*minor, currency))
                                             : Json();
                    amount["minorUnits"] = sum(minor);
                    amounts.push_back(std::move(amount));
                    amountOverflow = amountOverflow || !minor;
                }
                item["amounts"] = std::move(amounts);
                item["amountUnknown"] = t.amountUnknown;
                // A null total is one that does not fit in 64 bits: say so, not just "none".
                Json overflow = Json::array();
                for (const auto& [field, value] : {std::pair{"pages", t.pages},
                                                   {"copiesTimesPages", t.copiesPages},
                                                   {"impressions", t.impressions},
                                                   {"sheets", t.sheets},
                                                   {"colourImpressions", t.colourImpressions}})
                    if (!value) overflow.push_back(field);
                if (amountOverflow) overflow.push_back("amounts");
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
        // The columns before this version's stay where they were, the new ones after them.
        std::string out =
            "section,key,sub_code,jobs,pages,pages_unknown,copies_x_pages,impressions,sheets,"
            "colour_impressions,amount,currency,amount_unknown,name,sub_code_name\r\n";
        for (const ReportSection& section : sections) {
            const std::string id = section.printed ? section.id : "not-printed-" + section.id;
            for (const ReportRow& row : section.rows) {
                const Totals& t = row.totals;
                std::string keys = id + "," + format::csvField(visibleText(row.key[0])) + ",";
                if (row.key.size() > 1) keys += format::csvField(visibleText(row.key[1]));
                // The names of the key's codes in a section of codes; empty elsewhere.
                std::string names = ",";
                if (section.named) names += format::csvField(visibleText(row.names[0]));
                names += ",";
                if (section.named && row.key.size() > 1)
                    names += format::csvField(visibleText(row.names[1]));
                out += keys;
                for (const std::optional<std::int64_t>& value :
                     {std::optional<std::int64_t>(t.jobs), t.pages,
                      std::optional<std::int64_t>(t.pagesUnknown), t.copiesPages, t.impressions,
                      t.sheets, t.colourImpressions})
                    out += "," + number(value);
                // One currency's amount on the row's line; each further currency on a line of
                // its own under the same key, its counts empty, so that summing any column
                // over the lines still counts every job once.
                auto amount = t.amounts.begin();
                const auto amountFields = [&amount]() {
                    return "," +
                           (amount->second ? journal::formatAmount(*amount->second, amount->first)
                                           : std::string("overflow")) +
                           "," + format::csvField(visibleText(amount->first));
                };
                if (amount == t.amounts.end()) {
                    out += ",,";
                } else {
                    out += amountFields();
                    ++amount;
                }
                out += "," + number(t.amountUnknown) + names + "\r\n";
                for (; amount != t.amounts.end(); ++amount)
                    out += keys + ",,,,,,," + amountFields() + "," + names + "\r\n";
            }
        }
        return out;
    }

    std::string out = reportHeading(scope, "printed and warned jobs") + "\n";
    for (const ReportSection& section : sections) {
        out += "\n" + section.title + "\n";
        // Every cell as shown, then each column as wide as its widest cell: keys and names to the
        // left, numbers to the right.
        // A section of codes shows their names where any file named one.
        bool named = false;
        for (const ReportRow& row : section.rows)
            for (const std::string& name : row.names) named = named || !name.empty();
        std::vector<std::vector<std::string>> cells;
        std::vector<std::string> header;
        for (std::size_t i = 0; i < section.columns.size(); ++i) {
            header.push_back(section.columns[i]);
            if (named) header.push_back(i == 0 ? "name" : section.columns[i] + " name");
        }
        const std::size_t keyColumns = header.size();
        header.insert(header.end(), totalColumns.begin(), totalColumns.end());
        cells.push_back(header);
        for (const ReportRow& row : section.rows) {
            std::vector<std::string> line;
            for (std::size_t i = 0; i < row.key.size(); ++i) {
                line.push_back(row.key[i].empty() ? kNone : visibleText(row.key[i]));
                if (named) line.push_back(visibleText(row.names[i]));
            }
            for (const std::string& value : totalValues(row.totals)) line.push_back(value);
            cells.push_back(std::move(line));
        }
        std::vector<std::size_t> widths(header.size(), 0);
        for (const auto& line : cells)
            for (std::size_t i = 0; i < line.size(); ++i)
                widths[i] = std::max(widths[i], format::width(line[i]));
        for (const auto& line : cells) {
            std::string text;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const std::string pad(widths[i] - format::width(line[i]), ' ');
                if (i > 0) text += "  ";
                text += i < keyColumns ? line[i] + pad : pad + line[i];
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
