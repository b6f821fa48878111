// The dialog's result as one JSON object (the panel, its controls, the summary, the record, the
// job options and the record's check), as pde-host --json and pde-print --json print it.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
