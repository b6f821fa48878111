// The account of the jobs a print server printed, refused or held under their billing codes:
// one entry per attempt of a job (each run of the `billingcode` backend for it), written by the
// backend and read by `billingcode-report`.
//
// A journal is where its location says: an SQLite database file (a path, the embedded default)
// or a PostgreSQL database (a `postgresql://` URI or libpq's keyword form). Both hold the same
// entries in the same schema; the programs create it, or upgrade it, themselves.
//
// A job is known by its UUID, which cupsd gives every job and never gives again, so that a job
// that repeats an earlier one's number (cupsd numbers from 1 again when its state is gone; two
// servers under one name share a journal) is a job of its own; a job without a UUID (a backend
// run by hand, or an entry older than the UUID's column) by its print server and its number
// there. Each run of the backend for a job (the first, a retry, a release after a hold) is an
// attempt of its own, numbered 1, 2, ... within the job; the run's second record (the real
// backend's exit status after printing) replaces its first, so a run is one entry. The job's
// last attempt is its `latest`: totals count each job once, by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace journal {

// What the queue did with a job.
enum class Verdict {
    Printed,    // passed the policy (or the policy is off) and went to the real backend
    Warned,     // failed the policy on a queue that only warns, and printed
    Cancelled,  // failed the policy and was cancelled
    Held,       // failed the policy, or could not be accounted, and was held
};

// Why a job failed its queue's policy; None for a job that passed.
enum class Reason {
    None,
    MissingRecord,    // the job brings no record at all
    Inconsistent,     // a record whose values do not agree (a tampered copy, a bad value)
    CodeNotRequired,  // a consistent record whose main code is off or empty, where one is required
    CodeNotListed,    // a main code, or a sub code of it, that is not in the queue's list
    CodeNotAllowed,   // a listed code that the queue's list does not let the job's user use
    JournalFailed,    // the job could not be accounted (held so that nothing prints unaccounted)
};

struct Entry {
    std::int64_t time = 0;   // when the job reached the backend, seconds since 1970 (UTC)
    std::string server;      // the print server's name (the host name unless configured)
    std::string queue;       // the CUPS queue
    std::int64_t jobId = 0;  // the job's number on that server
    std::string user;        // the job's user, as CUPS gives it
    std::string title;       // the job's title
    std::int64_t copies = 1;
    std::optional<std::int64_t> pages;  // the pages the data tells; none when it does not
    // The codes' bytes as the record gives them, decoded from hexadecimal (the writer's system
    // encoding, UTF-8 on Linux desktops); empty when the record has no such code or it is off.
    std::string mainCode, subCode;
    bool hold = false;  // the record's hold switch
    Verdict verdict = Verdict::Printed;
    Reason reason = Reason::None;
    std::optional<int> backendStatus;  // the real backend's exit status, once it has run
    // The job's UUID as cupsd gives it (`urn:uuid:...`); empty when the job has none, e.g. a
    // backend run by hand.
    std::string jobUuid;
    // Which attempt of its job the entry is: 1, 2, ... (1 + the job's highest when it was
    // added). 0 in an entry not yet recorded, or one a PostgreSQL journal keeps in its spool
    // (its server numbers it when it takes it); record() sets it.
    std::int64_t attempt = 0;
    // Whether this is the job's last attempt: totals count each job once, by its latest.
    bool latest = true;
    // The run of the backend the entry records, a number the journal gives the run's first
    // record; 0 before it. An entry with a run replaces that run's entry (a new attempt where
    // the journal has none of it, as when a spool sends it on); one without is a new attempt.
    std::int64_t run = 0;
    // What the job asked the printer for, as its options give it; empty when not given.
    std::string sides;          // "one-sided", "two-sided-long-edge", ...
    std::int64_t numberUp = 1;  // pages on each side of a sheet
    std::string colorMode;      // "color", "monochrome", "auto", ... (or ColorModel's)
    std::string media;          // the media as given ("iso_a4_210x297mm", "A4", ...)
    // Computed from the pages, the options and the copies (queue/Impressions.h); none when the
    // pages are unknown or the attempt did not print.
    std::optional<std::int64_t> impressions;        // printed sides, all copies
    std::optional<std::int64_t> sheets;             // sheets of paper, all copies
    std::optional<std::int64_t> colourImpressions;  // those of the impressions in colour
    // What the job cost at the queue's prices when it printed, in integer minor units of
    // `currency` (cents for "EUR"); none when the pages are unknown, no price is set, or the
    // attempt did not print.
    std::optional<std::int64_t> amount;
    std::string currency;  // ISO 4217 code ("EUR"); empty when there is no amount
};

