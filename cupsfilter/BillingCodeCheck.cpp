/*
 * Decides from a job's billing-code record whether the job may print and, if so, copies the
 * document to standard output. runBillingCodeCheck gets the queue's policy from readQueuePolicy,
 * passes it with the job's options to judgeJob, and writes the collected log lines to standard
 * error. Only then does it call copyDocument, so a stopped job puts nothing on standard output.
 * Messages travel inside the policy and the verdict rather than being printed where they arise,
 * which leaves the output to the last step.
 */
#include "cupsfilter/BillingCodeCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/FileDescriptor.h"
#include "base/VisibleText.h"
#include "cupsfilter/JobOptions.h"
#include "cupsfilter/QueuePpd.h"
#include "printcheck/Ascii.h"
#include "printcheck/RecordCheck.h"
#include "printcheck/RecordKeys.h"

namespace {

using printcheck::equalsIgnoringCase;
using printcheck::shortKey;

constexpr std::string_view kFilter = "billingcode-check: ";

}  // namespace

// Builds lines such as "INFO: billingcode-check: ...". The level comes first because the CUPS
// scheduler recognises a filter's messages by that prefix. Only the text goes through visibleText,
// so level must be a plain literal.
std::string filterLogLine(std::string_view level, std::string_view text) {
    std::string out;
    out.reserve(level.size() + 2 + kFilter.size() + text.size());
    out.append(level).append(": ").append(kFilter).append(visibleText(text));
    return out;
}

namespace {

// The value of the queue's *BillingCodeRequired, none when its PPD has none, or why the PPD at
// `ppdPath` cannot be read. Opened without blocking, so that a FIFO without a writer or a device
// does not hold the job; only a regular file of at most kMaxPpdBytes is read, in blocking mode.
Result<std::optional<std::string>> readRequiredValue(const char* ppdPath) {
    UniqueFd file(open(ppdPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) return Failure{systemErrorText(errno)};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read afterwards, even if the path is replaced meanwhile.
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return Failure{systemErrorText(errno)};
    if (!S_ISREG(status.st_mode)) return Failure{"not a regular file"};
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxPpdBytes)
        return Failure{"larger than " + std::to_string(kMaxPpdBytes) + " bytes"};
    // The current flags are fetched first so that clearing O_NONBLOCK leaves the other status
    // flags as they were.
    const int flags = fcntl(file.get(), F_GETFL);
    if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failure{systemErrorText(errno)};
    // Ownership of the descriptor passes to readPpdAttribute, which closes it on success and on
    // failure alike.
    return readPpdAttribute(file.release(), std::string(kRequiredKeyword).c_str());
}

}  // namespace

QueuePolicy readQueuePolicy(const char* ppdPath) {
    QueuePolicy policy;
    // Without a PPD path the policy keeps its initial values and logs nothing, the same result as
    // a PPD without the keyword.
    if (!ppdPath || !*ppdPath) return policy;
    const Result<std::optional<std::string>> value = readRequiredValue(ppdPath);
    if (!value) {
        // A PPD that cannot be read cannot show that the record is optional, so the stricter rule
        // applies.
        policy.required = true;
        policy.log.push_back(filterLogLine(
            "ERROR", std::string("cannot read the queue's PPD file ") + ppdPath + " (" +
                         value.reason() + "); a consistent record is required"));
        return policy;
    }
    if (!*value) return policy;
    const std::string& required = **value;
    if (equalsIgnoringCase(required, "True")) {
        policy.required = true;
    } else if (!equalsIgnoringCase(required, "False")) {
        // Any other value counts as True but is logged: "true" is accepted silently, while "Yes"
        // or an empty value also brings the warning.
        policy.required = true;
        policy.log.push_back(
            filterLogLine("WARNING", "the queue's *" + std::string(kRequiredKeyword) +
                                         " is neither True nor False; a consistent "
                                         "record is required"));
    }
    return policy;
}

