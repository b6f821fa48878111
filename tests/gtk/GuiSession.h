// Helpers of the GUI tests, which run under their own Xvfb server (xvfb-run): programs started
// in the background and waited for with a time limit, X input with xdotool, screenshots with
// ImageMagick, and pde-host run for the same steps to compare with.
//
// Every program run here is checked for GLib's criticals and warnings on its standard error
// ("GLib-GObject-CRITICAL **", "Gtk-WARNING **", and "** (pde-print:12): WARNING **" for a
// message without a log domain, as g_warning in our own code gives): when it is done with, the
// test fails on any, since each is a fault of ours or of how we set GTK up. A few are the machine's,
// not ours, and is let through (kMachineWarnings).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace gui {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Warnings that say what the machine lacks, not what we do wrong: GTK's CUPS print backend asks
// the D-Bus system bus for Avahi's network printers and for colord's colour profile of the
// chosen queue, and containers and build machines often run no system bus; where one runs with
// colord, colord has no device (or one that just went) for a queue of the tests' private cupsd:
// colord hears of the queues of the cupsd on the system bus, not of a private one.
inline constexpr std::string_view kMachineWarnings[] = {
    "Couldn't connect to D-Bus system bus", "failed to contact colord",
    "failed to get find a colord device: device id 'cups-",
    "failed to get properties from the colord device: "};

// The lines of `text` in which GLib reports a critical or a warning, each with its line's end;
// a warning of kMachineWarnings is left out.
inline std::string glibWarnings(const std::string& text) {
    std::string found;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        bool reported = line.find("CRITICAL **") != line.npos;
        if (!reported && line.find("WARNING **") != line.npos) {
            reported = true;
            for (std::string_view known : kMachineWarnings)
                if (line.find(known) != line.npos) reported = false;
        }
        if (reported) found += line;
        start = end;
    }
    return found;
}

// A program running in the background, its output going to files. When the object goes, the
// test fails if the program's standard error holds a GLib critical or warning.
class Process {
public:
    Process(std::vector<std::string> argv, const fs::path& out, const fs::path& err,
            std::vector<std::string> env = {})
        : program_(argv.empty() ? "" : argv[0]), out_(out), err_(err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        for (const std::string& e : env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(environment, [&](const std::string& x) { return x.starts_with(name); });
            if (e.back() != '=') environment.push_back(e);  // "NAME=" removes NAME
        }
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pid_ > 0) {
            const std::string warnings = glibWarnings(err());
            EXPECT_EQ(warnings, "") << program_ << " logged GLib criticals or warnings";
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit status (128 + the signal for a signal); -1 when it did not end within `limit`.
    int wait(std::chrono::milliseconds limit = 20s) {
        if (pid_ <= 0) return -1;
        for (auto end = std::chrono::steady_clock::now() + limit; status_ < 0;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > end)
                return -1;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    [[nodiscard]] bool running() { return pid_ > 0 && status_ < 0 && wait(0ms) < 0; }
    [[nodiscard]] std::string out() const { return readFile(out_); }
    [[nodiscard]] std::string err() const { return readFile(err_); }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string program_;
    fs::path out_, err_;
};

// Runs a program to its end; its exit status, with its output in `*out`.
inline int runToEnd(std::vector<std::string> argv, std::string* out, const fs::path& scratch,
                    std::vector<std::string> env = {}) {
    Process p(std::move(argv), scratch / "run.out", scratch / "run.err", std::move(env));
    const int status = p.wait(60s);
    if (out) *out = p.out() + p.err();
    return status;
}

// Waits until `ready` holds, checking every 50 ms; false when it does not within `limit`.
inline bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s) {
    for (auto end = std::chrono::steady_clock::now() + limit;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// xdotool with `arguments`; its exit status, with what it said in `*said` when given.
inline int xdotool(const std::vector<std::string>& arguments, const fs::path& scratch,
                   std::string* said = nullptr) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runToEnd(argv, said, scratch);
}

// The lines of a trace file, each a JSON object.
inline std::vector<json> traceLines(const fs::path& trace) {
    std::vector<json> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        json parsed = json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
    }
    return lines;
}

// The centre of a rectangle of the trace ({"x","y","width","height"}), moved `dx` to the right.
inline std::vector<std::string> centreOf(const json& rect, int dx = 0) {
    return {std::to_string(rect["x"].get<int>() + rect["width"].get<int>() / 2 + dx),
            std::to_string(rect["y"].get<int>() + rect["height"].get<int>() / 2)};
}

// The number of distinct colours of a PNG (ImageMagick's identify); 0 when it cannot be read.
inline long coloursOf(const fs::path& png, const fs::path& scratch) {
    std::string out;
    if (runToEnd({"/usr/bin/identify", "-format", "%k", png.string()}, &out, scratch) != 0)
        return 0;
    return std::atol(out.c_str());
}

}  // namespace gui
