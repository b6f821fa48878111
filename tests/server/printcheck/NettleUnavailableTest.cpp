// The record's check where nettle cannot be loaded: a record whose copies cannot be deciphered is
// never consistent, and each copy's fault says why. A program of its own: the check loads nettle
// once per process, at its first copy, from the file BILLINGCODE_NETTLE_LIBRARY names, so every
// test here runs with that file missing (or, run by the CTest entry
// printcheck_nettle_unavailable.not_nettle, with a library that is not nettle).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/printcheck/NettleAes.h"
#include "tests/server/printcheck/RecordFixture.h"

namespace {

using namespace record_fixture;
using printcheck::detail::kNettleLibraryVariable;

// The file that stands for nettle in this process: the one CTest gives, else a missing one.
const char* unloadableLibrary() {
    const char* given = std::getenv(kNettleLibraryVariable);
    return given && *given ? given : "/nonexistent/billingcode-test/libnettle.so.8";
}

class UnloadableNettle : public ::testing::Environment {
public:
    void SetUp() override { setenv(kNettleLibraryVariable, unloadableLibrary(), 1); }
};
[[maybe_unused]] auto* const kUnloadable =
    ::testing::AddGlobalTestEnvironment(new UnloadableNettle);

TEST(NettleUnavailable, EachCopyToDecipherIsAFaultThatSaysWhy) {
    const printcheck::RecordReport report = check(goodRecord());
    ASSERT_EQ(report.faults.size(), 2u) << ::testing::PrintToString(report.faults);
    EXPECT_FALSE(report.ok());
    EXPECT_FALSE(report.mainCode.copyMatches);
    EXPECT_FALSE(report.subCode.copyMatches);
    // The codes themselves are read: only their copies could not be checked.
    EXPECT_EQ(report.mainCode.bytes, "ACC-1");
    EXPECT_NE(report.uncheckable.find(unloadableLibrary()), std::string::npos)
        << report.uncheckable;
    const std::vector<std::string> keys = {"bc.mainCode2: ", "bc.subCode2: "};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& fault = report.faults[i];
        EXPECT_EQ(fault.rfind(keys[i] + "cannot be checked (nettle cannot be loaded: ", 0), 0u)
            << fault;
        EXPECT_NE(fault.find(unloadableLibrary()), std::string::npos) << fault;
    }
}

}  // namespace
