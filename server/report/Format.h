// What the report's formats share: how a number, an amount, a time, a CSV field and an HTML
// text are written. Private to the report library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/VisibleText.h"
#include "report/Report.h"

namespace report::format {

// The number's decimal digits (no grouping: the table is read by people and scripts alike), or
// "overflow" for a sum that does not fit.
std::string number(std::optional<std::int64_t> value);

// The day of `time` (YYYY-MM-DD) in UTC or local time.
std::string dayOf(std::int64_t time, bool utc);
// The time of `time` as "YYYY-MM-DD HH:MM:SS" in UTC or local time.
std::string timeOf(std::int64_t time, bool utc);
// The same as RFC 3339 with the zone's offset: "2026-03-01T09:00:00+01:00".
std::string rfc3339Of(std::int64_t time, bool utc);

// The width of `text` on a terminal, one column a code point (visibleText leaves no controls).
std::size_t width(std::string_view text);

// A CSV field (RFC 4180), safe in a spreadsheet: see Report.cpp.
std::string csvField(std::string_view text);

// `shown` (a text as visibleText shows it) escaped for HTML text and attribute values.
std::string htmlEscape(std::string_view shown);
// A text from outside for HTML: visibleText first, then escaped.
inline std::string html(std::string_view text) { return htmlEscape(visibleText(text)); }

// The amounts of `totals` for the table and the page: "12.34 EUR", several joined by "; ";
// "overflow EUR" for a sum that does not fit; "" without any.
std::string amountsText(const Totals& totals);

// The text of the jobs that did not print in the table and the page: "(none)" for an empty key.
inline constexpr const char* kNone = "(none)";

}  // namespace report::format

namespace report {

// The heading of the table and the page: the range, its zone, what is `counted` ("printed and
// warned jobs") and the filters.
std::string reportHeading(const ReportScope& scope, std::string_view counted);
// The same for JSON: from, to, timeZone and filters.
nlohmann::ordered_json reportScopeJson(const ReportScope& scope);

}  // namespace report
