// The dialog's result as one JSON object (the panel, its controls, the summary, the record, the
// job options and the record's check), as pde-host --json and pde-print --json print it.
#pragma once

#include <string>
#include <vector>

#include "host/PrintDialog.h"

// The result, with `messages` (what the steps had to say), as JSON text indented by `indent`
// spaces (-1: one line).
[[nodiscard]] std::string resultJSON(PrintDialog& dialog, const std::vector<std::string>& messages,
                                     int indent = 2);
// The controls alone, as the result's "panel"."controls" array, on one line.
[[nodiscard]] std::string controlsJSON(const PrintDialog& dialog);
