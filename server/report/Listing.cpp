// The listing of the journal's entries, one row per attempt, written as the entries stream.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Format.h"
#include "base/VisibleText.h"
#include "journal/Money.h"
#include "report/AccountNames.h"
#include "report/Report.h"

namespace report {

namespace {

using Json = nlohmann::ordered_json;

// A column of the listing: its heading in the table and the page, its CSV name, and whether
// its values are numbers (set to the right).
struct Column {
    const char* heading;
    const char* csv;
    bool numeric;
};

// The columns of the table and the page, in order; CSV has these (the amount split into amount
// and currency) and the job's options after them.
constexpr Column kColumns[] = {
    {"time", "time", false},
    {"server", "server", false},
    {"queue", "queue", false},
    {"job", "job_id", true},
    {"attempt", "attempt", true},
    {"latest", "latest", false},
    {"user", "user", false},
    {"title", "title", false},
    {"main code", "main_code", false},
    {"name", "main_code_name", false},
    {"sub code", "sub_code", false},
    {"sub code name", "sub_code_name", false},
    {"copies", "copies", true},
    {"pages", "pages", true},
    {"impressions", "impressions", true},
    {"sheets", "sheets", true},
    {"colour", "colour_impressions", true},
    {"amount", "amount", true},
    {"outcome", "outcome", false},
    {"why", "why", false},
};
// The place of "amount" in kColumns, counted from 0; the CSV heading adds "currency" after it. A
// column put in or taken out before it must change this number too.
constexpr std::size_t kAmountColumn = 17;

// An unknown number is an empty cell, so that it differs from a known 0.
std::string optionalNumber(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "";
}

// What a row shows of an entry, each text as visibleText shows it.
struct Shown {
    // Kept here as the account gives them: each format passes them through visibleText when it
    // writes them. Empty when there is no name.
    std::string mainName, subName;
};

// A null `names` leaves both names empty. The sub code is looked up together with its main code,
// not alone.
Shown namesOf(const Entry& e, const AccountNames* names) {
    Shown shown;
    if (names == nullptr) return shown;
    if (!e.mainCode.empty())
        if (const conf::Account* account = names->main(e.queue, e.mainCode))
            shown.mainName = account->name;
    if (!e.subCode.empty())
        if (const conf::Account* account = names->sub(e.queue, e.mainCode, e.subCode))
            shown.subName = account->name;
    return shown;
}

// The cells of the table and the page: every text as visibleText shows it.
std::vector<std::string> cellsOf(const Entry& e, const Shown& names, bool utc, bool forTable) {
    std::string amount;
    if (e.amount)
        amount = journal::formatAmount(*e.amount, e.currency) + " " + visibleText(e.currency);
    // Only the table writes "(none)" for an empty code; the page leaves the cell blank.
    const auto code = [forTable](const std::string& text) {
        return forTable && text.empty() ? std::string(format::kNone) : visibleText(text);
    };
    // One cell for each entry of kColumns, in the same order: the table and the page take a cell's
    // alignment from the column at the same index.
    return {format::timeOf(e.time, utc),
            visibleText(e.server),
            visibleText(e.queue),
            std::to_string(e.jobId),
            std::to_string(e.attempt),
            e.latest ? "yes" : "no",
            visibleText(e.user),
            visibleText(e.title),
            code(e.mainCode),
            visibleText(names.mainName),
            code(e.subCode),
            visibleText(names.subName),
            std::to_string(e.copies),
            optionalNumber(e.pages),
            optionalNumber(e.impressions),
            optionalNumber(e.sheets),
            optionalNumber(e.colourImpressions),
            amount,
            outcomeName(outcomeOf(e)),
            whyNotPrinted(e)};
}

}  // namespace

// What a listing carries from one entry to the next. The first add, or finish when there was none,
// writes the opening through begin; add then writes a row, and finish closes what begin left open.
// Everything goes out through put. Only the table holds rows back, because its columns need widths
// before the first line can be written.
struct JobListing::State {
    ReportScope scope;
    ReportFormat format;
    // Not owned: it must outlive the listing. Null when no names are to be shown.
    const AccountNames* names;
    Writer write;
    // Turns false at the first write that fails and stays so: put then writes nothing more.
    bool ok = true;
    bool begun = false;
    // The rows added so far, held ones included. It decides JSON's commas and the "(no jobs)"
    // text.
    std::size_t rows = 0;
    // The table's rows held back until kTableRowsHeld of them set the columns' widths.
    std::vector<std::vector<std::string>> held;
    // Empty as long as rows are being held; once release has set the widths, they stay fixed.
    std::vector<std::size_t> widths;

