// The printing side's check of a billing-code record: what a printer does with the values a job
// brings. It decodes the switches, the codes and the spool time, deciphers each encrypted copy
// with the last 16 bytes of the spool-time text and compares it with its code, zero-filled to 16
// or 32 bytes. It knows the record's keys (printcheck/RecordKeys.h) and forms on its own, as a
// printer does, and shares nothing with the plug-in that writes the record: it uses the standard
// library and nettle's AES-128 alone. nettle is loaded at the first copy to decipher; where it
// cannot be, each copy that needed it is a fault saying why ("cannot be checked (...)"), so a
// record that could not be checked never reads as consistent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printcheck/RecordKeys.h"

namespace printcheck {

// A value as the job holds it.
struct RecordValue {
    enum class Kind { Absent, Text, NotText };
    Kind kind = Kind::Absent;
    std::string text;  // for Kind::Text: the value's UTF-8
};
using RecordLookup = std::function<RecordValue(std::string_view key)>;

struct RecordCode {
    bool present = false;      // the code key holds a value
    std::string bytes;         // the decoded code bytes (up to the first zero byte)
    bool copyMatches = false;  // the encrypted copy deciphers to the bytes, zero-filled
};

struct RecordReport {
    // What was found, where it could be decoded.
    std::optional<bool> mainSwitch, subSwitch, hold;
    std::optional<std::string> spoolTime;  // the spool-time text
    RecordCode mainCode, subCode;
    // Each fault, naming the key and what is wrong, never a code's value. None: the record is
    // complete and consistent.
    std::vector<std::string> faults;
    [[nodiscard]] bool ok() const noexcept { return faults.empty(); }
    // Why an encrypted copy could not be deciphered here (nettle could not be loaded); empty
    // when each could. Such a copy is a fault too: the record is not known to be consistent,
    // though nothing shows it is not.
    std::string uncheckable;
    // Which of the record's keys the job holds.
    std::vector<std::string> presentKeys;
};

[[nodiscard]] RecordReport checkRecord(const RecordLookup& lookup);

// Decodes upper-case hexadecimal digits, two per byte; none for any other text.
[[nodiscard]] std::optional<std::string> decodeUpperHex(std::string_view digits);

}  // namespace printcheck
