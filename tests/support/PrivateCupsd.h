// Test helper: a cupsd of the test's own with two billed queues whose real backend is a stand-in
// that keeps what it gets (tests/server/queue/FakeBackend.c), and programs run to their end.
//
// The cupsd listens only on a local socket in a temporary folder that also holds its
// configuration (billingcode.conf among it), spool, logs and programs, and is stopped and
// removed by stop(). It runs as root, as the system's does: the backend wrapper (mode 0700) as
// root, the stand-in as lp. kOptional's policy is warn, kRequired's require-record; both are raw
// queues (no filters), so the stand-in gets the document as it was sent. start() points
// CUPS_SERVER at the socket, so that libcups in the test and every program the test starts reach
// it; stop() unsets it.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/RunProgram.h"

namespace cupstest {

namespace fs = std::filesystem;
using Environment = testing_programs::EnvironmentChanges;

inline const std::string kCupsd = "/usr/sbin/cupsd";
inline const std::string kLpadmin = "/usr/sbin/lpadmin";
inline const std::string kLp = "/usr/bin/lp";
// The queue that prints jobs without a consistent record (with a warning), and the one that
// cancels them.
inline const std::string kOptional = "bc_optional";
inline const std::string kRequired = "bc_required";

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

using Outcome = testing_programs::ProgramOutcome;

// Runs `program` with `arguments` (no shell), `environment` added to the test's, and `input`
// (a little: it goes into the pipe at once) on its standard input; then, whatever `environment`
// says, in UTC and the C locale without the panel's language and encoding settings.
inline Outcome run(const std::string& program, std::vector<std::string> arguments,
                   const Environment& environment = {}, const std::string& input = "") {
    Environment changes = environment;
    changes.insert(changes.end(), testing_programs::kPlainEnvironment.begin(),
                   testing_programs::kPlainEnvironment.end());
    return testing_programs::runProgram(program, std::move(arguments), input, changes);
}

class PrivateCupsd {
public:
    // `backend` is billingcode, `fakeBackend` the stand-in real backend.
    PrivateCupsd(fs::path backend, fs::path fakeBackend)
        : backend_(std::move(backend)), fake_(std::move(fakeBackend)) {}
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;
    ~PrivateCupsd() { stop(); }

