// Test helpers for the system-version probe: a system version file with the ProductVersion a
// case gives, the platform pointed at it, and the check of what get_system_version() and
// runningOnLeopardOrLater() make of it. The tables of cases stay with the tests they belong to.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "billingcode/billingcode.h"
#include "tests/support/ScopedEnv.h"

namespace system_version_cases {

// A ProductVersion text and what the probe makes of it.
struct SystemVersionCase {
    const char* productVersion;   // none: the file has no ProductVersion
    int32_t major, minor, patch;  // starting from the caller's 7.8.9
    bool laterThanTiger;
};

// A system version file (with a ProductName, and a ProductVersion unless it is none), and the
// platform pointed at it for the life of the object. The file is the process's own, so tests
// that run at the same time do not read each other's.
class SystemVersionFile {
public:
    explicit SystemVersionFile(const char* productVersion)
        : path_(std::filesystem::path(::testing::TempDir()) /
                ("SystemVersion-" + std::to_string(getpid()) + ".plist")),
          env_("PDE_SYSTEM_VERSION_FILE", path_.c_str()) {
        std::ofstream out(path_);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        if (productVersion)
            out << "  <key>ProductVersion</key>\n  <string>" << productVersion << "</string>\n";
        out << "  <key>ProductName</key>\n  <string>Test System</string>\n</dict>\n</plist>\n";
    }
    SystemVersionFile(const SystemVersionFile&) = delete;
    SystemVersionFile& operator=(const SystemVersionFile&) = delete;
    ~SystemVersionFile() { std::filesystem::remove(path_); }

private:
    std::filesystem::path path_;
    ScopedEnv env_;
};

// Probes each case's file from the caller's 7.8.9 and checks the components it gives and
// whether the system counts as later than 10.4.
inline void expectProbes(std::span<const SystemVersionCase> cases) {
    for (const SystemVersionCase& c : cases) {
        SCOPED_TRACE(c.productVersion ? "\"" + std::string(c.productVersion) + "\""
                                      : std::string("(no ProductVersion)"));
        SystemVersionFile file(c.productVersion);
        int32_t major = 7, minor = 8, patch = 9;
        get_system_version(&major, &minor, &patch);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(patch, c.patch);
        EXPECT_EQ(runningOnLeopardOrLater(), c.laterThanTiger);
    }
}

}  // namespace system_version_cases
