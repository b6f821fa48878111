// The system-version probe: the integer of each component of ProductVersion is that of its
// leading decimal digits, so no blank, sign or other text before them counts as a number.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "billingcode/billingcode.h"
#include "tests/support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;

// A system version file whose ProductVersion is `productVersion`, and the platform pointed at it
// for the life of the object.
class VersionFile {
public:
    explicit VersionFile(const std::string& productVersion)
        : path_(fs::path(::testing::TempDir()) / "SystemProbeTest-SystemVersion.plist"),
          env_("PDE_SYSTEM_VERSION_FILE", path_.c_str()) {
        std::ofstream out(path_);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << "  <key>ProductVersion</key>\n  <string>" << productVersion << "</string>\n"
            << "</dict>\n</plist>\n";
    }
    ~VersionFile() { fs::remove(path_); }

private:
    fs::path path_;
    ScopedEnv env_;
};

TEST(SystemProbe, ComponentsTakeTheirLeadingDigitsOnly) {
    struct Case {
        const char* productVersion;
        int32_t major, minor, patch;  // starting from the caller's 7.8.9
        bool laterThanTiger;
    };
    const Case cases[] = {
        {"10.5.3", 10, 5, 3, true},
        {"10.+5", 10, 0, 9, false},  // a sign is not a digit
        {"10.-5", 10, 0, 9, false},
        {"10. 5", 10, 0, 9, false},  // nor is a blank
        {"10.\t5", 10, 0, 9, false},
        {" 11.0", 0, 0, 9, false},  // a blank before the major too
        {"+11.0", 0, 0, 9, false},
        {"10.5a.7b", 10, 5, 7, true},  // digits up to the first other character
        {"10.05", 10, 5, 9, true},     // leading zeros are digits
        {"10..2", 10, 0, 2, false},    // an empty component is 0
        {"10.", 10, 0, 9, false},
        {"", 0, 8, 9, false},                  // one empty component: major only
        {"10.\xEF\xBC\x95", 10, 0, 9, false},  // FULLWIDTH DIGIT FIVE is not a decimal digit here
        // A run of digits past 32 bits saturates at INT32_MAX, whatever follows.
        {"99999999999.4", INT32_MAX, 4, 9, true},
        {"10.2147483648", 10, INT32_MAX, 9, true},
        {"10.2147483647", 10, INT32_MAX, 9, true},
        {"10.000000000000000000005", 10, 5, 9, true},  // zeros alone never saturate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.productVersion + "\"");
        VersionFile file(c.productVersion);
        int32_t major = 7, minor = 8, patch = 9;
        get_system_version(&major, &minor, &patch);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(patch, c.patch);
        EXPECT_EQ(runningOnLeopardOrLater(), c.laterThanTiger);
    }
}

}  // namespace
