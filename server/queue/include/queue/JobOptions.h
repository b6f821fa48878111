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

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "printcheck/RecordCheck.h"

namespace queue {

// libcups's white space in an options text: the C locale's, whatever the process's locale.
[[nodiscard]] constexpr bool isOptionSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The options of an options text one by one, divided and read as cupsParseOptions divides and
// reads them: a text wholly in braces is read as the collection's members, and a text that goes
// on with `=` ends the options there.
class OptionReader {
public:
    struct Option {
        std::string_view source;  // the option as written: `name=value`, or a switch alone
        std::string_view name;    // the name it sets (a switch `noNAME` sets NAME)
        std::string value;        // as read; a switch's is "true" or ("noNAME") "false"
    };

    // Reads `text`, which must outlive the reader.
    explicit OptionReader(std::string_view text);
    // The next option into `*option`; false when there is none.
    bool next(Option* option);

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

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
