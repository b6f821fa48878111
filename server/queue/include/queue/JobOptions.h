// The options argument of a backend (argv[5]: the queue's default options merged with the job's
// own, as one text of `name=value` pairs), read as libcups's cupsParseOptions reads it, and the
// job's billing-code record looked up in it for the printing side's check
// (printcheck/RecordCheck.h).
//
// The reader is our own so that the backend does not load libcups and the thirty libraries it
// brings (Kerberos, GnuTLS, Avahi, D-Bus...) for one parse: that was most of a job's start-up.
// Its answers are held to libcups's own by a table test and a differential fuzz target that
// both call cupsParseOptions (tests/server/queue/JobOptionsTest.cpp, fuzz/fuzz_job_options.cpp).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "printcheck/RecordCheck.h"

namespace queue {

class JobOptions {
public:
    // Reads `text` (null reads as no options). The text is read up to its first zero byte.
    explicit JobOptions(const char* text);

    // The value of option `name` (ASCII case ignored, as libcups compares names); null when
    // there is none. The pointer lives as long as this object.
    [[nodiscard]] const char* find(std::string_view name) const;
    [[nodiscard]] int size() const noexcept { return static_cast<int>(values_.size()); }

    // A look-up of the record's keys in these options, for checkRecord; it refers to this object.
    [[nodiscard]] printcheck::RecordLookup recordLookup() const;

private:
    void add(std::string_view name, std::string value);

    // Keyed by the name in ASCII lower case: one value per name, the last one given.
    std::unordered_map<std::string, std::string> values_;
};

}  // namespace queue
