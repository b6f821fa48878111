// The printing side's check of the record, on records made here apart from the plug-in: hex by
// hand, each encrypted copy enciphered by EVP (tests/support/EvpCipher.h). A good record reads
// back whole; each way a record can be wrong gives exactly the faults a printer would name, at
// the limits of the record's form, and never a code or the spool time.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "printcheck/Ascii.h"
#include "printcheck/RecordCheck.h"
#include "printcheck/RecordKeys.h"
#include "tests/support/EvpCipher.h"

namespace {

const std::string kSpoolTime = "Tue, 22 Dec 2026 19:00:00 +0000";  // 31 bytes

std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// The encrypted copy of `code` (up to its first zero byte, zero-filled to whole blocks) under the
// last 16 bytes of `spoolTime`, in Base64.
std::string copyOf(const std::string& code, const std::string& spoolTime) {
    std::string plain = code.substr(0, code.find('\0'));
    plain.resize((plain.size() + 15) / 16 * 16, '\0');
    return evp_cipher::base64(
        evp_cipher::encrypt(plain, spoolTime.substr(spoolTime.size() - 16)).value_or(""));
}

printcheck::RecordValue text(std::string value) {
    return {printcheck::RecordValue::Kind::Text, std::move(value)};
}
const printcheck::RecordValue kAbsent{};
const printcheck::RecordValue kNotText{printcheck::RecordValue::Kind::NotText, {}};

// A job's record by short key.
using Record = std::map<std::string, printcheck::RecordValue>;

// A consistent record: both switches on, hold off, main code ACC-1, sub code S-7.
Record goodRecord(const std::string& spoolTime = kSpoolTime,
                  const std::string& mainCode = "ACC-1") {
    return {{"spoolTime", text(hexOf(spoolTime))},
            {"bc.mainCodecb", text("1")},
            {"bc.mainCode", text(hexOf(mainCode))},
            {"bc.mainCode2", text(copyOf(mainCode, spoolTime))},
            {"bc.subCodecb", text("1")},
            {"bc.subCode", text(hexOf("S-7"))},
            {"bc.subCode2", text(copyOf("S-7", spoolTime))},
            {"bc.holdButton", text("0")}};
}

printcheck::RecordReport check(const Record& record) {
    return printcheck::checkRecord([&record](std::string_view key) {
        auto found = record.find(printcheck::shortKey(key));
        return found == record.end() ? printcheck::RecordValue{} : found->second;
    });
}

TEST(RecordCheck, AGoodRecordReadsBackWhole) {
    const printcheck::RecordReport report = check(goodRecord());
    EXPECT_EQ(report.faults, std::vector<std::string>{});
    EXPECT_EQ(report.mainSwitch, true);
    EXPECT_EQ(report.subSwitch, true);
    EXPECT_EQ(report.hold, false);
    EXPECT_EQ(report.spoolTime, kSpoolTime);
    EXPECT_TRUE(report.mainCode.present && report.mainCode.copyMatches);
    EXPECT_EQ(report.mainCode.bytes, "ACC-1");
    EXPECT_TRUE(report.subCode.present && report.subCode.copyMatches);
    EXPECT_EQ(report.subCode.bytes, "S-7");
    EXPECT_EQ(report.presentKeys, std::vector<std::string>(std::begin(printcheck::kRecordKeys),
                                                           std::end(printcheck::kRecordKeys)));
}

TEST(RecordCheck, EachFaultIsNamedByItsKeyAndNeverShowsACodeOrTheSpoolTime) {
    auto lowerCase = [](std::string hex) {
        for (char& c : hex) c = printcheck::asciiLower(c);
        return hex;
    };
    struct Case {
        const char* what;
        Record record;
        std::map<std::string, printcheck::RecordValue> changes;
        std::vector<std::string> faults;
    };
    const std::string cannot = "cannot be deciphered without a good spool time";
    const std::vector<Case> cases = {
        {"no record at all",
         {},
         {},
         {"spoolTime: missing key", "bc.mainCodecb: missing key", "bc.subCodecb: missing key",
          "bc.holdButton: missing key"}},
        // The spool time: upper-case hex of 16 to 63 bytes up to the first zero byte; without
        // one no copy can be deciphered.
        {"no spool time",
         goodRecord(),
         {{"spoolTime", kAbsent}},
         {"spoolTime: missing key", "bc.mainCode2: " + cannot, "bc.subCode2: " + cannot}},
        {"spool time in lower-case hex",
         goodRecord(),
         {{"spoolTime", text(lowerCase(hexOf(kSpoolTime)))}},
         {"spoolTime: bad hex", "bc.mainCode2: " + cannot, "bc.subCode2: " + cannot}},
        {"spool time of 15 bytes",
         goodRecord(),
         {{"spoolTime", text(hexOf(std::string(15, 'x')))}},
         {"spoolTime: bad spool time (15 bytes; 16 to 63 needed)", "bc.mainCode2: " + cannot,
          "bc.subCode2: " + cannot}},
        {"spool time of 64 bytes",
         goodRecord(),
         {{"spoolTime", text(hexOf(std::string(64, 'x')))}},
         {"spoolTime: bad spool time (64 bytes; 16 to 63 needed)", "bc.mainCode2: " + cannot,
          "bc.subCode2: " + cannot}},
        {"spool time of 16 bytes", goodRecord(std::string(16, 'a')), {}, {}},
        {"spool time of 63 bytes", goodRecord(std::string(63, 'b')), {}, {}},
        // Only the spool time's last 16 bytes are the key.
        {"copies made under another spool time",
         goodRecord("Tue, 22 Dec 2026 19:00:01 +0000"),
         {{"spoolTime", text(hexOf(kSpoolTime))}},
         {"bc.mainCode2: encrypted copy does not match its code",
          "bc.subCode2: encrypted copy does not match its code"}},
        {"copies made under a spool time with the same last 16 bytes",
         goodRecord("Wed, 23 Dec 2026 19:00:00 +0000"),
         {{"spoolTime", text(hexOf(kSpoolTime))}},
         {}},
        // Switches are "0" or "1" and text.
        {"a switch of 2",
         goodRecord(),
         {{"bc.mainCodecb", text("2")}},
         {"bc.mainCodecb: bad switch (not \"0\" or \"1\")"}},
        {"a hold button that is not text",
         goodRecord(),
         {{"bc.holdButton", kNotText}},
         {"bc.holdButton: not a text value"}},
        {"no hold button",
         goodRecord(),
         {{"bc.holdButton", kAbsent}},
         {"bc.holdButton: missing key"}},
        // Codes: 1 to 32 bytes of upper-case hex, each with its copy; none at all is no fault.
        {"a 32-byte code", goodRecord(kSpoolTime, std::string(32, 'Z')), {}, {}},
        {"a 33-byte code",
         goodRecord(kSpoolTime, std::string(33, 'Z')),
         {},
         {"bc.mainCode: bad code length"}},
        {"an empty code",
         goodRecord(),
         {{"bc.mainCode", text("")}},
         {"bc.mainCode: bad code length"}},
        {"a code in lower-case hex",
         goodRecord(),
         {{"bc.mainCode", text("4143432d31")}},
         {"bc.mainCode: bad hex"}},
        {"neither the main code nor its copy",
         goodRecord(),
         {{"bc.mainCodecb", text("0")}, {"bc.mainCode", kAbsent}, {"bc.mainCode2", kAbsent}},
         {}},
        {"a copy without its code",
         goodRecord(),
         {{"bc.mainCode", kAbsent}},
         {"bc.mainCode2: encrypted copy without its code"}},
        {"a code without its copy",
         goodRecord(),
         {{"bc.subCode2", kAbsent}},
         {"bc.subCode2: missing key"}},
        {"a copy that is not text",
         goodRecord(),
         {{"bc.subCode2", kNotText}},
         {"bc.subCode2: not a text value"}},
        {"a copy that is not Base64",
         goodRecord(),
         {{"bc.mainCode2", text("not Base64!")}},
         {"bc.mainCode2: bad Base64"}},
        {"the copy of the other code",
         goodRecord(),
         {{"bc.mainCode2", text(copyOf("S-7", kSpoolTime))}},
         {"bc.mainCode2: encrypted copy does not match its code"}},
        // Zero-filled, not padded: a copy of the code's bytes with a one-byte tail does not match.
        {"a copy of the code and a byte more",
         goodRecord(),
         {{"bc.mainCode2", text(copyOf("ACC-1x", kSpoolTime))}},
         {"bc.mainCode2: encrypted copy does not match its code"}},
    };
    const std::vector<std::string> secrets = {hexOf("ACC-1"), "ACC-1",           hexOf("S-7"),
                                              "S-7",          hexOf(kSpoolTime), kSpoolTime};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record record = c.record;
        for (const auto& [key, value] : c.changes) record[key] = value;
        const printcheck::RecordReport report = check(record);
        EXPECT_EQ(report.faults, c.faults);
        for (const std::string& fault : report.faults)
            for (const std::string& secret : secrets)
                EXPECT_EQ(fault.find(secret), std::string::npos) << fault;
    }
}

