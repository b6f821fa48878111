// The filter's options argument from any bytes: the reader never reads outside its text, reads
// every text as libcups's cupsParseOptions does (the same options, each with the same value,
// found by the same look-up), and the filter's verdict on any options never puts a code's value
// into the job's log.
#include <cups/cups.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cupsfilter/BillingCodeCheck.h"
#include "cupsfilter/JobOptions.h"

namespace {

// cupsParseOptions copies and rescans text in place, which costs time in the square of the
// length; a few kilobytes exercise every path.
constexpr std::size_t kMaxInput = 4096;

bool isHexCode(const std::string& value) {
    if (value.size() < 8) return false;  // shorter runs of digits occur in the log's own words
    for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    // The first byte picks the queue's policy; the rest is the options text, given as the exact
    // bytes (with any zero byte in them) so that a read past its end is caught.
    const bool required = size > 0 && (data[0] & 1);
    const std::string_view text(reinterpret_cast<const char*>(data) + (size > 0),
                                size > 0 ? size - 1 : 0);
    const std::vector<JobOption> ours = parseJobOptions(text);

    const std::string terminated(text.substr(0, text.find('\0')));
    // libcups loses its array when a removal (print-quality and cupsPrintQuality remove each
    // other) empties it and an option is then added; a first option that no text can name (a
    // name ends at white space) keeps it from emptying.
    cups_option_t* theirs = nullptr;
    int count = cupsAddOption(" held", "", 0, &theirs);
    count = cupsParseOptions(terminated.c_str(), count, &theirs);
    if (count - 1 != static_cast<int>(ours.size())) __builtin_trap();
    for (const JobOption& option : ours) {
        const char* value = cupsGetOption(option.name.c_str(), count, theirs);
        if (!value || option.value != value) __builtin_trap();
        const std::string* found = findJobOption(ours, option.name);
        if (!found || *found != option.value) __builtin_trap();
    }
    cupsFreeOptions(count, theirs);

    QueuePolicy policy;
    policy.required = required;
    const Verdict verdict = judgeJob(text, policy);
    if (required && !verdict.print && verdict.log.empty()) __builtin_trap();
    for (const char* key :
         {"vellam.print.PrintSettings.bc.mainCode", "vellam.print.PrintSettings.bc.subCode"}) {
        const std::string* code = findJobOption(ours, key);
        if (!code || !isHexCode(*code)) continue;
        for (const std::string& line : verdict.log)
            if (line.find(*code) != std::string::npos) __builtin_trap();
    }
    return 0;
}
