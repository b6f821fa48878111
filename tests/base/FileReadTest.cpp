// The bounded small-file reader both sides use: a regular file within its limit is read whole;
// anything else is refused with its reason and kind, a FIFO without waiting for a writer.
#include "base/FileRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ReadSmallFile, ReadsARegularFileWithinItsLimitAndRefusesAnythingElse) {
    char pattern[] = "/tmp/bc-fileread-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "ten") << "0123456789";
    std::ofstream(folder / "empty");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::size_t limit;
        const char* contents;  // null: refused
        const char* reason;
        FailureKind kind;
    };
    const Case cases[] = {
        {"ten", 10, "0123456789", "", FailureKind::Other},
        {"empty", 0, "", "", FailureKind::Other},
        {"ten", 9, nullptr, "larger than 9 bytes", FailureKind::InvalidInput},
        {"fifo", 10, nullptr, "not a regular file", FailureKind::InvalidInput},  // not waited on
        {".", 10, nullptr, "not a regular file", FailureKind::InvalidInput},
        {"missing", 10, nullptr, "No such file or directory", FailureKind::NotFound},
    };
    for (const Case& c : cases) {
        const Result<std::string> read = readSmallFile(folder / c.name, c.limit);
        if (c.contents) {
            ASSERT_TRUE(read) << c.name << ": " << read.reason();
            EXPECT_EQ(*read, c.contents);
        } else {
            EXPECT_FALSE(read) << c.name;
            EXPECT_EQ(read.reason(), c.reason) << c.name;
            EXPECT_EQ(read.kind(), c.kind) << c.name;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
