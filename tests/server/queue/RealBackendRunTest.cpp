// billingcode starting the real backend as cupsd starts one: which files it runs, as which
// user, what the journal says of a backend that does not start, and that the backend does not
// outlive the wrapper. A folder of the test's own holds the configuration, the backends (the
// stand-in real backend, copies of it at several modes, scripts) and what they write.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "tests/support/RecordOptions.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RealBackendRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty()) << "no temporary folder";
        root_ = temp_.path();
        // lp reaches the programs and writes what it was given; as cupsd requires of the
        // folder of a backend it runs as root, only its owner may write bin/backend
        for (const char* folder : {"", "conf", "bin", "bin/backend", "out"}) {
            fs::create_directories(root_ / folder);
            fs::permissions(root_ / folder, fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
        }
        fs::permissions(root_ / "out", fs::perms::all);
        fs::copy_file(BC_FAKE_BACKEND, root_ / "bin/fake");
        fs::permissions(root_ / "bin/fake", static_cast<fs::perms>(0755));
        std::ofstream(root_ / "conf/billingcode.conf")
            << "Journal " << (root_ / "journal.sqlite").string() << "\n";
    }

    // bin/backend/NAME: the stand-in backend, or a script that runs it, at `mode`.
    fs::path backend(const std::string& name, mode_t mode, bool script = false) {
        const fs::path path = root_ / "bin/backend" / name;
        if (script)
            std::ofstream(path) << "#!/bin/sh\nexec " << (root_ / "bin/fake").string()
                                << " \"$@\"\n";
        else
            fs::copy_file(root_ / "bin/fake", path);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    testing_programs::EnvironmentChanges environment(const std::string& scheme) const {
        return {{"CUPS_SERVERROOT", (root_ / "conf").string()},
                {"CUPS_SERVERBIN", (root_ / "bin").string()},
                {"DEVICE_URI", "billingcode:" + scheme + "://printer.example/q"},
                {"PRINTER", "Office"},
                {"FAKE_STATUS", std::nullopt},
                {"FAKE_LINGER_FD", std::nullopt},
                {"FAKE_OUT", (root_ / "out").string()}};
    }

    testing_programs::ProgramOutcome job(int id, const std::string& scheme) {
        return testing_programs::runProgram(BC_BACKEND,
                                            {std::to_string(id), "alice", "t", "1", kOptions},
                                            "%!PS\n", environment(scheme));
    }

    // What a backend wrote before (as root, files another user may not write again).
    void clearOut() {
        for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "out"))
            fs::remove(entry.path());
    }

    // The user the stand-in backend ran as, from what it wrote ("uid N gid ..."); none when it
    // did not run.
    std::optional<uid_t> ranAs() const {
        const std::string process = readFile(root_ / "out/process");
        if (!process.starts_with("uid ")) return std::nullopt;
        return static_cast<uid_t>(std::stoul(process.substr(4)));
    }

    std::optional<journal::Entry> lastEntry() const {
        journal::OpenOptions readOnly;
        readOnly.write = false;
        Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal((root_ / "journal.sqlite").string(), readOnly);
        if (!opened) return std::nullopt;
        Result<std::vector<journal::Entry>> all =
            (*opened)->entries(0, std::numeric_limits<std::int64_t>::max());
        if (!all || all->empty()) return std::nullopt;
        return all->back();
    }

    const std::string kOptions = record_options::record("ACC-1", std::nullopt);
    testing_files::TempFolder temp_{"bc-real-"};  // removed with what it holds
    fs::path root_;
};

// As root, a backend runs as root exactly when cupsd would run it as root (neither group nor
// others may write it, others may not execute it), else as lp; as a user, as that user. The
// file runs by the descriptor it was checked by, scripts included.
TEST_F(RealBackendRun, RunsEachBackendFileAsTheUserCupsdWould) {
    const bool root = geteuid() == 0;
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    fs::create_directories(root_ / "elsewhere");
    fs::copy_file(root_ / "bin/fake", root_ / "elsewhere/fake");
    ASSERT_EQ(chmod((root_ / "elsewhere/fake").c_str(), 0744), 0);
    fs::create_symlink(root_ / "elsewhere/fake", root_ / "bin/backend/linked");
    struct Case {
        const char* scheme;
        mode_t mode;  // 0: made above
        bool script;
        bool asRoot;
    };
    const Case cases[] = {
        {"p700", 0700, false, true},  {"p744", 0744, false, true},  {"p750", 0750, false, true},
        {"p755", 0755, false, false}, {"p711", 0711, false, false}, {"s744", 0744, true, true},
        {"s755", 0755, true, false},  {"linked", 0, false, true},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        if (c.mode) backend(c.scheme, c.mode, c.script);
        clearOut();
        const auto outcome = job(++id, c.scheme);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ranAs(), !root ? getuid() : c.asRoot ? 0 : lp->pw_uid) << outcome.err;
        EXPECT_EQ(readFile(root_ / "out/data"), "%!PS\n");
    }
}