    bool start(std::string* error) {
        std::string pattern = (fs::path(::testing::TempDir()) / "bc-cupsd-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return fail(error, "mkdtemp failed");
        root_ = pattern;
        socket_ = (root_ / "cups.sock").string();
        // the stand-in runs as lp, which must reach it and its output folders
        const fs::perms reachable = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;
        fs::permissions(root_, reachable);
        for (const char* folder : {"conf", "spool", "cache", "state", "log", "out", "bin/filter",
                                   "bin/backend", "bin/daemon", "journal"})
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "out", fs::perms::all);
        for (const std::string& queue : {kOptional, kRequired}) {
            fs::create_directories(root_ / "out" / queue);
            fs::permissions(root_ / "out" / queue, fs::perms::all);
        }
        fs::copy_file(backend_, root_ / "bin/backend/billingcode");
        fs::permissions(root_ / "bin/backend/billingcode", fs::perms::owner_all);
        fs::copy_file(fake_, root_ / "bin/backend/fake");
        fs::permissions(root_ / "bin/backend/fake", reachable);
        for (const char* folder : {"filter", "backend", "daemon"}) {
            std::error_code ignored;
            for (const auto& entry :
                 fs::directory_iterator("/usr/lib/cups/" + std::string(folder), ignored))
                fs::create_symlink(entry.path(), root_ / "bin" / folder / entry.path().filename(),
                                   ignored);
        }
        const std::string r = root_.string();
        writeFile(root_ / "conf/cups-files.conf",
                  "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nCacheDir " + r +
                      "/cache\nStateDir " + r + "/state\nServerBin " + r + "/bin\nAccessLog " + r +
                      "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                      "/log/page_log\nSetEnv FAKE_OUT " + r + "/out\n");
        writeFile(
            root_ / "conf/cupsd.conf",
            "Listen " + socket_ +
                "\nLogLevel debug\nWebInterface No\nBrowsing No\n<Location />\n  Order "
                "allow,deny\n  Allow localhost\n</Location>\n"
                "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        writeFile(root_ / "conf/billingcode.conf",
                  "Journal " + r + "/journal/journal.sqlite\nPolicy warn\n<Queue " + kRequired +
                      ">\n  Policy require-record\n</Queue>\n");

        pid_ = fork();
        if (pid_ == 0) {
            const int log =
                open((r + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            close(log);
            execl(kCupsd.c_str(), kCupsd.c_str(), "-f", "-c", (r + "/conf/cupsd.conf").c_str(),
                  "-s", (r + "/conf/cups-files.conf").c_str(), nullptr);
            _exit(127);
        }
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        for (int tries = 0;; ++tries) {
            if (http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC,
                                            HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr)) {
                httpClose(http);
                break;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return fail(error, "cupsd ended: " + readFile(root_ / "log/cupsd.out"));
            }
            if (tries > 200) return fail(error, "cupsd did not open its socket");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const std::string& queue : {kOptional, kRequired}) {
            Outcome added = run(kLpadmin, {"-p", queue, "-E", "-v", "billingcode:fake://" + queue});
            if (added.status != 0) return fail(error, "lpadmin " + queue + ": " + added.err);
        }
        return true;
    }

    // Stops cupsd (SIGTERM, then SIGKILL after 5 seconds) and removes its folder. Safe to call
    // more than once.
    void stop() {
        if (pid_ > 0) {
            for (const std::string& queue : {kOptional, kRequired})
                (void)run(kLpadmin, {"-x", queue});
            kill(pid_, SIGTERM);
            int status = 0;
            for (int tries = 0; waitpid(pid_, &status, WNOHANG) == 0; ++tries) {
                if (tries == 100) kill(pid_, SIGKILL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            pid_ = -1;
        }
        unsetenv("CUPS_SERVER");
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
            root_.clear();
        }
    }

    // What the stand-in real backend of `queue` got last: the document, and its arguments one a
    // line (argv[0] first).
    [[nodiscard]] fs::path device(const std::string& queue) const {
        return root_ / "out" / queue / "data";
    }
    [[nodiscard]] fs::path backendArguments(const std::string& queue) const {
        return root_ / "out" / queue / "args";
    }
    [[nodiscard]] fs::path journal() const { return root_ / "journal/journal.sqlite"; }
    [[nodiscard]] const std::string& socket() const { return socket_; }
    [[nodiscard]] const fs::path& root() const { return root_; }

    // The job's state once cupsd is done with it (stopped, canceled, aborted or completed); none
    // when it is not done within 30 seconds.
    [[nodiscard]] std::optional<ipp_jstate_t> waitForJob(int id) const {
        for (int tries = 0; tries < 600; ++tries) {
            cups_job_t* jobs = nullptr;
            const int count =
                cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
            std::optional<ipp_jstate_t> state;
            for (int i = 0; i < count; ++i)
                if (jobs[i].id == id) state = jobs[i].state;
            cupsFreeJobs(count, jobs);
            if (state && *state >= IPP_JSTATE_STOPPED) return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // How many jobs the server has, on every queue, done or not.
    [[nodiscard]] int jobCount() const {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(count, jobs);
        return count;
    }

    // The numbers of the jobs on `queue`, done or not, in the order they were sent.
    [[nodiscard]] std::vector<int> jobsOn(const std::string& queue) const {
        cups_job_t* jobs = nullptr;
        const int count =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) ids.push_back(jobs[i].id);
        cupsFreeJobs(count, jobs);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The backend wrapper's lines about job `id` in cupsd's log, once its verdict is there.
    [[nodiscard]] std::string backendLog(int id) const {
        std::string text;
        const std::string tag = "[Job " + std::to_string(id) + "] billingcode: ";
        for (int tries = 0; tries < 100; ++tries) {
            text.clear();
            std::istringstream log(readFile(root_ / "log/error_log"));
            for (std::string line; std::getline(log, line);)
                if (line.find(tag) != std::string::npos) text += line + "\n";
            if (text.find("policy") != std::string::npos ||
                text.find("cancelled") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    }

private:
    static bool fail(std::string* error, std::string why) {
        *error = std::move(why);
        return false;
    }

    fs::path backend_, fake_;
    fs::path root_;
    std::string socket_;
    pid_t pid_ = -1;
};

}  // namespace cupstest
