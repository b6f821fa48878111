// Which printers the print dialog shows the billing-code panel for. A queue is marked for it by
// its device (a device URI that begins with "billingcode:", the backend that checks each job's
// record before the device gets it: `lpadmin -p Q -v billingcode:REAL-URI`) or by an option of
// the queue (`lpadmin -p Q -o billingcode-panel-default=true`: the server-side default of an
// option billingcode-panel, which `lpoptions -p Q` shows as billingcode-panel=true; a client of a
// remote queue sets it on its
// own server's copy). BILLINGCODE_PANEL=all shows the panel for every printer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the print server says of a queue, as far as the mark goes.
struct QueueFacts {
    std::string deviceUri;                   // empty when the server does not tell it
    std::optional<std::string> panelOption;  // the queue's billingcode-panel option, when set
};

// Whether a queue with `facts` is marked for the panel: its device URI's scheme is
// "billingcode", or its billingcode-panel option is true (also "yes", "on", "1", in any case).
[[nodiscard]] bool queueIsMarked(const QueueFacts& facts);

// What the print server (the one libcups is set up for: CUPS_SERVER or the client's
// configuration) says of the queue `name`; none when it has no such queue or cannot be reached
// within a few seconds. It blocks: call it away from the main loop.
[[nodiscard]] std::optional<QueueFacts> readQueueFacts(const std::string& name);

// Whether BILLINGCODE_PANEL asks for the panel with every printer ("all", in any case).
[[nodiscard]] bool panelForEveryPrinter();
