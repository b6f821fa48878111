#include "queue/Decision.h"

#include "base/VisibleText.h"
#include "printcheck/RecordKeys.h"

namespace queue {

using journal::Reason;
using journal::Verdict;

std::string logLine(std::string_view level, std::string_view text) {
    std::string line(level);
    line.append(": billingcode: ").append(visibleText(text));
    return line;
}

std::string mainCodeOf(const printcheck::RecordReport& report) {
    return report.mainSwitch.value_or(false) ? report.mainCode.bytes : std::string();
}

std::string subCodeOf(const printcheck::RecordReport& report) {
    return report.subSwitch.value_or(false) ? report.subCode.bytes : std::string();
}

namespace {

// Why the job fails `policy`, with the text for its log; Reason::None when it passes.
std::pair<Reason, std::string> failure(const printcheck::RecordReport& report,
                                       const conf::QueuePolicy& policy, const CodesForQueue& codes,
                                       Decision& decision) {
    if (report.presentKeys.empty())
        return {Reason::MissingRecord, "the job has no billing-code record"};
    if (!report.ok()) {
        for (const std::string& fault : report.faults)
            decision.log.push_back(logLine("WARNING", "record: " + fault));
        return {Reason::Inconsistent,
                "the job's billing-code record is incomplete or inconsistent"};
    }
    const std::string main = mainCodeOf(report);
    if (main.empty()) {
        if (policy.policy == conf::Policy::RequireMainCode)
            return {Reason::CodeNotRequired,
                    report.mainSwitch.value_or(false)
                        ? "the job's main code is empty, and this queue requires one"
                        : "the job's main code is off, and this queue requires one"};
        return {Reason::None, {}};
    }
    if (!codes.unreadable.empty())
        return {Reason::CodeNotListed,
                "the queue's code list cannot be read (" + codes.unreadable + ")"};
    if (codes.list && !codes.list->allows(main, subCodeOf(report)))
        return {Reason::CodeNotListed,
                codes.list->allows(main, {})
                    ? "the job's sub code is not in this queue's list under its main code"
                    : "the job's main code is not in this queue's list"};
    return {Reason::None, {}};
}

}  // namespace

Decision decide(const printcheck::RecordReport& report, const conf::QueuePolicy& policy,
                const CodesForQueue& codes) {
    Decision decision;
    if (policy.policy == conf::Policy::Off) {
        decision.log.push_back(logLine("INFO", "policy off: the job is accounted and printed"));
        return decision;
    }
    auto [reason, why] = failure(report, policy, codes, decision);
    decision.reason = reason;
    if (reason == Reason::None) {
        decision.log.push_back(
            logLine("INFO", "the billing-code record passes this queue's policy"));
        return decision;
    }
    // A queue that only warns, or that asks for a record alone and was given one whose main code
    // is missing, prints.
    if (policy.policy == conf::Policy::Warn) {
        decision.verdict = Verdict::Warned;
        decision.log.push_back(logLine("WARNING", why + "; printed anyway"));
        return decision;
    }
    // A list that cannot be read is the administrator's to mend: the job waits for it.
    const bool hold = policy.onRefusal == conf::OnRefusal::Hold || !codes.unreadable.empty();
    decision.verdict = hold ? Verdict::Held : Verdict::Cancelled;
    decision.log.push_back(
        logLine("ERROR", why + (hold ? "; the job is held" : "; the job is cancelled")));
    return decision;
}

}  // namespace queue