    void put(std::string_view text) {
        if (ok && !text.empty()) ok = write(text);
    }

    std::string tableLine(const std::vector<std::string>& cells) const {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t shown = format::width(cells[i]);
            // A row that comes after the widths are set may have a wider cell. Without the
            // comparison the unsigned subtraction would wrap round to a huge padding; with it, the
            // cell just pushes its own line out. For a width of 7, "42" in a numeric column gets 5
            // spaces before it, in a text column 5 after it.
            const std::string pad(widths[i] > shown ? widths[i] - shown : 0, ' ');
            if (i > 0) text += "  ";
            text += kColumns[i].numeric ? pad + cells[i] : cells[i] + pad;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    }

    // The held rows written with the widths they set.
    void release() {
        // finish calls this even when add has already released the rows, so a second call must not
        // write the header again.
        if (!widths.empty()) return;
        std::vector<std::string> header;
        for (const Column& column : kColumns) header.push_back(column.heading);
        widths.assign(header.size(), 0);
        for (const auto& cells : held)
            for (std::size_t i = 0; i < cells.size(); ++i)
                widths[i] = std::max(widths[i], format::width(cells[i]));
        // The headings count too, so a table without rows still gets its header line.
        for (std::size_t i = 0; i < header.size(); ++i)
            widths[i] = std::max(widths[i], format::width(header[i]));
        put(tableLine(header));
        for (const auto& cells : held) put(tableLine(cells));
        held.clear();
        held.shrink_to_fit();
    }

