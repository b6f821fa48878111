// The report as one HTML page: its style and its charts (SVG the report draws itself) inline,
// no script, nothing fetched; black on white, so that it prints as it shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Format.h"
#include "base/VisibleText.h"
#include "journal/Money.h"
#include "report/Report.h"

namespace report {

namespace {

using format::html;
using format::htmlEscape;
using format::kNone;
using format::number;

constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; color: #000; background: #fff; margin: 1.5em auto;
       max-width: 72em; padding: 0 1em; }
h1 { font-size: 1.5em; margin: 0 0 .2em; }
h2 { font-size: 1.15em; margin: 1.6em 0 .4em; border-bottom: 1px solid #000; }
p.scope { margin: 0 0 1em; }
nav a { color: #000; margin-right: 1em; }
table { border-collapse: collapse; margin: .4em 0 1em; font-size: .9em; }
th, td { border: 1px solid #888; padding: .15em .5em; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #000; }
.n { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
.none { font-style: italic; }
figure { margin: .5em 0 1.2em; }
figcaption { font-weight: bold; margin-bottom: .3em; }
svg.chart { display: block; width: 100%; max-width: 56em; height: auto; }
svg.chart text { font: 11px sans-serif; fill: #000; }
svg.chart .bar { fill: #777; stroke: #000; stroke-width: .6; }
svg.chart .axis { stroke: #000; stroke-width: 1; }
svg.chart .grid { stroke: #bbb; stroke-width: .5; }
table.jobs { font-size: .8em; }
table.jobs th, table.jobs td { padding: .1em .3em; }
@media print {
  body { margin: 0; max-width: none; font-size: 9.5pt; }
  table.jobs { font-size: 6.5pt; }
  nav { display: none; }
  h2 { break-after: avoid; }
  tr, figure { break-inside: avoid; }
  thead { display: table-header-group; }
  svg.chart { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
}
@page { margin: 14mm; }
)";

// The most bars a chart of accounts shows: the largest, the others summed in one bar.
constexpr std::size_t kMostBars = 20;
// The longest label of a bar, in code points; a longer one is cut with "…".
constexpr std::size_t kLabelPoints = 40;

std::string cut(const std::string& shown, std::size_t points) {
    if (format::width(shown) <= points) return shown;
    std::string text;
    std::size_t taken = 0;
    for (char c : shown) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++taken > points - 1) break;
        text += c;
    }
    return text + "\u2026";
}

const ReportSection* sectionById(const std::vector<ReportSection>& sections, std::string_view id,
                                 bool printed) {
    for (const ReportSection& section : sections)
        if (section.id == id && section.printed == printed) return &section;
    return nullptr;
}

// A bar: its label (already shown: visibleText), its value, and the value as the bar says it.
struct Bar {
    std::string label;
    std::int64_t value;
    std::string text;
    // The rest of the accounts together: its value is written, not drawn, so that the sum of
    // many small accounts does not shrink the bars of the largest to nothing.
    bool rest = false;
};

// A chart of horizontal bars, one under the other, the longest as wide as the chart allows.
std::string horizontalBars(const std::vector<Bar>& bars, const std::string& caption) {
    constexpr int kWidth = 820, kLabel = 300, kRow = 20, kValueRoom = 110;
    const int height = static_cast<int>(bars.size()) * kRow + 10;
    std::int64_t most = 1;
    for (const Bar& bar : bars)
        if (!bar.rest) most = std::max(most, bar.value);
    std::string svg = "<figure>\n<figcaption>" + htmlEscape(caption) +
                      "</figcaption>\n<svg class=\"chart\" viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(height) +
                      "\" role=\"img\" aria-label=\"" + htmlEscape(caption) + "\">\n";
    svg += "<line class=\"axis\" x1=\"" + std::to_string(kLabel) + "\" y1=\"0\" x2=\"" +
           std::to_string(kLabel) + "\" y2=\"" + std::to_string(height - 5) + "\"/>\n";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const int y = static_cast<int>(i) * kRow + 5;
        svg += "<text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" + std::to_string(y + 14) +
               "\" text-anchor=\"end\">" + htmlEscape(cut(bars[i].label, kLabelPoints)) + "</text>";
        if (bars[i].rest) {
            svg += "<text x=\"" + std::to_string(kLabel + 5) + "\" y=\"" + std::to_string(y + 14) +
                   "\">" + htmlEscape(bars[i].text + " together (not drawn)") + "</text>\n";
            continue;
        }
        // The bar's length: a double only for the drawing, never for a sum.
        const double share = static_cast<double>(bars[i].value) / static_cast<double>(most);
        const int length = static_cast<int>(share * (kWidth - kLabel - kValueRoom));
        svg += "<rect class=\"bar\" x=\"" + std::to_string(kLabel) + "\" y=\"" +
               std::to_string(y + 3) + "\" width=\"" + std::to_string(std::max(length, 1)) +
               "\" height=\"14\"/>";
        svg += "<text x=\"" + std::to_string(kLabel + length + 5) + "\" y=\"" +
               std::to_string(y + 14) + "\">" + htmlEscape(bars[i].text) + "</text>\n";
    }
    return svg + "</svg>\n</figure>\n";
}

// The days since 1970-01-01 of a date of the proleptic Gregorian calendar: pure calendar
// counting (no time zone: the day keys are dates already).
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The date (YYYY-MM-DD) of the day `days` after 1970-01-01: daysFromCivil's inverse.
std::string dateOf(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

std::optional<std::int64_t> dayNumber(const std::string& date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (date[i] < '0' || date[i] > '9') return std::nullopt;
    return daysFromCivil(std::stoi(date.substr(0, 4)),
                         static_cast<unsigned>(std::stoi(date.substr(5, 2))),
                         static_cast<unsigned>(std::stoi(date.substr(8, 2))));
}

// Vertical bars along a time axis: `bars` in order, the label of every `step`-th under it.
std::string verticalBars(const std::vector<Bar>& bars, const std::string& caption) {
    constexpr int kWidth = 820, kHeight = 240, kLeft = 70, kBottom = 40, kTop = 12;
    std::int64_t most = 1;
    for (const Bar& bar : bars) most = std::max(most, bar.value);
    const double slot = static_cast<double>(kWidth - kLeft - 10) /
                        static_cast<double>(std::max<std::size_t>(bars.size(), 1));
    const std::size_t step = std::max<std::size_t>(1, (bars.size() + 9) / 10);
    const int base = kHeight - kBottom;
    std::string svg = "<figure>\n<figcaption>" + htmlEscape(caption) +
                      "</figcaption>\n<svg class=\"chart\" viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(kHeight) +
                      "\" role=\"img\" aria-label=\"" + htmlEscape(caption) + "\">\n";
    svg += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
           std::to_string(kTop) + "\" x2=\"" + std::to_string(kWidth - 10) + "\" y2=\"" +
           std::to_string(kTop) + "\"/>";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 4) +
           "\" text-anchor=\"end\">" + std::to_string(most) + "</text>";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(base + 4) +
           "\" text-anchor=\"end\">0</text>\n";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double x = kLeft + slot * static_cast<double>(i);
        const int height = static_cast<int>(static_cast<double>(bars[i].value) /
                                            static_cast<double>(most) * (base - kTop));
        if (bars[i].value > 0) {
            svg += "<rect class=\"bar\" x=\"" + std::to_string(x + slot * 0.1) + "\" y=\"" +
                   std::to_string(base - height) + "\" width=\"" +
                   std::to_string(std::max(slot * 0.8, 0.5)) + "\" height=\"" +
                   std::to_string(std::max(height, 1)) + "\"><title>" +
                   htmlEscape(bars[i].label + ": " + bars[i].text) + "</title></rect>\n";
        }
        if (i % step == 0)
            svg += "<text x=\"" + std::to_string(x + slot / 2) + "\" y=\"" +
                   std::to_string(base + 16) + "\" text-anchor=\"middle\">" +
                   htmlEscape(bars[i].label) + "</text>\n";
    }
    svg += "<line class=\"axis\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
           std::to_string(base) + "\" x2=\"" + std::to_string(kWidth - 10) + "\" y2=\"" +
           std::to_string(base) + "\"/>\n";
    return svg + "</svg>\n</figure>\n";
}

// The label of a main code's bar: the code and its name.
std::string accountLabel(const ReportRow& row) {
    std::string label = row.key[0].empty() ? kNone : visibleText(row.key[0]);
    if (!row.names.empty() && !row.names[0].empty()) label += " " + visibleText(row.names[0]);
    return label;
}

// The largest of `rows` by `value` (none: not charted), kMostBars - 1 of them and the rest in
// one bar when there are more.
std::vector<Bar> largest(const std::vector<ReportRow>& rows,
                         const std::function<std::optional<std::int64_t>(const Totals&)>& value,
                         const std::function<std::string(std::int64_t)>& text) {
    std::vector<Bar> bars;
    for (const ReportRow& row : rows)
        if (std::optional<std::int64_t> v = value(row.totals); v && *v > 0)
            bars.push_back({accountLabel(row), *v, text(*v)});
    std::stable_sort(bars.begin(), bars.end(),
                     [](const Bar& a, const Bar& b) { return a.value > b.value; });
    if (bars.size() > kMostBars) {
        // The rest in one bar, unless their sum does not fit (then they are left out).
        std::int64_t rest = 0;
        bool fits = true;
        const std::size_t others = bars.size() - (kMostBars - 1);
        for (std::size_t i = kMostBars - 1; i < bars.size() && fits; ++i)
            fits = !__builtin_add_overflow(rest, bars[i].value, &rest);
        bars.resize(kMostBars - 1);
        if (fits) bars.push_back({std::to_string(others) + " others", rest, text(rest), true});
    }
    return bars;
}

std::string charts(const std::vector<ReportSection>& sections) {
    std::string out = "<section id=\"charts\">\n<h2>Charts</h2>\n";
    const auto pagesText = [](std::int64_t v) { return std::to_string(v); };
    if (const ReportSection* codes = sectionById(sections, "main-code", true);
        codes && !codes->rows.empty()) {
        out += horizontalBars(
            largest(
                codes->rows, [](const Totals& t) { return t.copiesPages; }, pagesText),
            "Pages printed (copies \u00d7 pages) by main code");
        // One chart a currency: amounts of two currencies are never drawn on one scale.
        std::vector<std::string> currencies;
        for (const ReportRow& row : codes->rows)
            for (const auto& [currency, sum] : row.totals.amounts)
                if (std::find(currencies.begin(), currencies.end(), currency) == currencies.end())
                    currencies.push_back(currency);
        std::sort(currencies.begin(), currencies.end());
        for (const std::string& currency : currencies)
            out += horizontalBars(
                largest(
                    codes->rows,
                    [&currency](const Totals& t) -> std::optional<std::int64_t> {
                        auto at = t.amounts.find(currency);
                        return at == t.amounts.end() ? std::optional<std::int64_t>() : at->second;
                    },
                    [&currency](std::int64_t v) {
                        return journal::formatAmount(v, currency) + " " + visibleText(currency);
                    }),
                "Amount (" + visibleText(currency) + ") by main code");
    }
    if (const ReportSection* days = sectionById(sections, "day", true);
        days && !days->rows.empty()) {
        // Every day from the first to the last, so that a day without jobs shows as a gap; by
        // month where that would be more than a bar for each of about 400 days.
        std::vector<std::pair<std::int64_t, const ReportRow*>> dated;
        for (const ReportRow& row : days->rows)
            if (auto n = dayNumber(row.key[0])) dated.emplace_back(*n, &row);
        if (!dated.empty()) {
            std::vector<Bar> bars;
            const std::int64_t span = dated.back().first - dated.front().first + 1;
            if (span <= 400) {
                std::size_t at = 0;
                std::string label;
                for (std::int64_t day = dated.front().first; day <= dated.back().first; ++day) {
                    std::int64_t value = 0;
                    if (at < dated.size() && dated[at].first == day) {
                        label = dated[at].second->key[0];
                        value = dated[at].second->totals.copiesPages.value_or(0);
                        ++at;
                    } else {
                        label = "";
                    }
                    bars.push_back({label, value, std::to_string(value)});
                }
                // A gap's label: the day itself, for the axis's ticks.
                std::int64_t day = dated.front().first;
                for (Bar& bar : bars) {
                    if (bar.label.empty()) bar.label = dateOf(day);
                    ++day;
                }
                out += verticalBars(bars, "Pages printed (copies \u00d7 pages) by day");
            } else {
                for (const auto& [n, row] : dated) {
                    const std::string month = row->key[0].substr(0, 7);
                    const std::int64_t value = row->totals.copiesPages.value_or(0);
                    if (bars.empty() || bars.back().label != month) bars.push_back({month, 0, ""});
                    std::int64_t sum = 0;
                    bars.back().value = __builtin_add_overflow(bars.back().value, value, &sum)
                                            ? bars.back().value
                                            : sum;
                    bars.back().text = std::to_string(bars.back().value);
                }
                out += verticalBars(bars, "Pages printed (copies \u00d7 pages) by month");
            }
        }
    }
    return out + "</section>\n";
}

// A section as a table: the key's columns (with the accounts' names, and the description of
// the last code, in a section of codes), then the totals.
std::string table(const ReportSection& section) {
    const std::string id = section.printed ? section.id : "not-printed-" + section.id;
    std::string out = "<section id=\"" + id + "\">\n<h2>" + htmlEscape(section.title) + "</h2>\n";
    if (section.rows.empty()) return out + "<p class=\"none\">(no jobs)</p>\n</section>\n";
    // A section of codes has the columns of their names and descriptions where a file gave any.
    bool named = false, described = false;
    for (const ReportRow& row : section.rows) {
        for (const std::string& name : row.names) named = named || !name.empty();
        described = described || (!row.descriptions.empty() && !row.descriptions.back().empty());
    }
    out += "<table id=\"" + id + "-table\">\n<thead><tr>";
    for (std::size_t i = 0; i < section.columns.size(); ++i) {
        out += "<th>" + htmlEscape(section.columns[i]) + "</th>";
        if (named)
            out += "<th>" + std::string(i == 0 ? "name" : section.columns[i] + " name") + "</th>";
    }
    if (described) out += "<th>description</th>";
    for (const char* heading : {"jobs", "pages", "pages unknown", "copies \u00d7 pages",
                                "impressions", "sheets", "colour", "amount", "no amount"})
        out += std::string("<th class=\"n\">") + heading + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const ReportRow& row : section.rows) {
        out += "<tr>";
        for (std::size_t i = 0; i < row.key.size(); ++i) {
            out += row.key[i].empty() ? std::string("<td class=\"none\">") + kNone + "</td>"
                                      : "<td>" + html(row.key[i]) + "</td>";
            if (named) out += "<td>" + html(row.names[i]) + "</td>";
        }
        if (described) out += "<td>" + html(row.descriptions.back()) + "</td>";
        const Totals& t = row.totals;
        for (const std::string& value :
             {number(t.jobs), number(t.pages), number(t.pagesUnknown), number(t.copiesPages),
              number(t.impressions), number(t.sheets), number(t.colourImpressions)})
            out += "<td class=\"n\">" + value + "</td>";
        // Each currency's amount on a line of its own.
        std::string amounts;
        for (const auto& [currency, sum] : t.amounts)
            amounts += (amounts.empty() ? "" : "<br>") +
                       htmlEscape((sum ? journal::formatAmount(*sum, currency) : "overflow") + " " +
                                  visibleText(currency));
        out += "<td class=\"n\">" + amounts + "</td><td class=\"n\">" + number(t.amountUnknown) +
               "</td>";
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

std::string formatHtmlPage(const std::vector<ReportSection>& sections, const ReportScope& scope) {
    const std::string heading = reportHeading(scope, "printed and warned jobs");
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Billing codes: " +
        htmlEscape(heading) + "</title>\n<style>" + kStyle +
        "</style>\n</head>\n<body>\n<header>\n<h1>Printing by billing code</h1>\n"
        "<p class=\"scope\">" +
        htmlEscape(heading) + "</p>\n<nav>";
    for (const ReportSection& section : sections)
        out += "<a href=\"#" + std::string(section.printed ? "" : "not-printed-") + section.id +
               "\">" + htmlEscape(section.title) + "</a> ";
    out += "</nav>\n</header>\n<main>\n";
    // The grand totals first, then the charts, then every section.
    if (const ReportSection* currencies = sectionById(sections, "currency", true))
        out += table(*currencies);
    out += charts(sections);
    for (const ReportSection& section : sections)
        if (!(section.printed && section.id == "currency")) out += table(section);
    return out;
}

std::string htmlPageEnd() { return "</main>\n</body>\n</html>\n"; }

}  // namespace report
