// The options argument of a CUPS filter: the job's attributes as one text of `name=value` pairs
// (the fifth argument cupsd gives every filter), read as libcups's cupsParseOptions reads it.
//
// Pairs are separated by white space. A value may hold quoted parts ('...' or "..."), in which
// white space is kept, and collection values ({...}, nesting counted); a backslash keeps the
// character after it as it is. A name without "=" is a switch: "duplex" reads as duplex=true,
// "noduplex" as duplex=false. A text that is one collection ("{a=1 b=2}") reads as its members.
// A name given twice keeps its first spelling and its last value; names compare without regard
// to ASCII case; "print-quality" and "cupsPrintQuality", two names of one setting, each remove
// the other. An empty name ends the reading: what follows it is not read, as libcups does.
//
// The reader works on any text: it reads only up to the first zero byte (as a C string ends),
// never reads past the end, and its work and memory grow linearly with the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct JobOption {
    std::string name;
    std::string value;
};

// The options of `text`, in the order their names first appear.
[[nodiscard]] std::vector<JobOption> parseJobOptions(std::string_view text);

// The value of option `name` (ASCII case ignored); none when the options hold no such option.
// The pointer lives as long as `options` is not changed.
[[nodiscard]] const std::string* findJobOption(const std::vector<JobOption>& options,
                                               std::string_view name);
