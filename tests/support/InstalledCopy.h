// Test helper: the build installed (`cmake --install`) into a folder of its own that every user
// may reach, for a test that runs one of the build's programs as another user. A build tree may
// lie under a folder only its owner can enter (a temporary folder of mode 0700, as a CI's clone
// is), where such a user could start neither the program nor load its libraries and bundle;
// installed, the programs find both beside them, as on a machine they are installed on. The
// folder is removed when the test program ends.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/RunProgram.h"

namespace testing_install {

class InstalledCopy {
public:
    // The prefix the build at `build` is installed into, made on the first call (later calls
    // give the same one); none, with `*error` saying why, when it could not be installed.
    static std::optional<std::filesystem::path> of(const std::string& build, std::string* error) {
        static InstalledCopy copy(build);
        if (!copy.prefix_) *error = copy.error_;
        return copy.prefix_;
    }

    InstalledCopy(const InstalledCopy&) = delete;
    InstalledCopy& operator=(const InstalledCopy&) = delete;
    ~InstalledCopy() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

private:
    explicit InstalledCopy(const std::string& build) {
        std::string pattern = "/tmp/bc-installed-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error_ = "cannot make a folder for the installed copy";
            return;
        }
        folder_ = pattern;
        chmod(folder_.c_str(), 0755);
        const std::filesystem::path prefix = folder_ / "usr";
        const testing_programs::ProgramOutcome installed = testing_programs::runProgram(
            BC_CMAKE_COMMAND, {"--install", build, "--prefix", prefix.string()});
        if (installed.status != 0) {
            error_ = "cmake --install " + build + " failed: " + installed.err + installed.out;
            return;
        }
        prefix_ = prefix;
    }

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> prefix_;
    std::string error_;
};

}  // namespace testing_install
