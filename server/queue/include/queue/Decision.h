// What a queue does with a job: the record's check (printcheck/RecordCheck.h) and, where the
// queue has one, its code list, judged under the queue's policy. The log lines name the reason,
// never a code or the spool time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conf/Config.h"
#include "journal/Journal.h"
#include "printcheck/RecordCheck.h"
#include "queue/CodeList.h"

namespace queue {

struct Decision {
    journal::Verdict verdict = journal::Verdict::Printed;
    // Why the job failed the policy (also on a queue that only warns); None when it passed,
    // and on a queue whose policy is off.
    journal::Reason reason = journal::Reason::None;
    // For the job's log, each with its level: "ERROR: ...", "WARNING: ...", "INFO: ...".
    std::vector<std::string> log;
    // The codes the job's entry holds (and the printer is billed when it passes): the record's,
    // each where its switch is on, or the job-billing text taken as the main code.
    std::string mainCode, subCode;
    bool mainCodeFromJobBilling = false;
    // Held for the administrator rather than for the job's codes: the queue's list cannot be
    // read, or the record's encrypted copies cannot be checked on this server.
    bool serverFault = false;

    [[nodiscard]] bool prints() const noexcept {
        return verdict == journal::Verdict::Printed || verdict == journal::Verdict::Warned;
    }
};

// The codes of a list, or why the queue's list could not be read, and whose job it is.
struct CodesForQueue {
    const CodeList* list = nullptr;  // not owned; null: the queue has no list
    std::string unreadable;          // not empty: the queue has a list that could not be read
    // The job's user as cupsd gives it (the backend's second argument): the list may let only
    // some users use a code. Not owned.
    std::string_view user;
};

// Judges a job whose record check gave `report` under `policy`. `jobBilling` is the job's
// job-billing option (none: the job has none); it counts only for a job without any record on a
// queue that accepts it (QueuePolicy::acceptJobBilling), as the job's main code, without a sub
// code.
[[nodiscard]] Decision decide(const printcheck::RecordReport& report,
                              const conf::QueuePolicy& policy, const CodesForQueue& codes,
                              std::optional<std::string_view> jobBilling = std::nullopt);

// The main and sub codes a job's entry holds: each one's bytes where its switch is on.
[[nodiscard]] std::string mainCodeOf(const printcheck::RecordReport& report);
[[nodiscard]] std::string subCodeOf(const printcheck::RecordReport& report);

// One line of the job's log: "LEVEL: billingcode: " and `text` with control characters escaped
// (standard error is cupsd's control channel: a line of its own there would be obeyed).
[[nodiscard]] std::string logLine(std::string_view level, std::string_view text);

}  // namespace queue