    void begin() {
        // Both add and finish call this; the opening must be written once.
        if (begun) return;
        begun = true;
        switch (format) {
        case ReportFormat::Table:
            put(reportHeading(scope, "every attempt of each job") + "\n\n");
            break;
        case ReportFormat::Csv: {
            std::string header;
            for (const Column& column : kColumns) {
                header += header.empty() ? "" : ",";
                header += column.csv;
                if (&column == &kColumns[kAmountColumn]) header += ",currency";
            }
            // The order of these last four must match the end of the line add writes.
            put(header + ",sides,number_up,color_mode,media\r\n");
            break;
        }
        case ReportFormat::Json: {
            // The scope's fields, then the array the rows go into, one a line.
            std::string head = reportScopeJson(scope).dump(2);
            // Cutting the closing line leaves the object open, so that "jobs" can follow as its
            // last field; finish writes the closing brace.
            head.resize(head.size() - 2);  // "\n}"
            put(head + ",\n  \"jobs\": [");
            break;
        }
        case ReportFormat::Html: {
            // Only a section, not a page: it belongs after formatHtmlPage, which leaves the main
            // element open, and before htmlPageEnd, which closes it.
            std::string head =
                "<section id=\"jobs\">\n<h2>Every attempt of each job</h2>\n"
                "<table id=\"jobs-table\" class=\"jobs\">\n<thead><tr>";
            for (const Column& column : kColumns)
                head += std::string(column.numeric ? "<th class=\"n\">" : "<th>") + column.heading +
                        "</th>";
            put(head + "</tr></thead>\n<tbody>\n");
            break;
        }
        }
    }
};

JobListing::JobListing(const ReportScope& scope, ReportFormat format, const AccountNames* names,
                       Writer write)
    : state_(std::make_unique<State>()) {
    state_->scope = scope;
    state_->format = format;
    state_->names = names;
    state_->write = std::move(write);
}

// Defined here, where State is complete, as the unique_ptr needs. It does not call finish: without
// that call the held rows and the closing text are never written.
JobListing::~JobListing() = default;

// False once a write has failed. For the table, true may only mean that the row is held, not that
// it is written.
bool JobListing::add(const Entry& e) {
    State& s = *state_;
    s.begin();
    if (!s.ok) return false;
    const Shown names = namesOf(e, s.names);
    ++s.rows;
    switch (s.format) {
    case ReportFormat::Table: {
        std::vector<std::string> cells = cellsOf(e, names, s.scope.utc, true);
        if (s.widths.empty()) {
            s.held.push_back(std::move(cells));
            // From here on, rows are written as they come, so a long journal does not pile up in
            // memory.
            if (s.held.size() >= kTableRowsHeld) s.release();
        } else {
            s.put(s.tableLine(cells));
        }
        break;
    }
    case ReportFormat::Csv: {
        std::string line = format::timeOf(e.time, s.scope.utc);
        // The fields follow the order of the heading in begin. Texts go through visibleText and
        // then csvField.
        for (const std::string& text : {e.server, e.queue})
            line += "," + format::csvField(visibleText(text));
        line += "," + std::to_string(e.jobId) + "," + std::to_string(e.attempt);
        line += e.latest ? ",yes" : ",no";
        for (const std::string& text :
             {e.user, e.title, e.mainCode, names.mainName, e.subCode, names.subName})
            line += "," + format::csvField(visibleText(text));
        line += "," + std::to_string(e.copies);
        for (const std::optional<std::int64_t>& value :
             {e.pages, e.impressions, e.sheets, e.colourImpressions})
            line += "," + optionalNumber(value);
        // The amount stands without its currency, which has the next column; both are written even
        // when empty, so that later fields keep their places.
        line += "," + (e.amount ? journal::formatAmount(*e.amount, e.currency) : std::string());
        line += "," + format::csvField(visibleText(e.currency));
        line += std::string(",") + outcomeName(outcomeOf(e)) + "," + whyNotPrinted(e);
        line += "," + format::csvField(visibleText(e.sides)) + "," + std::to_string(e.numberUp);
        line += "," + format::csvField(visibleText(e.colorMode)) + "," +
                format::csvField(visibleText(e.media));
        s.put(line + "\r\n");
        break;
    }
    case ReportFormat::Json: {
        const auto text = [](const std::string& t) { return Json(visibleText(t)); };
        // An empty text becomes null here, while `text` above keeps it as "": an entry without a
        // main code has "mainCode" "" and "mainCodeName" null.
        const auto optionalText = [](const std::string& t) {
            return t.empty() ? Json() : Json(visibleText(t));
        };
        const auto optional = [](const std::optional<std::int64_t>& v) {
            return v ? Json(*v) : Json();
        };
        // An ordered_json keeps the fields in the order they are set, so the lines below also set
        // the order of the output.
        Json row;
        row["time"] = format::rfc3339Of(e.time, s.scope.utc);
        row["server"] = text(e.server);
        row["queue"] = text(e.queue);
        row["jobId"] = e.jobId;
        row["attempt"] = e.attempt;
        row["latest"] = e.latest;
        row["user"] = text(e.user);
        row["title"] = text(e.title);
        row["mainCode"] = text(e.mainCode);
        row["mainCodeName"] = optionalText(names.mainName);
        row["subCode"] = text(e.subCode);
        row["subCodeName"] = optionalText(names.subName);
        row["copies"] = e.copies;
        row["pages"] = optional(e.pages);
        row["impressions"] = optional(e.impressions);
        row["sheets"] = optional(e.sheets);
        row["colourImpressions"] = optional(e.colourImpressions);
        // The amount is a formatted string, so no reader has to take it as a floating-point
        // number; the next field gives the same amount as a whole number.
        row["amount"] = e.amount ? Json(journal::formatAmount(*e.amount, e.currency)) : Json();
        row["amountMinorUnits"] = optional(e.amount);
        row["currency"] = optionalText(e.currency);
        row["outcome"] = outcomeName(outcomeOf(e));
        row["why"] = optionalText(whyNotPrinted(e));
        row["sides"] = optionalText(e.sides);
        row["numberUp"] = e.numberUp;
        row["colorMode"] = optionalText(e.colorMode);
        row["media"] = optionalText(e.media);
        // The comma goes before each row but the first, since add cannot know which row is the
        // last. `rows` already counts this one, so it is 1 for the first.
        s.put((s.rows > 1 ? ",\n    " : "\n    ") + row.dump());
        break;
    }
    case ReportFormat::Html: {
        std::string line = "<tr>";
        const std::vector<std::string> cells = cellsOf(e, names, s.scope.utc, false);
        for (std::size_t i = 0; i < cells.size(); ++i)
            line += std::string(kColumns[i].numeric ? "<td class=\"n\">" : "<td>") +
                    format::htmlEscape(cells[i]) + "</td>";
        s.put(line + "</tr>\n");
        break;
    }
    }
    return s.ok;
}

// Called once, after the last add. The call to begin gives a listing without entries its heading
// as well.
bool JobListing::finish() {
    State& s = *state_;
    s.begin();
    switch (s.format) {
    case ReportFormat::Table:
        // Fewer than kTableRowsHeld rows are still held at this point and would be lost without
        // this.
        s.release();
        if (s.rows == 0) s.put("(no jobs)\n");
        break;
    case ReportFormat::Csv:
        break;
    case ReportFormat::Json:
        // Closes the array and the object begin left open; without rows the array reads "[]".
        s.put(s.rows > 0 ? "\n  ]\n}\n" : "]\n}\n");
        break;
    case ReportFormat::Html:
        s.put(s.rows > 0 ? "</tbody>\n</table>\n</section>\n"
                         : "</tbody>\n</table>\n<p>(no jobs)</p>\n</section>\n");
        break;
    }
    return s.ok;
}

}  // namespace report
