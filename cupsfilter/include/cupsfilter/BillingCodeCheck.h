// billingcode-check, the CUPS filter on the printing side: it reads a job's billing-code record
// from the job's options, checks it as a printer does (printcheck/RecordCheck.h), tells the
// job's log what it found, and lets the document through unchanged, or stops the job when the
// queue requires a consistent record and the job has none.
//
// The queue's PPD says what it requires with the main keyword
//     *BillingCodeRequired: True
// ("False", or no such keyword: a job without a consistent record is printed with a warning).
// The log never holds a code or the spool time: only which keys the job holds and what is wrong
// with them. Every text in a log line is escaped (visibleText, base/VisibleText.h): standard error is CUPS's
// control channel, where a line of its own ("STATE: ...", "ATTR: ...") would be obeyed.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// The PPD keyword that makes a queue require a consistent record.
inline constexpr std::string_view kRequiredKeyword = "BillingCodeRequired";

// The largest PPD file the filter reads. PPDs of real printers, translations and all, rarely pass
// a few MiB; a file beyond this is not taken for a queue's PPD (and is not read at all).
inline constexpr std::size_t kMaxPpdBytes = std::size_t{16} << 20;  // 16 MiB

// What the queue asks of a job's record.
struct QueuePolicy {
    bool required = false;
    std::vector<std::string> log;  // lines for the job's log about the policy itself
};

// The policy of the queue whose PPD file is `ppdPath` (the PPD environment variable cupsd sets;
// null or empty: no PPD, nothing required). The PPD is read with libcups, as cupsd reads it
// (cupsfilter/QueuePpd.h), and its first *BillingCodeRequired attribute counts (the keyword in
// any case, with or without an option keyword): its value True or False, in any case. A PPD that
// is not a regular file of at most kMaxPpdBytes (it is opened without blocking, so a FIFO or a
// device is refused, not waited on), that cannot be opened or that libcups refuses, and a value
// that is neither True nor False, require a record and say why in the log: a queue whose intent
// is unknown does not let unbilled jobs through.
[[nodiscard]] QueuePolicy readQueuePolicy(const char* ppdPath);

// One line of the job's log: "LEVEL: billingcode-check: " and `text` escaped.
[[nodiscard]] std::string filterLogLine(std::string_view level, std::string_view text);

// What the filter decided about a job.
struct Verdict {
    bool print = true;             // false: the job is stopped
    std::vector<std::string> log;  // the job's log lines, each with its "INFO: " (...) prefix
};

// Checks the record in the filter's options argument `options` under `policy`.
[[nodiscard]] Verdict judgeJob(std::string_view options, const QueuePolicy& policy);

// Copies everything from descriptor `in` to descriptor `out`, as it is. False with the reason
// when reading or writing fails.
[[nodiscard]] bool copyDocument(int in, int out, std::string* error);

// The filter's program: standard filter arguments (job-id user title copies options [file]),
// the PPD from `ppdPath`, the document from `file` or standard input to standard output, the log
// to standard error. 0 when the job goes on, 1 when it is stopped or cannot be filtered.
[[nodiscard]] int runBillingCodeCheck(int argc, const char* const* argv, const char* ppdPath);

// Logs an exception that escaped the filter's program (`what`: its text, or null) as an ERROR
// line; returns 1, the status that stops the job.
int reportEscapedException(const char* what) noexcept;

// Runs `body` (the filter's program) and returns what it returns; an exception that escapes it
// (std::bad_alloc, say) is logged and returns 1: no exception ends the filter.
template <typename Body>
[[nodiscard]] int runGuarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        return reportEscapedException(error.what());
    } catch (...) {
        return reportEscapedException(nullptr);
    }
}
