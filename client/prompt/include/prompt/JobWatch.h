// The agent's watch over the user's jobs on the user's print server, on a thread of its own:
// nothing here runs on the caller's thread but starting, asking and stopping.
//
// It subscribes to the server's job events (Subscription.h), lists the jobs already held for
// their codes (heldjobs::heldForCodes), then pulls the events. An event says what a job was when
// it happened, in cupsd's summary: the watch asks the server for the job itself, once per pull,
// when the events held or cancelled it or when the watch follows it, and tells of it when it is
// the user's and held for its codes, or cancelled by the billing backend; a job it told of as held
// it follows to its end. A subscription that lapsed or that the server lost (cupsd restarted
// without it) is made again and the held jobs listed again; so are they when the server was out
// of reach, when events were missed, and when asked (resync). After such a gap it also looks at
// the user's jobs that ended in it, so that a job the backend cancelled meanwhile is still told
// of. Every request has a time limit, stopping ends a wait within half a second, and no
// connection is kept between two pulls (a shared server would give each session's agent one of
// its clients for good).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "heldjobs/HeldJobs.h"
#include "prompt/PrintServer.h"
#include "prompt/Subscription.h"

namespace prompt {

// Why the billing backend cancelled a job (its refusal for people: "the job has no billing-code
// record"), from the cancelled job's job-state-reasons and job-printer-state-message; none when
// the job was cancelled otherwise. cupsd 2.4 gives every cancelled job the reason
// processing-to-stop-point, so the backend's refusal is told by its message: the backend's prefix
// and the ending of a refusal that cancels ("...; the job is cancelled"). A job held for its codes
// or by the administrator and then cancelled by its user keeps the message of its hold, which is
// not one.
[[nodiscard]] std::optional<std::string> backendCancelReason(
    const std::vector<std::string>& reasons, std::string_view message);

// What the watch learnt of one of the user's jobs.
struct JobNews {
    int id = 0;
    JobState state = JobState::Pending;
    long createdAt = 0;  // time-at-creation: with the number, tells this job from a later one
    std::string title, queue;
    // The job is held for its codes: how and why (its reason is the backend's message).
    std::optional<heldjobs::HeldJob> held;
    // The billing backend cancelled the job: its message for people (heldjobs::readableReason).
    std::optional<std::string> cancelledBy;
};

// How the watch stands with the server.
struct WatchStatus {
    enum class Kind {
        Connecting,   // not yet, or again after the server went
        Watching,     // subscribed, pulling events
        Unreachable,  // the server does not answer: tried again later
        Refused,      // the server answers but will not let the user subscribe
    };
    Kind kind = Kind::Connecting;
    std::string message;    // why, for Unreachable and Refused
    int subscription = 0;   // its number while Watching
    int subscriptions = 0;  // how many the watch has made so far
    int pulls = 0;          // Get-Notifications answered so far
};
[[nodiscard]] const char* kindName(WatchStatus::Kind kind) noexcept;

struct WatchSettings {
    std::string server;  // "" = cupsServer()
    std::string user;    // "" = cupsUser()
    // The lease asked for: a subscription of an agent that died lapses after it. The watch
    // renews it after a third of it.
    std::chrono::seconds lease{600};
    // The most between two pulls; the server's notify-get-interval when it asks for less.
    std::chrono::milliseconds pullEvery{2000};
    // How long a request may wait for its answer, and a connect for the server.
    std::chrono::milliseconds answerWithin{10000};
    // How long the watch waits before it tries again a server that did not answer, at first
    // and at most (doubled each time).
    std::chrono::milliseconds retryFirst{1000}, retryAtMost{30000};
};

class JobWatch {
public:
    // Called on the watch's thread.
    struct Listener {
        std::function<void(const JobNews&)> news;
        std::function<void(const WatchStatus&)> status;  // after each change
    };

    // Starts the watch's thread.
    JobWatch(WatchSettings settings, Listener listener);
    // Stops it: the subscription is cancelled when the server answers at once, and the thread
    // has ended when this returns.
    ~JobWatch();
    JobWatch(const JobWatch&) = delete;
    JobWatch& operator=(const JobWatch&) = delete;

    // Asks for the held jobs to be listed again (told as news) at the watch's next turn.
    void resync();
    // Asks for job `id` as it is now, told as news whatever it is, at the watch's next turn.
    void recheck(int id);

    // ---- end of public API ----------------------------------------------------------------

private:
    struct Followed {
        long createdAt = 0;
        std::string title, queue;
    };

    void run();
    // Waits `span`, or less when stopped or, with `forRequests`, asked to resync or recheck;
    // whether to go on.
    bool pause(std::chrono::milliseconds span, bool forRequests);
    bool stopping() const;
    void setStatus(WatchStatus::Kind kind, std::string message = {});
    // Lists the held jobs and follows up on the followed ones; after a gap (`catchUp`) also
    // tells of the jobs the backend cancelled meanwhile. The reason when the server failed.
    Status listAgain(bool catchUp);
    // Asks for a job that events named when it may be one to tell of (followed, or held or
    // cancelled at one of them); the reason when the server failed.
    Status handle(int job, bool heldOrCancelled);
    // Tells of a job when it is the user's and one to tell of: held for its codes, cancelled by
    // the backend, followed, or asked for (`always`).
    void tell(const JobFacts& facts, bool always = false);
    void tellFollowed(int id, JobState state);

    WatchSettings settings_;
    Listener listener_;
    ServerAddress address_;
    std::string user_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;         // under mutex_
    bool resyncAsked_ = false;  // under mutex_
    std::set<int> rechecks_;    // under mutex_
    int cancelConnect_ = 0;     // read by libcups while it connects; set by the destructor

    // The thread's own:
    Connection http_;
    KeepWaiting keepWaiting_;
    std::chrono::steady_clock::time_point deadline_;
    SubscriptionId subscription_;
    std::chrono::steady_clock::time_point renewAt_;
    int nextSequence_ = 1;
    long serverTime_ = 0;               // the server's clock at the last answer
    long lastHeard_ = 0;                // the server's clock when the watch last knew all
    std::map<int, Followed> followed_;  // the jobs told of as held for their codes, to their end
    WatchStatus status_;
    bool listed_ = false;  // the first listing has been made

    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace prompt
