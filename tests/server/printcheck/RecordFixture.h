// Records for the tests of the record's check, made apart from the plug-in: hex by hand, each
// encrypted copy enciphered by EVP (tests/support/EvpCipher.h).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "printcheck/RecordCheck.h"
#include "printcheck/RecordKeys.h"
#include "tests/support/EvpCipher.h"

namespace record_fixture {

inline const std::string kSpoolTime = "Tue, 22 Dec 2026 19:00:00 +0000";  // 31 bytes

inline std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// The encrypted copy of `code` (zero-filled to whole blocks) under the last 16 bytes of
// `spoolTime`, in Base64.
inline std::string copyOf(const std::string& code, const std::string& spoolTime = kSpoolTime) {
    std::string plain = code;
    plain.resize((plain.size() + 15) / 16 * 16, '\0');
    return evp_cipher::base64(
        evp_cipher::encrypt(plain, spoolTime.substr(spoolTime.size() - 16)).value_or(""));
}

inline printcheck::RecordValue text(std::string value) {
    return {printcheck::RecordValue::Kind::Text, std::move(value)};
}

// A job's record by short key.
using Record = std::map<std::string, printcheck::RecordValue>;

// A consistent record: both switches on, hold off, main code ACC-1, sub code S-7.
inline Record goodRecord() {
    return {{"spoolTime", text(hexOf(kSpoolTime))},
            {"bc.mainCodecb", text("1")},
            {"bc.mainCode", text(hexOf("ACC-1"))},
            {"bc.mainCode2", text(copyOf("ACC-1"))},
            {"bc.subCodecb", text("1")},
            {"bc.subCode", text(hexOf("S-7"))},
            {"bc.subCode2", text(copyOf("S-7"))},
            {"bc.holdButton", text("0")}};
}

inline printcheck::RecordReport check(const Record& record) {
    return printcheck::checkRecord([&record](std::string_view key) {
        auto found = record.find(printcheck::shortKey(key));
        return found == record.end() ? printcheck::RecordValue{} : found->second;
    });
}

}  // namespace record_fixture
