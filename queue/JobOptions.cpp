/*
 * Parses the option text once into a libcups array, which find searches and recordLookup wraps as
 * a callable.
 */
#include "queue/JobOptions.h"

#include <string>

namespace queue {

JobOptions::JobOptions(const char* text) {
    // Null text leaves a count of zero and a null array, which the other libcups calls accept.
    if (text) count_ = cupsParseOptions(text, 0, &options_);
}

JobOptions::~JobOptions() { cupsFreeOptions(count_, options_); }

const char* JobOptions::find(std::string_view name) const {
    // cupsGetOption takes a C string; the record's keys are short.
    const std::string terminated(name);
    return cupsGetOption(terminated.c_str(), count_, options_);
}

RecordLookup JobOptions::recordLookup() const {
    return [this](std::string_view key) {
        RecordValue value;
        if (const char* text = find(key)) {
            value.kind = RecordValue::Kind::Text;
            value.text = text;
        }
        // A missing key keeps the default kind, while an empty value is still Text.
        return value;
    };
}

}  // namespace queue
