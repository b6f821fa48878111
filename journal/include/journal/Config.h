// Where the journal is, as the print server's configuration says: the `Journal` and `Spool`
// lines of $CUPS_SERVERROOT/billingcode.conf outside any <Queue> section.
#pragma once

#include <string>

#include "base/Result.h"
#include "journal/Journal.h"

namespace journal {

struct JournalSettings {
    std::string location = kDefaultLocation;  // the first `Journal` line's value
    std::string spool = kDefaultSpool;        // the first `Spool` line's value
};

// $CUPS_SERVERROOT/billingcode.conf, /etc/cups/billingcode.conf when CUPS_SERVERROOT is unset.
[[nodiscard]] std::string configurationPath();

// The journal's settings from the configuration file at `path` (cupsd-like lines: `# comment`,
// `Name value`, names in any case, `<Queue NAME>` ... `</Queue>` sections, whose lines are the
// queue's and not read here). A file that does not exist gives the defaults; one that cannot be
// read, or whose sections do not close, a failure that names it.
[[nodiscard]] Result<JournalSettings> readJournalSettings(const std::string& path);

}  // namespace journal
