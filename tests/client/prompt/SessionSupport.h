// What the agent's session tests put around billingcode-prompt: a session bus of the test's own
// (any user may connect: the agent runs as the session's user, the test as root), a stand-in of
// the desktop's notification service on it that keeps every Notify call, and the agent itself,
// started as the session's user and ended with SIGTERM.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace prompt_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program started in the background with changes to its environment ("NAME=VALUE"), its
// standard output and error going to one file.
class Background {
public:
    Background(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& log)
        : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        for (const std::string& e : env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(environment, [&](const std::string& x) { return x.starts_with(name); });
            environment.push_back(e);
        }
        std::vector<char*> args, envp;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    [[nodiscard]] bool running() { return pid_ > 0 && status_ < 0 && wait(0ms) < 0; }
    // The exit status (128 + the signal for a signal); -1 when it has not ended within `limit`.
    int wait(std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; pid_ > 0 && status_ < 0;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() >= end)
                break;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    // SIGTERM, then its exit status within `limit` (-1: it did not end; it is killed then).
    int terminate(std::chrono::milliseconds limit = 10s) {
        if (!running()) return status_;
        kill(pid_, SIGTERM);
        const int status = wait(limit);
        if (status < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        return status;
    }
    [[nodiscard]] std::string log() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    fs::path log_;
};

// A session bus in `folder` (its socket `folder`/bus) that every user may use.
class SessionBus {
public:
    explicit SessionBus(const fs::path& folder);
    ~SessionBus();
    [[nodiscard]] bool ready() const noexcept { return ready_; }
    [[nodiscard]] std::string address() const { return "unix:path=" + socket_.string(); }
    [[nodiscard]] std::string log() const { return daemon_ ? daemon_->log() : ""; }

private:
    fs::path socket_;
    std::unique_ptr<Background> daemon_;
    bool ready_ = false;
};

// org.freedesktop.Notifications on a bus, on a thread of its own: each Notify is kept and
// answered with a number.
class NotificationService {
public:
    struct Notice {
        std::string application, icon, summary, body;
    };
    explicit NotificationService(const std::string& busAddress);
    ~NotificationService();
    // Whether it owns its name on the bus (within a few seconds of its start).
    [[nodiscard]] bool waitUntilReady();
    [[nodiscard]] std::vector<Notice> notices();

private:
    void run(std::string address);
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self);

    std::mutex mutex_;
    std::vector<Notice> notices_;
    bool owned_ = false, failed_ = false;
    std::string failure_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace prompt_test