class Journal {
public:
    virtual ~Journal() = default;
    // Records `entry`, all or nothing: an entry without a run (entry.run 0) as a new attempt
    // of its job, its latest; an entry with one in place of that run's entry. It gives the
    // entry its run, and sets its attempt and latest as recorded, so that recording the same
    // entry again (the real backend's status after printing) replaces that attempt.
    virtual Status record(Entry& entry) = 0;
    // The same for an entry whose numbers its caller does not need back.
    Status record(const Entry& entry) {
        Entry copy = entry;
        return record(copy);
    }
    // The entries whose time is in [from, to), oldest first, handed to `take` one at a time as
    // they are read, so that a reader that only totals them (the report) holds one entry, not
    // the whole range. A failure of `take` stops the reading and is returned as it is.
    virtual Status forEachEntry(std::int64_t from, std::int64_t to,
                                const std::function<Status(const Entry&)>& take) = 0;
    // The same entries, all of them at once.
    [[nodiscard]] Result<std::vector<Entry>> entries(std::int64_t from, std::int64_t to);
    // Sends on what the journal keeps for a store it could not reach (a PostgreSQL journal's
    // local spool): the number of entries sent. A journal without a spool sends nothing.
    virtual Result<std::size_t> flush() { return std::size_t{0}; }
    // What the last record did that its caller should log, empty when nothing: a PostgreSQL
    // journal that put the entry into its spool says why its server did not take it.
    [[nodiscard]] virtual std::string notice() const { return {}; }
};

// Where the journal is when the configuration names none, and where a PostgreSQL journal keeps
// the entries its server did not take.
inline constexpr const char* kDefaultLocation = "/var/lib/billingcode/journal.sqlite";
inline constexpr const char* kDefaultSpool = "/var/lib/billingcode/spool.sqlite";

struct OpenOptions {
    // False: only read an existing journal (the report); nothing is created, upgraded or
    // written. A journal of an older schema is read as it is (its entries have no UUID); one
    // of a newer schema, or no journal, is refused.
    bool write = true;
    // How long a write waits for another writer of an SQLite file before it fails.
    int busyTimeoutMs = 5000;
    // How long connecting to a PostgreSQL server may take before the server counts as down.
    // A journal whose attempt took that long does not try again: its later records go to the
    // spool at once (the next journal opened tries again).
    int connectTimeoutSeconds = 3;
    // The SQLite file that keeps a PostgreSQL journal's entries while its server cannot be
    // reached; empty: none (a record then fails with the server).
    std::string spool = kDefaultSpool;
};

// Opens (creating or upgrading its schema where needed) the journal at `location`. A writer
// of a PostgreSQL journal does that at its first use instead: its first record checks the
// schema in the round trip that sends it, so that a job costs the server two round trips.
[[nodiscard]] Result<std::unique_ptr<Journal>> openJournal(const std::string& location);
[[nodiscard]] Result<std::unique_ptr<Journal>> openJournal(const std::string& location,
                                                           const OpenOptions& options);

// Whether `location` names a PostgreSQL database (a postgresql:// or postgres:// URI, or
// libpq's keyword form), not an SQLite file.
[[nodiscard]] bool isPostgresLocation(const std::string& location);
// `location` as it may be logged or shown: a password it holds (in a URI's user part, a
// `password` parameter or keyword) removed. Every text this library returns that holds a
// location holds it so.
[[nodiscard]] std::string redactedLocation(const std::string& location);

// Texts for logs, the report and the database ("printed", "missing-record", ...).
[[nodiscard]] const char* verdictName(Verdict verdict) noexcept;
[[nodiscard]] const char* reasonName(Reason reason) noexcept;

}  // namespace journal
