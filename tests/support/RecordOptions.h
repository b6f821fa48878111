// Test helper: a billing-code record as job options ("name=value ..."), made with libcrypto
// (tests/support/EvpCipher.h), apart from the check under test: the spool-time text, the
// switches, each code on in hexadecimal with its encrypted copy, the hold switch.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/EvpCipher.h"

namespace record_options {

inline constexpr std::string_view kPrefix = "vellam.print.PrintSettings.";
inline constexpr std::string_view kSpoolTime = "Thu, 24 Dec 2026 22:11:20 +0000";

inline std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// The Base64 of `code` zero-filled to 16 or 32 bytes and enciphered under the spool time's key.
inline std::string copyOf(std::string_view code) {
    std::string plain(code);
    plain.resize(plain.size() <= 16 ? 16 : 32, '\0');
    const std::string key(kSpoolTime.substr(kSpoolTime.size() - 16));
    return evp_cipher::base64(evp_cipher::aes128Ecb(true, plain, key).value_or(""));
}

// A consistent record: each code on with its value, or off (none).
inline std::string record(std::optional<std::string> main, std::optional<std::string> sub,
                          bool hold = false) {
    auto pair = [](std::string_view key, const std::string& value) {
        return std::string(kPrefix) + std::string(key) + "=" + value + " ";
    };
    std::string text = pair("spoolTime", hex(kSpoolTime));
    text += pair("bc.mainCodecb", main ? "1" : "0");
    if (main) text += pair("bc.mainCode", hex(*main)) + pair("bc.mainCode2", copyOf(*main));
    text += pair("bc.subCodecb", sub ? "1" : "0");
    if (sub) text += pair("bc.subCode", hex(*sub)) + pair("bc.subCode2", copyOf(*sub));
    text += pair("bc.holdButton", hold ? "1" : "0");
    text.pop_back();
    return text;
}

// `record` (options "name=value" separated by spaces) as lp takes them: "-o", option, ...
inline std::vector<std::string> lpOptions(const std::string& record) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = std::min(record.find(' ', at), record.size());
        if (end > at) out.insert(out.end(), {"-o", record.substr(at, end - at)});
        at = end + 1;
    }
    return out;
}

}  // namespace record_options