// The key is taken from the spool time's text before its first zero byte, and a copy holds the
// code's bytes before its first zero byte.
TEST(RecordCheck, ACodeAndTheSpoolTimeReadUpToTheirFirstZeroByte) {
    Record record = goodRecord(std::string(20, 'c'), std::string("ACC\0"
                                                                 "1",
                                                                 5));
    record["spoolTime"] = text(hexOf(std::string(20, 'c') + std::string(1, '\0') + "tail"));
    const printcheck::RecordReport report = check(record);
    EXPECT_EQ(report.faults, std::vector<std::string>{});
    EXPECT_EQ(report.spoolTime, std::string(20, 'c'));
    EXPECT_EQ(report.mainCode.bytes, "ACC");
}

// The record's hexadecimal form (two upper-case digits a byte) and the ASCII both ends read.
TEST(RecordCheck, HexAndAsciiAsThePrinterReadsThem) {
    struct Hex {
        const char* digits;
        std::optional<std::string> bytes;
    };
    const std::vector<Hex> hex = {
        {"", ""},
        {"4A", "J"},
        {"00FF", std::string("\0\xFF", 2)},
        {"4a", std::nullopt},   // lower case is not the record's form
        {"414", std::nullopt},  // an odd digit
        {"4G", std::nullopt},
        {"4 ", std::nullopt},
    };
    for (const Hex& h : hex) EXPECT_EQ(printcheck::decodeUpperHex(h.digits), h.bytes) << h.digits;

    EXPECT_TRUE(printcheck::equalsIgnoringCase("True", "tRUE"));
    EXPECT_FALSE(printcheck::equalsIgnoringCase("True", "Tru"));
    // Only A-Z fold: not the letters of Latin-1 or UTF-8, whatever the locale.
    EXPECT_FALSE(printcheck::equalsIgnoringCase("\xC9", "\xE9"));
    EXPECT_FALSE(printcheck::equalsIgnoringCase("\xC3\x89", "\xC3\xA9"));

    EXPECT_EQ(printcheck::shortKey("vellam.print.PrintSettings.bc.extra"), "bc.extra");
    EXPECT_EQ(printcheck::shortKey("com.other.key"), "com.other.key");
}

}  // namespace
