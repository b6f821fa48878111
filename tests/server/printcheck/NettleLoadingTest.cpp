// The record's check loads nettle at the first encrypted copy it deciphers, not before: a job
// whose record has nothing to decipher never loads it. A program of its own, since a process
// loads nettle once; its tests run in this order (and each alone under CTest).
#include <link.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/server/printcheck/RecordFixture.h"

namespace {

using namespace record_fixture;

// Whether this process has loaded nettle.
bool nettleLoaded() {
    return dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void*) {
                   return info->dlpi_name != nullptr &&
                                  std::strstr(info->dlpi_name, "/libnettle.") != nullptr
                              ? 1
                              : 0;
               },
               nullptr) != 0;
}

TEST(NettleLoading, ARecordWithNothingToDecipherDoesNotLoadIt) {
    ASSERT_FALSE(nettleLoaded()) << "nettle was loaded before any record was checked";
    struct Case {
        const char* what;
        Record changes;  // over a good record; an absent value removes the key
        bool whole = true;
    };
    const printcheck::RecordValue absent{};
    const std::vector<Case> cases = {
        {"no record at all", {}, false},
        {"no copies", {{"bc.mainCode2", absent}, {"bc.subCode2", absent}}},
        {"codes off, without codes or copies",
         {{"bc.mainCodecb", text("0")},
          {"bc.mainCode", absent},
          {"bc.mainCode2", absent},
          {"bc.subCodecb", text("0")},
          {"bc.subCode", absent},
          {"bc.subCode2", absent}}},
        {"no spool time to decipher with", {{"spoolTime", absent}}},
        {"copies that are not Base64",
         {{"bc.mainCode2", text("not Base64!")}, {"bc.subCode2", text("not Base64!")}}},
        {"copies that are not whole blocks",
         {{"bc.mainCode2", text(evp_cipher::base64("15 bytes only.."))},
          {"bc.subCode2", text(evp_cipher::base64(std::string(17, 'x')))}}},
    };
    for (const Case& c : cases) {
        Record record = c.whole ? goodRecord() : Record{};
        for (const auto& [key, value] : c.changes) {
            if (value.kind == printcheck::RecordValue::Kind::Absent)
                record.erase(key);
            else
                record[key] = value;
        }
        const printcheck::RecordReport report = check(record);
        EXPECT_FALSE(nettleLoaded()) << c.what;
        for (const std::string& fault : report.faults)
            EXPECT_EQ(fault.find("cannot be checked"), std::string::npos)
                << c.what << ": " << fault;
    }
}

TEST(NettleLoading, TheFirstCopyToDecipherLoadsItAndAGoodRecordPasses) {
    const printcheck::RecordReport report = check(goodRecord());
    EXPECT_EQ(report.faults, std::vector<std::string>{});
    EXPECT_TRUE(report.mainCode.copyMatches && report.subCode.copyMatches);
    EXPECT_TRUE(nettleLoaded());
}

}  // namespace