Verdict judgeJob(std::string_view optionsText, const QueuePolicy& policy) {
    Verdict verdict;
    // The policy's messages go first, so the log explains why a record is required before it
    // reports on the record.
    verdict.log = policy.log;
    const std::vector<JobOption> options = parseJobOptions(optionsText);
    // The checker asks for each value by key through this callback. A key missing from the options
    // returns the untouched RecordValue, while an option with empty text still counts as Text.
    const RecordReport report = checkRecord([&options](std::string_view key) {
        RecordValue value;
        if (const std::string* text = findJobOption(options, key)) {
            value.kind = RecordValue::Kind::Text;
            value.text = *text;
        }
        return value;
    });

    const std::size_t total = std::size(printcheck::kRecordKeys);
    // A job with no record key at all returns here with a single message, before the individual
    // faults would be listed.
    if (report.presentKeys.empty()) {
        if (policy.required) {
            verdict.print = false;
            verdict.log.push_back(filterLogLine("ERROR",
                                                "the job has no billing-code record, which this "
                                                "queue requires; the job is stopped"));
        } else {
            verdict.log.push_back(filterLogLine("WARNING",
                                                "the job has no billing-code record; printed "
                                                "without one"));
        }
        return verdict;
    }
    std::string present = "record keys present (" + std::to_string(report.presentKeys.size()) +
                          " of " + std::to_string(total) + "):";
    for (const std::string& key : report.presentKeys) present += " " + shortKey(key);
    verdict.log.push_back(filterLogLine("INFO", present));
    if (report.ok()) {
        verdict.log.push_back(
            filterLogLine("INFO", "the billing-code record is complete and consistent"));
        return verdict;
    }
    // The policy changes the level of the faults, not their number or wording: the same faults are
    // errors on a queue that requires the record and warnings elsewhere.
    const std::string_view level = policy.required ? "ERROR" : "WARNING";
    for (const std::string& fault : report.faults)
        verdict.log.push_back(filterLogLine(level, fault));
    if (policy.required) {
        verdict.print = false;
        verdict.log.push_back(filterLogLine("ERROR",
                                            "the billing-code record is incomplete or "
                                            "inconsistent, and this queue requires a consistent "
                                            "one; the job is stopped"));
    } else {
        verdict.log.push_back(filterLogLine("WARNING",
                                            "the billing-code record is incomplete or "
                                            "inconsistent; printed anyway"));
    }
    return verdict;
}

// Copies until end of input and stops at the first failure; what was written before it stays
// written. The caller may pass a null error to ignore the reason.
bool copyDocument(int in, int out, std::string* error) {
    char buffer[65536];
    for (;;) {
        const Result<std::size_t> got = readSome(in, buffer, sizeof buffer);
        if (!got) {
            if (error) *error = "cannot read the document: " + got.reason();
            return false;
        }
        // A read of zero bytes is the end of the document. A short read is not, so just the bytes
        // received are written and the loop goes on.
        if (*got == 0) return true;
        if (const Status wrote = writeAll(out, std::string_view(buffer, *got)); !wrote) {
            if (error) *error = "cannot write the document: " + wrote.reason();
            return false;
        }
    }
}

int runBillingCodeCheck(int argc, const char* const* argv, const char* ppdPath) {
    auto say = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    // The count includes the program name: 6 means the document comes from standard input, 7 that
    // the last argument names its file.
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n",
                     visibleText(argc > 0 && argv[0] ? argv[0] : "billingcode-check").c_str());
        return 1;
    }
    int in = STDIN_FILENO;
    if (argc == 7) {
        in = open(argv[6], O_RDONLY | O_CLOEXEC);
        // The document is opened before the record is judged, so a file that cannot be opened ends
        // the run without a verdict.
        if (in < 0) {
            say(filterLogLine("ERROR",
                              std::string("cannot open the document: ") + systemErrorText(errno)));
            return 1;
        }
    }
    const Verdict verdict = judgeJob(argv[5] ? argv[5] : "", readQueuePolicy(ppdPath));
    for (const std::string& text : verdict.log) say(text);
    // The verdict's messages are pushed out before the copy, which can take long on a large
    // document.
    std::fflush(stderr);
    bool copied = true;
    std::string error;
    if (verdict.print) copied = copyDocument(in, STDOUT_FILENO, &error);
    if (in != STDIN_FILENO) close(in);
    if (!copied) say(filterLogLine("ERROR", error));
    // Success needs both a verdict to print and a complete copy; a job stopped by policy therefore
    // also returns 1.
    return verdict.print && copied ? 0 : 1;
}

// Reports an exception as a log line and gives the failing exit status. Building the message
// allocates memory and can itself throw, which would end the process in a noexcept function, so
// the fallback writes a fixed literal that needs no string.
int reportEscapedException(const char* what) noexcept {
    try {
        const std::string text = filterLogLine("ERROR", std::string("the filter failed: ") +
                                                            (what ? what : "an unknown exception") +
                                                            "; the job is stopped");
        std::fprintf(stderr, "%s\n", text.c_str());
    } catch (...) {
        std::fputs("ERROR: billingcode-check: the filter failed; the job is stopped\n", stderr);
    }
    std::fflush(stderr);
    return 1;
}
