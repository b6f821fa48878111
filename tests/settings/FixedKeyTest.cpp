#include "settings/FixedKey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Diagnostics.h"

namespace {

using Key = std::array<unsigned char, kAesKeyBytes>;
constexpr Key kFipsKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr Key kZeroKey{};

Key toKey(const AesKeyBytes& bytes) {
    Key key;
    std::copy(std::begin(bytes), std::end(bytes), key.begin());
    return key;
}

Key parsed(const std::string& text, bool& valid) {
    AesKeyBytes key;
    valid = parseFixedKey(text.data(), text.size(), key);
    return toKey(key);
}

TEST(FixedKey, ParsesExactly32HexDigitsOfEitherCaseWithWhiteSpaceAround) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"2b7e151628aed2a6abf7158809cf4f3c", true},
        {"2B7E151628AED2A6ABF7158809CF4F3C", true},
        {" \t2b7e151628AED2A6abf7158809cf4f3c\r\n", true},
        {"2b7e151628aed2a6abf7158809cf4f3", false},    // 31 digits
        {"2b7e151628aed2a6abf7158809cf4f3c0", false},  // 33 digits
        {"2b7e151628aed2a6 abf7158809cf4f3c", false},  // white space inside
        {"2b7e151628aed2a6abf7158809cf4f3g", false},   // not a digit at the very end
        {"0x2b7e151628aed2a6abf7158809cf4f", false},   // a prefix is not a digit
        {std::string("2b7e151628aed2a6abf7158809cf4f3c\0", 33), false},  // a zero byte is no space
        {"", false},
        {"   \n", false},
    };
    for (const auto& c : cases) {
        bool valid = false;
        const Key key = parsed(c.text, valid);
        EXPECT_EQ(valid, c.valid) << '"' << c.text << '"';
        EXPECT_EQ(key, c.valid ? kFipsKey : kZeroKey) << '"' << c.text << '"';
    }
}

TEST(FixedKey, ReadsAKeyFileOfAtMost256Bytes) {
    const std::string key = "2b7e151628aed2a6abf7158809cf4f3c";
    struct Case {
        std::string contents;
        bool valid;
    };
    const std::vector<Case> cases = {
        {key + "\n", true},
        {key + std::string(256 - key.size(), ' '), true},   // exactly the largest file
        {key + std::string(257 - key.size(), ' '), false},  // one byte too long
        {"not a key\n", false},
    };
    // Named by process, so that two builds' test runs at the same time do not share the file.
    const std::string path =
        ::testing::TempDir() + "settings_test_fixed_key." + std::to_string(getpid());
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.contents;
        ::chmod(path.c_str(), 0600);  // whatever the umask, the file is the owner's alone
        AesKeyBytes read;
        EXPECT_EQ(readFixedKeyFile(path.c_str(), read), c.valid) << c.contents.size();
        EXPECT_EQ(toKey(read), c.valid ? kFipsKey : kZeroKey) << c.contents.size();
    }
    std::remove(path.c_str());

    AesKeyBytes read;
    EXPECT_FALSE(readFixedKeyFile(path.c_str(), read)) << "a missing file holds no key";
    EXPECT_FALSE(readFixedKeyFile(nullptr, read));
}

// Collects what the platform reports while it lives.
class Reasons {
public:
    Reasons()
        : old_(setDiagnosticHandler(
              [this](std::string_view reason) { list.emplace_back(reason); })) {}
    ~Reasons() { setDiagnosticHandler(std::move(old_)); }
    std::vector<std::string> list;

private:
    DiagnosticHandler old_;
};

