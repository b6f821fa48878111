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
#include <sstream>
#include <string>
#include <vector>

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

// Every value but the run (which each journal draws for itself).
inline bool sameEntry(const journal::Entry& a, const journal::Entry& b) {
    return a.time == b.time && a.server == b.server && a.queue == b.queue && a.jobId == b.jobId &&
           a.user == b.user && a.title == b.title && a.copies == b.copies && a.pages == b.pages &&
           a.mainCode == b.mainCode && a.subCode == b.subCode && a.hold == b.hold &&
           a.verdict == b.verdict && a.reason == b.reason && a.backendStatus == b.backendStatus &&
           a.jobUuid == b.jobUuid && a.attempt == b.attempt && a.latest == b.latest &&
           a.sides == b.sides && a.numberUp == b.numberUp && a.colorMode == b.colorMode &&
           a.media == b.media && a.impressions == b.impressions && a.sheets == b.sheets &&
           a.colourImpressions == b.colourImpressions && a.amount == b.amount &&
           a.currency == b.currency;
}

// An entry's key, attempt and status, for failure messages.
inline std::string keyOf(const journal::Entry& e) {
    return e.server + "/" + std::to_string(e.jobId) + "/" + (e.jobUuid.empty() ? "-" : e.jobUuid) +
           " attempt " + std::to_string(e.attempt) + (e.latest ? " (latest)" : "") + " status " +
           (e.backendStatus ? std::to_string(*e.backendStatus) : "none");
}
inline std::string keysOf(const std::vector<journal::Entry>& entries) {
    std::string keys;
    for (const journal::Entry& e : entries) keys += "[" + keyOf(e) + "] ";
    return keys;
}

// The journal's key, as records and the entries they leave (oldest first, then by server, job,
// UUID and attempt), the same for both stores. A run of the backend recorded before and after
// printing (its two records share the run) is one entry, with a UUID or without; another run of
// the same job (a retry, a release after a hold) is its next attempt and its latest; a job that
// repeats an earlier one's number under another UUID (cupsd numbering from 1 again) is a job of
// its own, and so is one with a UUID beside an entry of the same number without one (as an
// entry written before UUIDs were kept); another server's job of the same number is another job.
struct KeyCase {
    std::vector<journal::Entry> recorded, kept;
};
inline KeyCase keyCase() {
    journal::Entry noUuid = entry(7, 1000);
    noUuid.run = 1;
    journal::Entry noUuidAfter = noUuid;
    noUuidAfter.backendStatus = 0;
    journal::Entry first = entry(7, 1000);
    first.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-000000000001";
    first.run = 2;
    journal::Entry firstAfter = first;
    firstAfter.backendStatus = 0;
    firstAfter.pages = 5;
    journal::Entry renumbered = entry(7, 1000);
    renumbered.jobUuid = "urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-000000000002";
    renumbered.title = "other.pdf";
    renumbered.mainCode = "LAB";
    renumbered.run = 3;
    journal::Entry otherServer = entry(7, 1000, "print2");
    otherServer.run = 4;
    // Both jobs of print1's number 7 run again: each is its job's second attempt.
    journal::Entry retried = firstAfter;
    retried.time = 1500;
    retried.run = 5;
    journal::Entry noUuidRetried = noUuidAfter;
    noUuidRetried.time = 1600;
    noUuidRetried.run = 6;
    noUuidRetried.verdict = journal::Verdict::Held;
    const auto kept = [](journal::Entry e, std::int64_t attempt, bool latest) {
        e.attempt = attempt;
        e.latest = latest;
        return e;
    };
    return {
        {noUuid, first, otherServer, renumbered, noUuidAfter, firstAfter, retried, noUuidRetried},
        {kept(noUuidAfter, 1, false), kept(firstAfter, 1, false), kept(renumbered, 1, true),
         kept(otherServer, 1, true), kept(retried, 2, true), kept(noUuidRetried, 2, true)}};
}

// Whether `found` holds exactly `expected`, in order (and the run an expected entry names, where
// it names one); what differs when not.
inline std::string differences(const std::vector<journal::Entry>& found,
                               const std::vector<journal::Entry>& expected) {
    std::ostringstream out;
    if (found.size() != expected.size())
        out << found.size() << " entries, not " << expected.size() << ": " << keysOf(found);
    for (std::size_t i = 0; i < found.size() && i < expected.size(); ++i)
        if (keyOf(found[i]) != keyOf(expected[i]))
            out << "entry " << i << " is " << keyOf(found[i]) << ", not " << keyOf(expected[i])
                << "; ";
        else if (!sameEntry(found[i], expected[i]))
            out << "entry " << i << " (" << keyOf(found[i]) << ") differs in a value; ";
        else if (expected[i].run != 0 && found[i].run != expected[i].run)
            out << "entry " << i << " (" << keyOf(found[i]) << ") is of run " << found[i].run
                << ", not " << expected[i].run << "; ";
    return out.str();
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
