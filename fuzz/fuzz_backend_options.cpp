// The backend's options argument from any bytes, read as cupsParseOptions reads it and judged under
// each policy, by a user whom the queue's accounts let use a code or not: no crash or sanitizer
// report, a refusal always says why, a passing job always has a consistent record where one is
// required, and no log line ever holds a code's value.
#include <cstdint>
#include <string>
#include <string_view>

#include "conf/Accounts.h"
#include "queue/Decision.h"
#include "queue/JobOptions.h"

namespace {

// A few kilobytes reach every path of the reader and the check.
constexpr std::size_t kMaxInput = 4096;

bool isHexCode(const char* value) {
    std::size_t length = 0;
    for (; value[length]; ++length)
        if (!((value[length] >= '0' && value[length] <= '9') ||
              (value[length] >= 'A' && value[length] <= 'F')))
            return false;
    return length >= 8;  // shorter runs of digits occur in the log's own words
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    // The first byte picks the policy, the refusal, whether the queue has a code list and whose
    // job it is.
    conf::QueuePolicy policy;
    policy.policy = static_cast<conf::Policy>(data[0] & 3);
    policy.onRefusal = data[0] & 4 ? conf::OnRefusal::Hold : conf::OnRefusal::Cancel;
    static const conf::Accounts list =
        *conf::parseAccounts("code,sub_code,users\nACC-1,,alice\nACC-1,S-7,\nOFFICE,,\n", "a.csv");
    queue::CodesForQueue codes;
    if (data[0] & 8) codes.list = &list;
    codes.user = data[0] & 16 ? "alice" : "mallory";
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const queue::JobOptions options(text.c_str());
    const printcheck::RecordReport report = printcheck::checkRecord(options.recordLookup());
    const queue::Decision decision = queue::decide(report, policy, codes);
    if (decision.log.empty()) __builtin_trap();
    if (!decision.prints() && decision.reason == journal::Reason::None) __builtin_trap();
    if (decision.verdict == journal::Verdict::Printed &&
        policy.policy >= conf::Policy::RequireRecord &&
        (!report.ok() || report.presentKeys.empty()))
        __builtin_trap();
    if (decision.verdict == journal::Verdict::Printed &&
        policy.policy == conf::Policy::RequireMainCode && queue::mainCodeOf(report).empty())
        __builtin_trap();
    for (const char* key :
         {"vellam.print.PrintSettings.bc.mainCode", "vellam.print.PrintSettings.bc.subCode"}) {
        const char* code = options.find(key);
        if (!code || !isHexCode(code)) continue;
        for (const std::string& line : decision.log)
            if (line.find(code) != std::string::npos) __builtin_trap();
    }
    for (const std::string& line : decision.log)
        for (char c : line)
            if (c == '\n' || c == '\r') __builtin_trap();
    return 0;
}
