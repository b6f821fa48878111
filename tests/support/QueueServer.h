// Test helper: a print server of the test's own with billed queues, and an IPP printer
// simulator (ippeveprinter, which keeps every document it gets) as their printer.
//
// start() starts the simulator, on a free port and a D-Bus of its own (it shares nothing with
// another server or test run), and a cupsd listening on a socket in a temporary folder that
// holds its configuration (billingcode.conf among it), spool, logs and ServerBin: billingcode
// (mode 0700, so cupsd runs it as root), a stand-in backend "fake" and links to the system's
// other filters, backends and daemons. cupsd.conf's policy is
// server/queue/billingcode-cupsd-policy.conf.example, as an administrator would install it.
// CUPS_SERVER points at the socket while it runs.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        int printerPort = 0;  // the simulator's; 0: one nobody listens on, chosen by start()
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
        // The programs under test first, then the system's beside them: a system program of the
        // same name (/usr/lib/cups/backend/billingcode where the package is installed) is not
        // the one tested, and is left out.
        fs::copy_file(programs_.backend, root_ / "bin/backend/billingcode");
        fs::permissions(root_ / "bin/backend/billingcode", fs::perms::owner_all);
        fs::copy_file(programs_.fakeBackend, root_ / "bin/backend/fake");
        fs::permissions(root_ / "bin/backend/fake",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        for (const char* folder : {"filter", "backend", "daemon", "driver"}) {
            std::error_code ignored;
            for (const auto& entry :
                 fs::directory_iterator("/usr/lib/cups/" + std::string(folder), ignored)) {
                const fs::path link = root_ / "bin" / folder / entry.path().filename();
                if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(entry.path(), link);
            }
        }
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
        describedPrinter_.stop();
        bus_.stop();
        unsetenv("CUPS_SERVER");
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
            root_.clear();
        }
    }

    [[nodiscard]] const fs::path& root() const { return root_; }
    [[nodiscard]] const std::string& socket() const { return socket_; }
    [[nodiscard]] std::string printerUri() const { return uriOf(printerPort_); }
    [[nodiscard]] static std::string uriOf(int port) {
        return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print";
    }
    // The folder where the simulator keeps each document it was sent.
    [[nodiscard]] fs::path kept() const { return root_ / "kept"; }

    // A second simulator, for a test's own queue, that describes itself by the ippeveprinter
    // attributes file `attributes` (-a), in place of the first's description, which other tests
    // rely on; it keeps its documents in kept-described, apart from kept()'s. Its URI, or none
    // when it did not start (`error` says why). Started once; later calls give the same one.
    std::optional<std::string> startDescribedPrinter(const fs::path& attributes,
                                                     std::string* error) {
        if (describedPort_ == 0) {
            describedPort_ = freePort();
            fs::create_directories(root_ / "kept-described");
            fs::permissions(root_ / "kept-described", fs::perms::all);
            if (!startSimulator(
                    describedPrinter_, describedPort_, "described",
                    {"-a", attributes.string(), "-d", (root_ / "kept-described").string()},
                    error)) {
                describedPrinter_.stop();
                describedPort_ = 0;
                return std::nullopt;
            }
        }
        return uriOf(describedPort_);
    }

    // Runs lpadmin; its error text, empty when it worked.
    std::string lpadmin(const std::vector<std::string>& arguments) const {
        const Outcome added = run("/usr/sbin/lpadmin", arguments);
        return added.status == 0 ? std::string() : "lpadmin: " + added.err + added.out;
    }

    // How long a wait below lasts at most. Each ends as soon as what it waits for happens; the
    // limit is only a backstop for a job that never gets there, far beyond what one takes (a few
    // seconds; a minute and more on a loaded machine, where a driverless job's filters are slow).
    // A test that reaches it says what state things were in (describeJob, describeJobs).
    static constexpr std::chrono::minutes kWaitLimit{10};

    // Calls `done` every 50 ms until it says true, at most kWaitLimit; whether it said true.
    template <typename Done>
    static bool waitUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // What cupsd says of a job: its state (none when cupsd does not answer or knows no such
    // job), its state reasons and message, and its queue.
    struct JobStatus {
        std::optional<ipp_jstate_t> state;
        std::string reasons, message, queue;
    };

    [[nodiscard]] JobStatus jobStatus(int id) const {
        JobStatus status;
        http_t* http = connect();
        if (http == nullptr) return status;
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        static const char* const wanted[] = {"job-state", "job-state-reasons",
                                             "job-printer-state-message", "job-printer-uri"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(wanted)), nullptr, wanted);
        if (ipp_t* response = cupsDoRequest(http, request, "/")) {
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
                status.state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_ZERO))
                for (int i = 0; i < ippGetCount(a); ++i)
                    status.reasons += (i ? "," : "") + std::string(ippGetString(a, i, nullptr));
            if (ipp_attribute_t* a =
                    ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
                status.message = ippGetString(a, 0, nullptr);
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-printer-uri", IPP_TAG_URI)) {
                const std::string printer = ippGetString(a, 0, nullptr);
                status.queue = printer.substr(printer.rfind('/') + 1);
            }
            ippDelete(response);
        }
        httpClose(http);
        return status;
    }

    [[nodiscard]] std::optional<ipp_jstate_t> jobState(int id) const { return jobStatus(id).state; }

    // The job's state once cupsd is done with it (stopped, cancelled, aborted or completed);
    // none when it is not done within kWaitLimit.
    [[nodiscard]] std::optional<ipp_jstate_t> waitForJob(int id) const {
        std::optional<ipp_jstate_t> state;
        waitUntil([&] {
            state = jobState(id);
            return state && *state >= IPP_JSTATE_STOPPED;
        });
        return state && *state >= IPP_JSTATE_STOPPED ? state : std::nullopt;
    }

    // Whether every job is done (within kWaitLimit).
    [[nodiscard]] bool waitForAllJobs() const {
        return waitUntil([&] { return activeJobs() == std::vector<int>{}; });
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

    // Waits until the simulator keeps `count` documents (its own jobs finish after cupsd's);
    // whether it does within kWaitLimit.
    [[nodiscard]] bool waitForKept(std::size_t count) const {
        return waitUntil([&] { return keptDocuments().size() >= count; });
    }

    // For a failure message: the job's state, reasons and message, its queue's state as lpstat
    // shows it, what the simulator keeps and the end of its log, and cupsd's log lines of the
    // job (the backend's among them).
    [[nodiscard]] std::string describeJob(int id) const {
        const JobStatus status = jobStatus(id);
        std::string text = "job " + std::to_string(id) + ": " +
                           (status.state ? stateName(*status.state) : "unknown to cupsd") + " (" +
                           status.reasons + ") \"" + status.message + "\" on queue " +
                           status.queue + "\n";
        if (!status.queue.empty()) text += queueStatus(status.queue);
        text += "the simulator keeps " + std::to_string(keptDocuments().size()) +
                " files; the end of its log:\n" + lastLines(root_ / "log/printer.out", "", 10) +
                "cupsd's log of the job:\n" +
                lastLines(root_ / "log/error_log", "[Job " + std::to_string(id) + "]", 40);
        return text;
    }

    // For a failure message: each job cupsd has not finished (the first few in full).
    [[nodiscard]] std::string describeJobs() const {
        const std::vector<int> active = activeJobs().value_or(std::vector<int>{});
        std::string text = std::to_string(active.size()) + " jobs not finished\n";
        for (std::size_t i = 0; i < active.size() && i < 3; ++i) text += describeJob(active[i]);
        return text;
    }

private:
    static bool fail(std::string* error, std::string why) {
        *error = std::move(why);
        return false;
    }

    // A connection of its own to this server's cupsd (several servers may run at once, and
    // CUPS_SERVER names the last one started); none when it does not answer.
    [[nodiscard]] http_t* connect() const {
        return httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000,
                            nullptr);
    }

    // The numbers of the jobs cupsd has not finished; none when it does not answer.
    [[nodiscard]] std::optional<std::vector<int>> activeJobs() const {
        http_t* http = connect();
        if (http == nullptr) return std::nullopt;
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) ids.push_back(jobs[i].id);
        cupsFreeJobs(count, jobs);
        httpClose(http);
        if (count < 0) return std::nullopt;
        return ids;
    }

    // The queue's state, its reasons and message, and whether it accepts jobs, as one line.
    [[nodiscard]] std::string queueStatus(const std::string& queue) const {
        http_t* http = connect();
        if (http == nullptr) return "cupsd does not answer\n";
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        const std::string uri = "ipp://localhost/printers/" + queue;
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        static const char* const wanted[] = {"printer-state", "printer-state-reasons",
                                             "printer-state-message", "printer-is-accepting-jobs"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(wanted)), nullptr, wanted);
        std::string text = "queue " + queue + ":";
        if (ipp_t* response = cupsDoRequest(http, request, "/")) {
            for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
                 a = ippNextAttribute(response)) {
                if (ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
                char value[1024];
                ippAttributeString(a, value, sizeof value);
                text += " " + std::string(ippGetName(a)) + "=" + value;
            }
            ippDelete(response);
        } else {
            text += " " + std::string(cupsLastErrorString());
        }
        httpClose(http);
        return text + "\n";
    }

    static std::string stateName(ipp_jstate_t state) { return ippEnumString("job-state", state); }

    // The last `count` lines of `file` that hold `tag`.
    static std::string lastLines(const fs::path& file, const std::string& tag, std::size_t count) {
        std::vector<std::string> lines;
        std::istringstream in(readFile(file));
        for (std::string line; std::getline(in, line);)
            if (line.find(tag) != std::string::npos) lines.push_back(line);
        std::string text;
        for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
            text += "  " + lines[i] + "\n";
        return text;
    }

    // The simulator's D-Bus: a bus of its own on which no avahi-daemon runs. The simulator
    // needs a bus to start (its DNS-SD client), and with its advertisements off (-r off) nothing
    // more; on the system's bus it would end the moment the avahi-daemon there stops, as it does
    // when another test run that started it ends.
    bool startBus(std::string* error) {
        const fs::path socket = root_ / "bus";
        if (!bus_.start({"/usr/bin/dbus-daemon", "--session",
                         "--address=unix:path=" + socket.string(), "--nofork", "--nopidfile"},
                        root_ / "log/bus.out"))
            return fail(error, "cannot start dbus-daemon");
        if (!waitUntil([&] { return fs::exists(socket) || !bus_.running(); }) || !bus_.running())
            return fail(error, "dbus-daemon made no bus: " + readFile(root_ / "log/bus.out"));
        return true;
    }

    bool startPrinter(std::string* error) {
        // A port of its own: on one of another run's simulators the jobs would print there.
        printerPort_ = programs_.printerPort != 0 ? programs_.printerPort : freePort();
        return startSimulator(printer_, printerPort_, "printer",
                              {"-d", kept().string(), "-f",
                               "application/pdf,image/pwg-raster,application/postscript"},
                              error);
    }

    // Starts ippeveprinter on `port` with `arguments` beside the ones every simulator here has;
    // `tag` names its log (log/TAG.out) and its printer.
    bool startSimulator(Daemon& simulator, int port, const std::string& tag,
                        const std::vector<std::string>& arguments, std::string* error) {
        if (port == 0) return fail(error, "no free port for ippeveprinter");
        const fs::path log = root_ / ("log/" + tag + ".out");
        // its name tells it from another simulator that might answer on a port given
        const std::string name = "bc-test-" + tag + "-" + root_.filename().string();
        // "-c /bin/true": each job is "printed" by a command that takes no time, not by the
        // simulator's own pause of several seconds
        std::vector<std::string> command = {
            "/usr/bin/env",
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (root_ / "bus").string(),
            "/usr/sbin/ippeveprinter",
            "-r",
            "off",
            "-c",
            "/bin/true",
            "-p",
            std::to_string(port),
            "-k"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(name);
        if (!simulator.start(command, log)) return fail(error, "cannot start ippeveprinter");
        for (int tries = 0;; ++tries) {
            if (std::optional<std::string> answered = printerName(port)) {
                if (*answered == name) return true;
                return fail(error, "port " + std::to_string(port) + " is " + *answered +
                                       "'s, not this server's simulator: " + readFile(log));
            }
            if (!simulator.running()) return fail(error, "ippeveprinter ended: " + readFile(log));
            if (tries > 200) return fail(error, "ippeveprinter did not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The name of the printer that answers on `port`; none while nothing answers.
    [[nodiscard]] static std::optional<std::string> printerName(int port) {
        http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                    500, nullptr);
        if (http == nullptr) return std::nullopt;
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     uriOf(port).c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-name");
        std::optional<std::string> name;
        if (ipp_t* response = cupsDoRequest(http, request, "/ipp/print")) {
            if (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
                name = ippGetString(a, 0, nullptr);
            ippDelete(response);
        }
        httpClose(http);
        return name;
    }

    // A TCP port that nobody listens on now.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        int port = 0;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        if (fd >= 0) close(fd);
        return port;
    }

    Programs programs_;
    fs::path root_;
    std::string socket_;
    Daemon cupsd_, printer_, bus_;  // bus_: the simulators' D-Bus
    int printerPort_ = 0;
    Daemon describedPrinter_;  // startDescribedPrinter's, on describedPort_ (0: not started)
    int describedPort_ = 0;
};

}  // namespace queuetest
