// The dialog's result for its readers: as one JSON object (the panel, its controls, the summary,
// the record, the job options and the record's check), as pde-host --json and pde-print --json
// print it, and the one rule for text meant for people (visibleText).
//
// JSON. Texts (names, paths, messages) that are not valid UTF-8 have each ill-formed byte
// replaced by U+FFFD, so no file name or message can stop the output. Values that are bytes
// rather than text (the decoded spool time, a decoded code) are given as they are when they are
// valid UTF-8, and otherwise under the same member name with "Hex" appended, as upper-case
// hexadecimal digits ("decoded" becomes "decodedHex", "spoolTime" becomes "spoolTimeHex").
#pragma once

#include "base/VisibleText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/PrintDialog.h"

// A job sent to a print queue: its number on its queue.
struct PrintedJob {
    std::string queue;
    int id = 0;
};

// The result, with `messages` (what the steps had to say) and the job sent (if any, as "job"), as
// JSON text indented by `indent` spaces (-1: one line).
[[nodiscard]] std::string resultJSON(PrintDialog& dialog, const std::vector<std::string>& messages,
                                     const std::optional<PrintedJob>& printed = std::nullopt,
                                     int indent = 2);
// The controls alone, as the result's "panel"."controls" array, on one line.
[[nodiscard]] std::string controlsJSON(const PrintDialog& dialog);
// The record's check alone, as --verify --json prints it: "ok", "faults", "presentKeys" and the
// spool time ("spoolTime" or "spoolTimeHex") where it decodes.
[[nodiscard]] std::string verificationJSON(const printcheck::RecordReport& report, int indent = 2);
// Any JSON value as text, ill-formed UTF-8 in its strings replaced by U+FFFD (never throws).
[[nodiscard]] std::string jsonText(const nlohmann::ordered_json& value, int indent = -1);

// The rule for text meant for people is base/VisibleText.h's visibleText: every line a front end
// writes for people from a settings file, a bundle or a path goes through it.
