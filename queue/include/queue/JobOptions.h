// The options argument of a backend (argv[5]: the queue's default options merged with the job's
// own, as one text of `name=value` pairs), read with libcups's cupsParseOptions, and the job's
// billing-code record looked up in it for the printing side's check (printcheck/RecordCheck.h).
#pragma once

#include <cups/cups.h>

#include <string_view>

#include "printcheck/RecordCheck.h"

namespace queue {

// The options of one job, owned: freed with cupsFreeOptions when the holder goes.
class JobOptions {
public:
    // Reads `text` (null reads as no options). The text is read up to its first zero byte.
    explicit JobOptions(const char* text);
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;
    ~JobOptions();

    // The value of option `name` (ASCII case ignored, as libcups compares names); null when
    // there is none. The pointer lives as long as this object.
    [[nodiscard]] const char* find(std::string_view name) const;
    [[nodiscard]] int size() const noexcept { return count_; }

    // A look-up of the record's keys in these options, for checkRecord; it refers to this object.
    [[nodiscard]] RecordLookup recordLookup() const;

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;  // owned
};

}  // namespace queue
