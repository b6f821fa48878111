#include "printcheck/RecordCheck.h"

#include "NettleAes.h"
#include "printcheck/Ascii.h"

namespace printcheck {

namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kMaxCodeBytes = 32;
constexpr std::size_t kMaxSpoolTimeBytes = 63;

std::string upToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Decodes Base64 text (standard alphabet, "=" padding, no line breaks); none for anything else.
std::optional<std::string> decodeBase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=' && i + 2 >= text.size()) {
            ++padding;
            continue;
        }
        if (!alphabet || padding > 0) return std::nullopt;
    }
    // Each group of four characters gives three bytes, "=" counting as zero bits; the padding's
    // bytes go, and the bits of the last character that no byte holds are not looked at.
    const auto value = [](char c) -> unsigned {
        if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
        if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
        if (c == '+') return 62;
        if (c == '/') return 63;
        return 0;  // "="
    };
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const unsigned group = value(text[i]) << 18 | value(text[i + 1]) << 12 |
                               value(text[i + 2]) << 6 | value(text[i + 3]);
        bytes.push_back(static_cast<char>(group >> 16));
        bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
        bytes.push_back(static_cast<char>(group & 0xFF));
    }
    bytes.resize(bytes.size() - padding);
    return bytes;
}

class Checker {
public:
    explicit Checker(const RecordLookup& lookup) : lookup_(lookup) {}

    RecordReport run() {
        for (std::string_view key : printcheck::kRecordKeys)
            if (lookup_(key).kind != RecordValue::Kind::Absent)
                report_.presentKeys.emplace_back(key);
        std::optional<std::string> key = spoolTimeKey();
        report_.mainSwitch = readSwitch(printcheck::kMainSwitchKey);
        report_.mainCode = readCode(printcheck::kMainCodeKey, printcheck::kMainCopyKey, key);
        report_.subSwitch = readSwitch(printcheck::kSubSwitchKey);
        report_.subCode = readCode(printcheck::kSubCodeKey, printcheck::kSubCopyKey, key);
        report_.hold = readSwitch(printcheck::kHoldKey);
        return std::move(report_);
    }

private:
    void fault(std::string_view key, const std::string& what) {
        report_.faults.push_back(shortKey(key) + ": " + what);
    }

    // The text under `key`; a fault when it is missing or not text (unless `optional`).
    std::optional<std::string> text(std::string_view key, bool optional = false) {
        RecordValue value = lookup_(key);
        if (value.kind == RecordValue::Kind::Absent) {
            if (!optional) fault(key, "missing key");
            return std::nullopt;
        }
        if (value.kind == RecordValue::Kind::NotText) {
            fault(key, "not a text value");
            return std::nullopt;
        }
        return value.text;
    }

    std::optional<bool> readSwitch(std::string_view key) {
        std::optional<std::string> value = text(key);
        if (!value) return std::nullopt;
        if (*value != "0" && *value != "1") {
            fault(key, "bad switch (not \"0\" or \"1\")");
            return std::nullopt;
        }
        return *value == "1";
    }

    // The cipher's key: the last 16 bytes of the spool-time text.
    std::optional<std::string> spoolTimeKey() {
        std::optional<std::string> value = text(printcheck::kSpoolTimeKey);
        if (!value) return std::nullopt;
        std::optional<std::string> bytes = decodeUpperHex(*value);
        if (!bytes) {
            fault(printcheck::kSpoolTimeKey, "bad hex");
            return std::nullopt;
        }
        std::string spoolTime = upToZero(*bytes);
        if (bytes->size() > kMaxSpoolTimeBytes || spoolTime.size() < kBlock) {
            fault(printcheck::kSpoolTimeKey, "bad spool time (" + std::to_string(spoolTime.size()) +
                                                 " bytes; 16 to 63 needed)");
            return std::nullopt;
        }
        report_.spoolTime = spoolTime;
        return spoolTime.substr(spoolTime.size() - kBlock);
    }

    RecordCode readCode(std::string_view codeKey, std::string_view copyKey,
                        const std::optional<std::string>& key) {
        RecordCode code;
        std::optional<std::string> digits = text(codeKey, true);
        std::optional<std::string> copy = text(copyKey, true);
        if (!digits) {
            if (lookup_(codeKey).kind == RecordValue::Kind::Absent && copy)
                fault(copyKey, "encrypted copy without its code");
            return code;
        }
        code.present = true;
        std::optional<std::string> bytes = decodeUpperHex(*digits);
        if (!bytes || bytes->empty() || bytes->size() > kMaxCodeBytes) {
            fault(codeKey, bytes ? "bad code length" : "bad hex");
            return code;
        }
        code.bytes = upToZero(*bytes);
        if (!copy) {
            if (lookup_(copyKey).kind == RecordValue::Kind::Absent) fault(copyKey, "missing key");
            return code;
        }
        std::optional<std::string> cipher = decodeBase64(*copy);
        if (!cipher) {
            fault(copyKey, "bad Base64");
            return code;
        }
        if (!key) {
            fault(copyKey, "cannot be deciphered without a good spool time");
            return code;
        }
        std::string expected = code.bytes;
        expected.resize((expected.size() + kBlock - 1) / kBlock * kBlock, '\0');
        // Only whole blocks can be deciphered: any other length matches no code. The cipher is
        // AES-128-ECB without padding, with nettle's block cipher (a key schedule and one call
        // for the blocks), loaded here at the first copy to decipher.
        if (!cipher->empty() && cipher->size() % kBlock == 0) {
            Result<std::string> plain = detail::decipherAes128Ecb(*cipher, *key);
            // A copy that cannot be deciphered here is not known to match: the record is not
            // consistent as far as this check can tell, and the fault says why.
            if (!plain) {
                report_.uncheckable = plain.reason();
                fault(copyKey, "cannot be checked (" + plain.reason() + ")");
                return code;
            }
            code.copyMatches = *plain == expected;
        }
        if (!code.copyMatches) fault(copyKey, "encrypted copy does not match its code");
        return code;
    }

    const RecordLookup& lookup_;
    RecordReport report_;
};

}  // namespace

std::optional<std::string> decodeUpperHex(std::string_view digits) {
    if (digits.size() % 2) return std::nullopt;
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = printcheck::upperHexDigitValue(digits[i]);
        const int low = printcheck::upperHexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

RecordReport checkRecord(const RecordLookup& lookup) { return Checker(lookup).run(); }

}  // namespace printcheck
