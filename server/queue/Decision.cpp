#include "queue/Decision.h"

#include "base/VisibleText.h"
#include "printcheck/RecordKeys.h"
#include "queue/AccountOptions.h"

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

// Why `text` cannot stand as a main code; empty when it can.
std::string unusableAsCode(std::string_view text) {
    // a record's code holds at most 32 bytes: a longer text is no code a record could carry
    constexpr std::size_t kMaxCodeBytes = 32;
    if (text.empty()) return "it is empty";
    if (text.size() > kMaxCodeBytes) return "it is longer than 32 bytes";
    if (!isSendableName(text)) return "it is not UTF-8 text without control characters";
    return {};
}

// Whether the code list (or its absence) lets `main` and `sub` pass, and lets the job's user use
// them; Reason::None when it does.
std::pair<Reason, std::string> listed(const std::string& main, const std::string& sub,
                                      const CodesForQueue& codes) {
    if (!codes.unreadable.empty())
        return {Reason::CodeNotListed,
                "the queue's code list cannot be read (" + codes.unreadable + ")"};
    if (!codes.list) return {Reason::None, {}};
    if (!codes.list->allows(main, sub))
        return {Reason::CodeNotListed,
                codes.list->allows(main, {})
                    ? "the job's sub code is not in this queue's list under its main code"
                    : "the job's main code is not in this queue's list"};
    if (!codes.list->mayUse(main, sub, codes.user))
        return {Reason::CodeNotAllowed,
                codes.list->mayUse(main, {}, codes.user)
                    ? "the job's user may not use its sub code under its main code on this queue"
                    : "the job's user may not use its main code on this queue"};
    return {Reason::None, {}};
}

// The failure of a job without any record: the job-billing option may stand for its main code.
std::pair<Reason, std::string> missingRecord(const conf::QueuePolicy& policy,
                                             const CodesForQueue& codes,
                                             std::optional<std::string_view> jobBilling,
                                             Decision& decision) {
    std::pair<Reason, std::string> missing{Reason::MissingRecord,
                                           "the job has no billing-code record"};
    if (!policy.acceptJobBilling || !jobBilling) return missing;
    if (const std::string why = unusableAsCode(*jobBilling); !why.empty()) {
        decision.log.push_back(
            logLine("WARNING", "the job's job-billing cannot be its main code: " + why));
        return missing;
    }
    decision.mainCode = std::string(*jobBilling);
    decision.mainCodeFromJobBilling = true;
    decision.log.push_back(logLine(
        "INFO", "the job has no billing-code record: its job-billing is taken as its main code"));
    // a job-billing text is no record: a queue that asks for one refuses the job all the same
    if (policy.policy == conf::Policy::RequireRecord)
        return {Reason::MissingRecord,
                "the job has no billing-code record (job-billing is not one)"};
    return listed(decision.mainCode, {}, codes);
}

// Why the job fails `policy`, with the text for its log; Reason::None when it passes.
std::pair<Reason, std::string> failure(const printcheck::RecordReport& report,
                                       const conf::QueuePolicy& policy, const CodesForQueue& codes,
                                       std::optional<std::string_view> jobBilling,
                                       Decision& decision) {
    if (report.presentKeys.empty()) return missingRecord(policy, codes, jobBilling, decision);
    if (!report.ok()) {
        for (const std::string& fault : report.faults)
            decision.log.push_back(logLine("WARNING", "record: " + fault));
        return {Reason::Inconsistent,
                "the job's billing-code record is incomplete or inconsistent"};
    }
    const std::string& main = decision.mainCode;
    if (main.empty()) {
        if (policy.policy == conf::Policy::RequireMainCode)
            return {Reason::CodeNotRequired,
                    report.mainSwitch.value_or(false)
                        ? "the job's main code is empty, and this queue requires one"
                        : "the job's main code is off, and this queue requires one"};
        return {Reason::None, {}};
    }
    return listed(main, decision.subCode, codes);
}

}  // namespace

Decision decide(const printcheck::RecordReport& report, const conf::QueuePolicy& policy,
                const CodesForQueue& codes, std::optional<std::string_view> jobBilling) {
    Decision decision;
    decision.mainCode = mainCodeOf(report);
    decision.subCode = subCodeOf(report);
    if (policy.policy == conf::Policy::Off) {
        decision.log.push_back(logLine("INFO", "policy off: the job is accounted and printed"));
        return decision;
    }
    auto [reason, why] = failure(report, policy, codes, jobBilling, decision);
    decision.reason = reason;
    if (reason == Reason::None) {
        decision.log.push_back(
            logLine("INFO", decision.mainCodeFromJobBilling
                                ? "the job-billing code passes this queue's policy"
                                : "the billing-code record passes this queue's policy"));
        return decision;
    }
    // A queue that only warns, or that asks for a record alone and was given one whose main code
    // is missing, prints.
    if (policy.policy == conf::Policy::Warn) {
        decision.verdict = Verdict::Warned;
        decision.log.push_back(logLine("WARNING", why + "; printed anyway"));
        return decision;
    }
    // A list that cannot be read, or a cipher this server cannot load, is the administrator's to
    // mend: the job waits for it.
    decision.serverFault = !codes.unreadable.empty() || !report.uncheckable.empty();
    const bool hold = policy.onRefusal == conf::OnRefusal::Hold || decision.serverFault;
    decision.verdict = hold ? Verdict::Held : Verdict::Cancelled;
    decision.log.push_back(
        logLine("ERROR", why + (hold ? "; the job is held" : "; the job is cancelled")));
    return decision;
}

}  // namespace queue
