// billingcode.conf: where the journal is, the server's name in it, and each wrapped queue's
// policy. One file in CUPS's server root ($CUPS_SERVERROOT/billingcode.conf), owned by the
// administrator, in lines like cupsd.conf's:
//
//     # a comment (a line whose first non-blank character is #)
//     Journal /var/lib/billingcode/journal.sqlite     (or postgresql://..., or libpq keywords)
//     Spool /var/lib/billingcode/spool.sqlite        (a PostgreSQL journal's local spool; empty:
//                                                      none; default: the journal's own)
//     ServerName print1                               (default: the host name)
//     Currency EUR                                    (ISO 4217, one for the server; needed by
//                                                      a price)
//     Policy warn                                     (for every queue without its own; default warn)
//     OnRefusal cancel                                (or hold; default cancel)
//     Codes /etc/cups/billingcode/all.codes           (a code list for every queue; default none)
//     PricePerImpression 0.05                         (prices of every queue, or of a section's
//     PricePerSheet 0.01                               queue: a decimal of at most 4 places in
//     PricePerColourImpression 0.10                    the currency; a colour impression costs
//     PricePerJob 0.25                                 both impression prices; default none)
//     <Queue Office>
//       Policy require-main-code
//       Codes /etc/cups/billingcode/office.codes
//       OnRefusal hold
//       JobBilling accept                          (or ignore; default ignore)
//       AccountSubCode yes                         (or no; default no)
//     </Queue>
//
// Directive names, policy and refusal names and queue names are compared without regard to
// ASCII case, as CUPS compares them. The first Journal and Spool lines count; for the other
// lines, the last. A line ends at LF or CR LF; a value is the rest of its line, blanks (space,
// tab, CR, vertical tab, form feed, as cupsd trims them) around it removed.
// Anything else (an unknown directive, a missing or unknown value, a section not closed, a queue
// given twice, a NUL byte, a CR that does not end its line, which cupsd would read as a line end)
// makes the whole file refused, with the line that is wrong: a server whose intent is unknown
// holds its jobs rather than guess.
//
// This is the one reader of the file: the backend and billingcode-report both call loadConfig, so
// that they cannot disagree on a file (the report taking a journal the backend never writes, or
// reading a file the backend refuses).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "journal/Journal.h"

namespace conf {

// What a queue asks of a job's record.
enum class Policy {
    Off,              // account only: every job prints
    Warn,             // a job that fails the checks prints, with a warning in its log
    RequireRecord,    // a job needs a complete and consistent record
    RequireMainCode,  // ... and a main code that is on and not empty
};
// What happens to a job a queue refuses.
enum class OnRefusal { Cancel, Hold };

// The largest configuration or code list the backend reads.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{4} << 20;

// One queue's policy, as it applies to a job.
struct QueuePolicy {
    Policy policy = Policy::Warn;
    OnRefusal onRefusal = OnRefusal::Cancel;
    std::string codes;  // the code list's path; empty: no list, any main code passes
    // A job without a record whose job-billing option holds a usable code is judged as if that
    // were its main code (JobBilling accept).
    bool acceptJobBilling = false;
    // The printer's job-account-id is MAIN/SUB where the job has a sub code (AccountSubCode yes).
    bool accountSubCode = false;
    // What a printed job costs, in ten-thousandths of the server's currency (PricePerImpression
    // 0.05 is 500: queue/Impressions.h counts in them); none: not set. A colour impression costs
    // pricePerImpression and pricePerColourImpression.
    std::optional<std::int64_t> pricePerImpression;
    std::optional<std::int64_t> pricePerSheet;
    std::optional<std::int64_t> pricePerColourImpression;
    std::optional<std::int64_t> pricePerJob;
};

// A <Queue NAME> section: what it sets; the rest comes from the file's global lines.
struct QueueSection {
    std::string name;
    std::optional<Policy> policy;
    std::optional<OnRefusal> onRefusal;
    std::optional<std::string> codes;
    std::optional<bool> acceptJobBilling;
    std::optional<bool> accountSubCode;
    std::optional<std::int64_t> pricePerImpression;
    std::optional<std::int64_t> pricePerSheet;
    std::optional<std::int64_t> pricePerColourImpression;
    std::optional<std::int64_t> pricePerJob;
};

struct Config {
    std::string journal{journal::kDefaultLocation};  // where the journal is by default
    std::optional<std::string> spool;                // none: the journal's default; empty: no spool
    std::string serverName;                          // empty: the host name
    std::string currency;  // the prices' ISO 4217 code ("EUR"); empty: none (then no prices)
    QueuePolicy defaults;
    std::vector<QueueSection> queues;

    // The policy of `queue` (its section's lines over the global ones).
    [[nodiscard]] QueuePolicy policyFor(std::string_view queue) const;
};

// Reads a configuration file's text. An empty text is the defaults.
[[nodiscard]] Result<Config> parseConfig(std::string_view text);

// A directive parseConfig knows, and where it may stand: on the server's lines (outside any
// section), in a <Queue> section. Anywhere else its line is refused.
struct ConfigDirective {
    std::string_view name;
    bool onServerLines;
    bool inQueueSections;
};
// Every directive parseConfig knows, in the order of its table.
[[nodiscard]] std::vector<ConfigDirective> configDirectives();

// CUPS's server root: $CUPS_SERVERROOT, /etc/cups when it is unset or empty.
[[nodiscard]] std::string serverRoot();
// The configuration file: billingcode.conf in the server root.
[[nodiscard]] std::string configurationPath();
// The configuration file's settings; the defaults when there is no file. A file that cannot be
// read, may not be trusted (root's alone, conf/FileTrust.h) or has a line that is wrong is a
// failure that names it.
[[nodiscard]] Result<Config> loadConfig();

// The queues cupsd has, by the text of its printers.conf: each <Printer NAME> and
// <DefaultPrinter NAME> section's name.
[[nodiscard]] std::vector<std::string> printerNames(std::string_view printersConf);

[[nodiscard]] const char* policyName(Policy policy) noexcept;
[[nodiscard]] const char* onRefusalName(OnRefusal onRefusal) noexcept;
[[nodiscard]] std::optional<Policy> policyByName(std::string_view name) noexcept;

}  // namespace conf
