// Test helpers for the journal: a temporary folder, entries, and a child process whose outcome
// comes back as a text.
#pragma once

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "journal/Journal.h"
#include "tests/support/TempFolder.h"

namespace journaltest {

namespace fs = std::filesystem;

using testing_files::TempFolder;

inline journal::Entry entry(std::int64_t jobId, std::int64_t time, std::string server = "print1") {
    journal::Entry e;
    e.time = time;
    e.server = std::move(server);
    e.queue = "Office";
    e.jobId = jobId;
    e.user = "alice";
    e.title = "report.pdf";
    e.copies = 2;
    e.pages = 3;
    e.mainCode = "ACME";
    e.subCode = "42";
    return e;
}

inline bool sameEntry(const journal::Entry& a, const journal::Entry& b) {
    return a.time == b.time && a.server == b.server && a.queue == b.queue && a.jobId == b.jobId &&
           a.user == b.user && a.title == b.title && a.copies == b.copies && a.pages == b.pages &&
           a.mainCode == b.mainCode && a.subCode == b.subCode && a.hold == b.hold &&
           a.verdict == b.verdict && a.reason == b.reason && a.backendStatus == b.backendStatus;
}

inline std::string readText(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Runs `body` in a child process (as the user `nobody` when `asNobody` and the test runs as
// root) and gives back the text it returns, or a text that says how the child ended.
inline std::string inChild(const std::function<std::string()>& body, bool asNobody = false) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (asNobody && geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                _exit(3);
        }
        const std::string text = body();
        (void)!write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended with status " + std::to_string(status);
    return text;
}

}  // namespace journaltest
