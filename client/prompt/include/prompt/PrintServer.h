// The user's print server as the agent talks to it: where it is (as `lp -h` names it, or
// cupsServer()), a connection to it whose every wait has an end, and what it says of one job.
// Safe on any thread: each connection belongs to the thread that made it.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace prompt {

// Where a print server listens: a host and a port, or a local socket (port 0).
struct ServerAddress {
    std::string host;  // a name, an address (IPv6 without its brackets) or a socket's path
    int port = 0;      // 0 for a socket
    // As people write it: "host:port", "[::1]:631", "/run/cups/cups.sock".
    [[nodiscard]] std::string text() const;
};

// The address `server` names ("" = cupsServer(): CUPS_SERVER, client.conf, the default), as
// `lp -h` reads it: a socket's path, or host[:port] with ippPort() as the default port; a
// "/version=..." suffix is dropped. The reason when it names none.
[[nodiscard]] Result<ServerAddress> serverAddress(const std::string& server);

struct HttpCloser {
    void operator()(http_t* http) const noexcept { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

// Whether a wait may go on: false ends the connect or the read that asked.
using KeepWaiting = std::function<bool()>;

// A connection to `address`, made within `limit`, or sooner given up when `keepWaiting` says
// so (it is asked every half second; `*cancel` is set by whoever stops the caller and read by
// libcups during the connect). Every later read on it waits at most as long as `keepWaiting`
// allows. The reason, naming the server, when there is none.
[[nodiscard]] Result<Connection> connectTo(const ServerAddress& address,
                                           std::chrono::milliseconds limit, int* cancel,
                                           KeepWaiting* keepWaiting);

// The IPP job states (job-state).
enum class JobState {
    Gone = 0,  // the server knows no such job (any more)
    Pending = 3,
    Held = 4,
    Processing = 5,
    Stopped = 6,
    Canceled = 7,
    Aborted = 8,
    Completed = 9,
};
[[nodiscard]] constexpr bool finished(JobState state) noexcept {
    return state == JobState::Gone || state >= JobState::Canceled;
}
[[nodiscard]] const char* stateName(JobState state) noexcept;

// What the server says of one job.
struct JobFacts {
    int id = 0;
    JobState state = JobState::Gone;
    std::vector<std::string> reasons;  // job-state-reasons
    std::string message;               // job-printer-state-message
    std::string title, queue, owner;   // owner: empty when the server withholds it
    long createdAt = 0;                // time-at-creation
    long completedAt = 0;              // time-at-completed, 0 while it is not done
};

// Get-Job-Attributes of job `id` as `user`: its facts (state Gone when the server knows no such
// job), or the reason the server did not answer or refused.
[[nodiscard]] Result<JobFacts> jobFacts(http_t* http, const std::string& user, int id);

// Get-Jobs of `user`'s own finished jobs: their facts, newest or oldest first as the server
// lists them.
[[nodiscard]] Result<std::vector<JobFacts>> finishedJobs(http_t* http, const std::string& user);

// The reason of the last request of this thread, naming `what` ("Get-Job-Attributes of job 3")
// and the kind: Unavailable when the server could not be reached or did not answer,
// Permission when it refused the user.
[[nodiscard]] Failure lastRequestFailure(const std::string& what);

}  // namespace prompt