TEST(FixedKey, AKeyFileThatIsNotAPlainPrivateFileGivesNoKeyAndSaysWhy) {
    namespace fs = std::filesystem;
    const std::string key = "2b7e151628aed2a6abf7158809cf4f3c";
    // A directory of its own per run: a reason is told once per path and problem, so each run
    // must use new paths.
    static int run = 0;
    const fs::path dir =
        fs::path(::testing::TempDir()) /
        ("settings_test_key_files." + std::to_string(getpid()) + "." + std::to_string(run++));
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::string& contents, mode_t mode) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        ::chmod(path.c_str(), mode);
        return path;
    };
    const fs::path good = write("good", key + "\n", 0600);
    const fs::path link = dir / "link";
    fs::create_symlink(good, link);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path directory = dir / "directory";
    fs::create_directory(directory);

    struct Case {
        fs::path path;
        const char* problem;  // none: the key is read
    };
    const std::vector<Case> cases = {
        {link, nullptr},               // checked as opened: a link to a good file is a good file
        {fifo, "not a regular file"},  // would block an open that waits for a writer
        {directory, "not a regular file"},
        {write("group-writable", key, 0620), "writable by group or others"},
        {write("world-writable", key, 0602), "writable by group or others"},
        {write("oversize", key + std::string(257 - key.size(), ' '), 0600), "larger than 256"},
        {write("no-key", "not a key\n", 0600), "does not hold a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        Reasons reasons;
        AesKeyBytes read;
        EXPECT_EQ(readFixedKeyFile(c.path.c_str(), read), c.problem == nullptr);
        EXPECT_EQ(toKey(read), c.problem ? kZeroKey : kFipsKey);
        if (!c.problem) {
            EXPECT_TRUE(reasons.list.empty());
            continue;
        }
        ASSERT_EQ(reasons.list.size(), 1u);
        const std::string& reason = reasons.list[0];
        EXPECT_NE(reason.find(c.path.string()), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.problem), std::string::npos) << reason;
        EXPECT_EQ(reason.find("2b7e"), std::string::npos) << "the reason quotes no key bytes";
    }

    Reasons reasons;
    AesKeyBytes read;
    EXPECT_FALSE(readFixedKeyFile((dir / "missing").c_str(), read));
    EXPECT_TRUE(reasons.list.empty()) << "no file is no key, and nothing to say";
    fs::remove_all(dir);
}

}  // namespace

namespace {

// The kept key follows the file (looked at each time here): a file rewritten with another key of the same length, made
// writable by others, removed or put back, gives what a fresh read would give at the next use.
TEST(FixedKey, AKeptKeyFollowsEveryChangeOfItsFile) {
    const std::string path =
        ::testing::TempDir() + "settings_test_kept_key." + std::to_string(getpid());
    auto write = [&](const std::string& contents, mode_t mode) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        ::chmod(path.c_str(), mode);
    };
    auto load = [&](bool& found) {
        AesKeyBytes key;
        found = loadFixedKeyFile(path.c_str(), key, std::chrono::nanoseconds(0));
        return toKey(key);
    };
    const std::string fips = "2b7e151628aed2a6abf7158809cf4f3c\n";
    const std::string zeros = "00000000000000000000000000000000\n";
    bool found = false;

    write(fips, 0600);
    EXPECT_EQ(load(found), kFipsKey);
    EXPECT_TRUE(found);
    EXPECT_EQ(load(found), kFipsKey) << "kept between uses";
    write(zeros, 0600);  // the same size: the file's times tell the change
    EXPECT_EQ(load(found), kZeroKey);
    EXPECT_TRUE(found) << "the all-zero key is a key";
    write(fips, 0600);
    ::chmod(path.c_str(), 0666);
    EXPECT_EQ(load(found), kZeroKey);
    EXPECT_FALSE(found) << "a file others may write gives no key";
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(load(found), kFipsKey);
    std::remove(path.c_str());
    EXPECT_EQ(load(found), kZeroKey);
    EXPECT_FALSE(found) << "a removed file gives no key at once";
    write(fips, 0600);
    EXPECT_EQ(load(found), kFipsKey);

    // Within the interval, the file is not looked at: a change shows once it has passed.
    AesKeyBytes key;
    ASSERT_TRUE(loadFixedKeyFile(path.c_str(), key, std::chrono::hours(1)));
    write(zeros, 0600);
    ASSERT_TRUE(loadFixedKeyFile(path.c_str(), key, std::chrono::hours(1)));
    EXPECT_EQ(toKey(key), kFipsKey) << "not looked at again within the interval";
    EXPECT_EQ(load(found), kZeroKey) << "looked at once the interval has passed";
    std::remove(path.c_str());
}

}  // namespace