// A backend that does not start has failed (CUPS_BACKEND_FAILED), in the job's exit status and
// in the journal, where an entry without a backend status would be a job still printing.
TEST_F(RealBackendRun, ABackendThatDoesNotStartIsAccountedAsFailed) {
    backend("readonly", 0644);
    std::ofstream(root_ / "bin/backend/text") << "not a program\n";
    ASSERT_EQ(chmod((root_ / "bin/backend/text").c_str(), 0755), 0);
    const fs::path others = backend("others", 0700);
    backend("writable", 0775);
    const uid_t nobody = getpwnam("nobody")->pw_uid;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(others.c_str(), nobody, 0), 0);
    }
    backend("asLp", 0755);
    struct Case {
        const char* scheme;
        const char* said;
        bool onlyAsRoot;  // cupsd's checks of owner and mode, and the change of user
        const char* cupsFilesConf = "";
    };
    const Case cases[] = {
        {"missing", "missing: No such file", false},
        {"readonly", "readonly: Permission denied", false},
        {"text", "text: Exec format error", false},
        {"others", "owned by uid", true},
        {"writable", "may be written by its group", true},
        {"asLp", "no user no-such-user-here", true, "User no-such-user-here\n"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        if (c.onlyAsRoot && geteuid() != 0) continue;
        std::ofstream(root_ / "conf/cups-files.conf") << c.cupsFilesConf;
        clearOut();
        const auto outcome = job(++id, c.scheme);
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.err.find("ERROR: billingcode: cannot run the real backend"),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(root_ / "out/process"));
        const std::optional<journal::Entry> entry = lastEntry();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->jobId, id);
        EXPECT_EQ(entry->backendStatus, 1);
    }
}

// cupsd ends a backend that outstays its cancel with SIGKILL, and the wrapper is that backend:
// the real backend, still at work, must end with it (cupsd may run the job again). As root the
// stand-in runs as lp, which a change of user between tying it to the wrapper and running it
// would undo. The stand-in holds a pipe of the test's: its end of file is the backend gone.
TEST_F(RealBackendRun, AKilledWrapperTakesItsRealBackendAlong) {
    backend("held", 0755);
    int input[2], held[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    constexpr int kHeldFd = 9;
    testing_programs::EnvironmentChanges changes = environment("held");
    changes.push_back({"FAKE_LINGER_FD", std::to_string(kHeldFd)});
    const pid_t wrapper = fork();
    if (wrapper == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(held[1], kHeldFd);  // without close-on-exec: the wrapper and its backend keep it
        for (const auto& change : changes)
            if (change.value)
                setenv(change.name.c_str(), change.value->c_str(), 1);
            else
                unsetenv(change.name.c_str());
        execl(BC_BACKEND, BC_BACKEND, "7", "alice", "t", "1", kOptions.c_str(), nullptr);
        _exit(127);
    }
    close(input[0]);
    close(held[1]);
    // the document has begun, and goes on: the wrapper is copying it when it is killed
    ASSERT_EQ(write(input[1], "%!PS\n", 5), 5);
    char text[32] = {};
    const ssize_t got = read(held[0], text, sizeof text - 1);
    ASSERT_EQ(kill(wrapper, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(wrapper, &status, 0), wrapper);
    close(input[1]);
    ASSERT_GT(got, 0) << "the real backend did not start";
    const pid_t backendPid = static_cast<pid_t>(std::stol(text));
    pollfd gone{held[0], POLLIN, 0};
    char rest = 0;
    const bool ended = poll(&gone, 1, 30000) == 1 && read(held[0], &rest, 1) == 0;
    if (!ended) {
        // "PID (NAME) STATE PARENT ..."
        const std::string stat = readFile("/proc/" + std::to_string(backendPid) + "/stat");
        std::istringstream fields(stat.substr(std::min(stat.size(), stat.rfind(") ") + 2)));
        std::string state, parent;
        fields >> state >> parent;
        kill(backendPid, SIGKILL);
        ADD_FAILURE() << "the real backend " << backendPid
                      << " lives on after the wrapper was killed: state " << state << ", parent "
                      << parent;
    }
    close(held[0]);
}

}  // namespace
