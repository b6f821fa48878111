// Test helper: a print server of the test's own with billed queues, and an IPP printer
// simulator (ippeveprinter, which keeps every document it gets) as their printer.
//
// start() starts, where they are not running, a system D-Bus and avahi-daemon (the simulator
// needs DNS-SD even on loopback; stop() stops only what start() started), the simulator, and a
// cupsd listening on a socket in a temporary folder that holds its configuration (billingcode.conf
// among it), spool, logs and ServerBin: links to the system's filters, backends and daemons,
// billingcode (mode 0700, so cupsd runs it as root) and a stand-in backend "fake". cupsd.conf's
// policy is queue/billingcode-cupsd-policy.conf.example, as an administrator would install it.
// CUPS_SERVER points at the socket while it runs.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/RunProgram.h"

namespace queuetest {

namespace fs = std::filesystem;
using Outcome = testing_programs::ProgramOutcome;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline Outcome run(const std::string& program, std::vector<std::string> arguments,
                   const std::string& input = "") {
    return testing_programs::runProgram(program, std::move(arguments), input,
                                        testing_programs::kPlainEnvironment);
}

// A process started in the background, ended with SIGTERM (then SIGKILL) by its holder.
class Daemon {
public:
    Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon() { stop(); }
    bool start(const std::vector<std::string>& command, const fs::path& log) {
        // made before fork: the child of a test with threads makes no allocation
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid_ > 0;
    }
    [[nodiscard]] bool running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int tries = 0; waitpid(pid_, &status, WNOHANG) == 0; ++tries) {
            if (tries == 100) kill(pid_, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        pid_ = -1;
    }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class QueueServer {
public:
    struct Programs {
        fs::path backend, fakeBackend, policyExample;
        int printerPort = 0;
        std::string filesConfig = {};  // lines added to cups-files.conf (SetEnv ...)
    };
    explicit QueueServer(Programs programs) : programs_(std::move(programs)) {}
    QueueServer(const QueueServer&) = delete;
    QueueServer& operator=(const QueueServer&) = delete;
    ~QueueServer() { stop(); }

    bool start(std::string* error) {
        std::string pattern = (fs::path(::testing::TempDir()) / "bc-queues-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return fail(error, "mkdtemp failed");
        root_ = pattern;
        // lp (the filters, the real backends) and nobody (a user's job) reach the folder
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        for (const char* folder :
             {"conf", "spool", "cache", "state", "log", "kept", "docs", "out", "bin/filter",
              "bin/backend", "bin/daemon", "bin/driver", "journal"})
            fs::create_directories(root_ / folder);
        for (const char* open : {"docs", "out", "kept"})
            fs::permissions(root_ / open, fs::perms::all);
        for (const char* folder : {"filter", "backend", "daemon", "driver"}) {
            std::error_code ignored;
            for (const auto& entry :
                 fs::directory_iterator("/usr/lib/cups/" + std::string(folder), ignored))
                fs::create_symlink(entry.path(), root_ / "bin" / folder / entry.path().filename());
        }
        fs::copy_file(programs_.backend, root_ / "bin/backend/billingcode");
        fs::permissions(root_ / "bin/backend/billingcode", fs::perms::owner_all);
        fs::copy_file(programs_.fakeBackend, root_ / "bin/backend/fake");
        fs::permissions(root_ / "bin/backend/fake",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        const std::string r = root_.string();
        writeFile(root_ / "conf/cups-files.conf",
                  "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nCacheDir " + r +
                      "/cache\nStateDir " + r + "/state\nServerBin " + r + "/bin\nAccessLog " + r +
                      "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                      "/log/page_log\nFileDevice Yes\n" + programs_.filesConfig);
        socket_ = r + "/cups.sock";
        writeFile(
            root_ / "conf/cupsd.conf",
            "Listen " + socket_ +
                "\nLogLevel info\nWebInterface No\nBrowsing No\nMaxJobs 0\nMaxJobsPerPrinter 0\n"
                "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                "DefaultPolicy billingcode\n" +
                readFile(programs_.policyExample));
        if (!startBus(error) || !startPrinter(error)) return false;
        if (!cupsd_.start({"/usr/sbin/cupsd", "-f", "-c", r + "/conf/cupsd.conf", "-s",
                           r + "/conf/cups-files.conf"},
                          root_ / "log/cupsd.out"))
            return fail(error, "cannot start cupsd");
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        for (int tries = 0;; ++tries) {
            // lpstat -r exits 0 either way: what it says tells whether cupsd answers
            if (run("/usr/bin/lpstat", {"-r"}).out.starts_with("scheduler is running")) break;
            if (!cupsd_.running())
                return fail(error, "cupsd ended: " + readFile(root_ / "log/cupsd.out"));
            if (tries > 200) return fail(error, "cupsd did not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    void stop() {
        cupsd_.stop();
        printer_.stop();
        if (startedAvahi_) (void)run("/usr/sbin/avahi-daemon", {"-k"});
        if (startedBus_ > 0) kill(startedBus_, SIGTERM);
        startedAvahi_ = false;
        startedBus_ = -1;
        unsetenv("CUPS_SERVER");
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
            root_.clear();
        }
    }

    [[nodiscard]] const fs::path& root() const { return root_; }
    [[nodiscard]] const std::string& socket() const { return socket_; }
    [[nodiscard]] std::string printerUri() const {
        return "ipp://127.0.0.1:" + std::to_string(programs_.printerPort) + "/ipp/print";
    }
    // The folder where the simulator keeps each document it was sent.
    [[nodiscard]] fs::path kept() const { return root_ / "kept"; }

    // Runs lpadmin; its error text, empty when it worked.
    std::string lpadmin(const std::vector<std::string>& arguments) const {
        const Outcome added = run("/usr/sbin/lpadmin", arguments);
        return added.status == 0 ? std::string() : "lpadmin: " + added.err + added.out;
    }

    // The job's state once cupsd is done with it; none when it is not done within 60 seconds.
    [[nodiscard]] std::optional<ipp_jstate_t> waitForJob(int id) const {
        for (int tries = 0; tries < 1200; ++tries) {
            if (std::optional<ipp_jstate_t> state = jobState(id);
                state && *state >= IPP_JSTATE_STOPPED)
                return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    [[nodiscard]] std::optional<ipp_jstate_t> jobState(int id) const {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        std::optional<ipp_jstate_t> state;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == id) state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        return state;
    }

    // Whether every job is done.
    [[nodiscard]] bool waitForAllJobs(int seconds) const {
        for (int tries = 0; tries < seconds * 20; ++tries) {
            cups_job_t* jobs = nullptr;
            const int count =
                cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
            cupsFreeJobs(count, jobs);
            if (count == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The documents the simulator keeps, with their sizes, newest last.
    [[nodiscard]] std::vector<fs::path> keptDocuments() const {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(kept(), ignored))
            if (entry.is_regular_file()) found.push_back(entry.path());
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return fs::last_write_time(a) < fs::last_write_time(b);
        });
        return found;
    }

    // Waits until the simulator keeps `count` documents (its own jobs finish after cupsd's).
    [[nodiscard]] bool waitForKept(std::size_t count) const {
        for (int tries = 0; tries < 400; ++tries) {
            if (keptDocuments().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    static bool fail(std::string* error, std::string why) {
        *error = std::move(why);
        return false;
    }

    bool startBus(std::string* error) {
        if (run("/usr/bin/dbus-send", {"--system", "--dest=org.freedesktop.DBus", "--print-reply",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"})
                .status != 0) {
            // a stale pid file of a bus that is gone stops a new one from starting
            std::error_code ignored;
            fs::create_directories("/run/dbus", ignored);
            fs::remove("/run/dbus/pid", ignored);
            fs::remove("/run/dbus/system_bus_socket", ignored);
            const Outcome bus = run("/usr/bin/dbus-daemon", {"--system", "--fork", "--print-pid"});
            if (bus.status != 0) return fail(error, "dbus-daemon: " + bus.err);
            startedBus_ = std::atoi(bus.out.c_str());
        }
        if (run("/usr/sbin/avahi-daemon", {"--check"}).status != 0) {
            const Outcome avahi =
                run("/usr/sbin/avahi-daemon", {"--daemonize", "--no-drop-root", "--no-chroot"});
            if (avahi.status != 0) return fail(error, "avahi-daemon: " + avahi.err);
            startedAvahi_ = true;
        }
        return true;
    }

    bool startPrinter(std::string* error) {
        // "-c /bin/true": each job is "printed" by a command that takes no time, not by the
        // simulator's own pause of several seconds
        if (!printer_.start(
                {"/usr/sbin/ippeveprinter", "-c", "/bin/true", "-p",
                 std::to_string(programs_.printerPort), "-d", kept().string(), "-k", "-f",
                 "application/pdf,image/pwg-raster,application/postscript", "bc-test-printer"},
                root_ / "log/printer.out"))
            return fail(error, "cannot start ippeveprinter");
        for (int tries = 0;; ++tries) {
            if (http_t* http = httpConnect2("127.0.0.1", programs_.printerPort, nullptr, AF_INET,
                                            HTTP_ENCRYPTION_NEVER, 1, 500, nullptr)) {
                httpClose(http);
                return true;
            }
            if (!printer_.running())
                return fail(error, "ippeveprinter ended: " + readFile(root_ / "log/printer.out"));
            if (tries > 200) return fail(error, "ippeveprinter did not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    Programs programs_;
    fs::path root_;
    std::string socket_;
    Daemon cupsd_, printer_;
    pid_t startedBus_ = -1;
    bool startedAvahi_ = false;
};

}  // namespace queuetest
