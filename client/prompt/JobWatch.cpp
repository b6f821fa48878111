#include "prompt/JobWatch.h"

#include <algorithm>
#include <set>
#include <utility>

namespace prompt {

namespace {

using Clock = std::chrono::steady_clock;

bool has(const std::vector<std::string>& reasons, std::string_view reason) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// The agent asks for no password: a server that wants one for the user refuses the request, and
// nothing waits for a person at a terminal the session may not have.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// How the backend's refusal ends when the refusal cancels the job.
constexpr std::string_view kCancelledEnding = "; the job is cancelled";

}  // namespace

std::optional<std::string> backendCancelReason(const std::vector<std::string>& reasons,
                                               std::string_view message) {
    if (!message.starts_with(heldjobs::kBackendMessagePrefix) || heldjobs::holdKindOf(message))
        return std::nullopt;
    // a server that keeps the reason cupsd gives a backend's cancel
    if (!message.ends_with(kCancelledEnding) && !has(reasons, "canceled-at-device"))
        return std::nullopt;
    std::string reason = heldjobs::readableReason(message);
    if (std::string_view(reason).ends_with(kCancelledEnding))
        reason.resize(reason.size() - kCancelledEnding.size());
    return reason;
}

const char* kindName(WatchStatus::Kind kind) noexcept {
    switch (kind) {
    case WatchStatus::Kind::Connecting:
        return "connecting";
    case WatchStatus::Kind::Watching:
        return "watching";
    case WatchStatus::Kind::Unreachable:
        return "unreachable";
    case WatchStatus::Kind::Refused:
        return "refused";
    }
    return "unknown";
}

JobWatch::JobWatch(WatchSettings settings, Listener listener)
    : settings_(std::move(settings)), listener_(std::move(listener)), thread_([this] { run(); }) {}

JobWatch::~JobWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cancelConnect_ = 1;
    }
    wake_.notify_all();
    thread_.join();
}

void JobWatch::resync() {
    {
        std::lock_guard lock(mutex_);
        resyncAsked_ = true;
    }
    wake_.notify_all();
}

void JobWatch::recheck(int id) {
    {
        std::lock_guard lock(mutex_);
        rechecks_.insert(id);
    }
    wake_.notify_all();
}

bool JobWatch::stopping() const {
    std::lock_guard lock(const_cast<std::mutex&>(mutex_));
    return stop_;
}

bool JobWatch::pause(std::chrono::milliseconds span, bool forRequests) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, span,
                   [&] { return stop_ || (forRequests && (resyncAsked_ || !rechecks_.empty())); });
    return !stop_;
}

void JobWatch::setStatus(WatchStatus::Kind kind, std::string message) {
    if (kind != WatchStatus::Kind::Watching) status_.subscription = 0;
    if (kind == WatchStatus::Kind::Watching) status_.subscription = subscription_.id;
    if (status_.kind == kind && status_.message == message && kind != WatchStatus::Kind::Watching)
        return;
    status_.kind = kind;
    status_.message = std::move(message);
    if (listener_.status) listener_.status(status_);
}

void JobWatch::run() {
    cupsSetPasswordCB2(noPassword, nullptr);
    keepWaiting_ = [this] { return !stopping() && Clock::now() < deadline_; };
    user_ = settings_.user.empty() ? std::string(cupsUser()) : settings_.user;
    Result<ServerAddress> address = serverAddress(settings_.server);
    if (!address) {
        setStatus(WatchStatus::Kind::Refused, address.reason());
        while (pause(std::chrono::hours(1), false)) {
        }
        return;
    }
    address_ = *address;
    setStatus(WatchStatus::Kind::Connecting);

    std::chrono::milliseconds retry = settings_.retryFirst;
    bool listNeeded = true;
    const auto failed = [&](const Failure& failure) {
        // Whatever happened meanwhile is read again once the server is back.
        listNeeded = true;
        if (failure.kind == FailureKind::Permission) {
            setStatus(WatchStatus::Kind::Refused, failure.reason);
        } else {
            setStatus(WatchStatus::Kind::Unreachable, failure.reason);
            http_.reset();
        }
        // What is asked meanwhile waits for the server: only stopping ends this pause.
        if (!pause(retry, false)) return;
        retry = std::min(retry * 2, settings_.retryAtMost);
    };
    while (!stopping()) {
        if (!http_) {
            deadline_ = Clock::now() + settings_.answerWithin;
            Result<Connection> connected =
                connectTo(address_, settings_.answerWithin, &cancelConnect_, &keepWaiting_);
            if (!connected) {
                failed(connected.failure());
                continue;
            }
            http_ = std::move(*connected);
        }
        if (subscription_.id == 0) {
            deadline_ = Clock::now() + settings_.answerWithin;
            Result<SubscriptionId> made = createSubscription(http_.get(), user_, settings_.lease);
            if (!made) {
                failed(made.failure());
                continue;
            }
            subscription_ = *made;
            nextSequence_ = 1;
            renewAt_ = Clock::now() + subscription_.lease / 3;
            ++status_.subscriptions;
            listNeeded = true;
        }
        {
            std::lock_guard lock(mutex_);
            listNeeded = listNeeded || std::exchange(resyncAsked_, false);
        }
        if (listNeeded) {
            deadline_ = Clock::now() + settings_.answerWithin;
            if (Status listedNow = listAgain(listed_); !listedNow) {
                failed(listedNow.failure());
                continue;
            }
            listed_ = true;
            listNeeded = false;
        }
        std::set<int> rechecks;
        {
            std::lock_guard lock(mutex_);
            rechecks.swap(rechecks_);
        }
        Status rechecked;
        for (int id : rechecks) {
            deadline_ = Clock::now() + settings_.answerWithin;
            Result<JobFacts> facts = jobFacts(http_.get(), user_, id);
            if (!facts) {
                rechecked = facts.failure();
                break;
            }
            tell(*facts, true);
        }
        if (!rechecked) {
            std::lock_guard lock(mutex_);
            rechecks_.insert(rechecks.begin(), rechecks.end());
        }
        if (!rechecked) {
            failed(rechecked.failure());
            continue;
        }
        if (subscription_.lease.count() > 0 && Clock::now() >= renewAt_) {
            deadline_ = Clock::now() + settings_.answerWithin;
            if (Status renewed = renewSubscription(http_.get(), user_, subscription_); !renewed) {
                if (renewed.kind() == FailureKind::NotFound) {
                    subscription_ = {};
                    continue;
                }
                failed(renewed.failure());
                continue;
            }
            renewAt_ = Clock::now() + subscription_.lease / 3;
        }

        deadline_ = Clock::now() + settings_.answerWithin;
        Result<Pulled> pulled = pullEvents(http_.get(), user_, subscription_.id, nextSequence_);
        if (!pulled) {
            if (pulled.kind() == FailureKind::NotFound) {
                // It lapsed, or the server lost it: a new one, and the held jobs listed again.
                subscription_ = {};
                continue;
            }
            failed(pulled.failure());
            continue;
        }
        ++status_.pulls;
        retry = settings_.retryFirst;
        if (!pulled->events.empty() && pulled->events.front().sequence > nextSequence_)
            listNeeded = true;  // the server dropped events the watch had not taken
        // Each job the events name is asked for once, after the last of them: the job says
        // what it is now.
        std::vector<int> jobs;
        std::set<int> changed;  // held or cancelled at some event
        int last = nextSequence_ - 1;
        for (const JobEvent& event : pulled->events) {
            if (event.sequence < nextSequence_) continue;
            last = std::max(last, event.sequence);
            if (event.job <= 0) continue;
            std::erase(jobs, event.job);
            jobs.push_back(event.job);
            const auto state = static_cast<JobState>(event.state);
            if (state == JobState::Held || state == JobState::Canceled) changed.insert(event.job);
        }
        Status handled;
        for (int job : jobs)
            if (handled = handle(job, changed.contains(job)); !handled) break;
        if (handled) nextSequence_ = last + 1;
        if (!handled) {
            failed(handled.failure());
            continue;
        }
        serverTime_ = pulled->serverTime;
        if (!listNeeded) lastHeard_ = serverTime_;
        setStatus(WatchStatus::Kind::Watching);
        // The connection goes between pulls: a print server shared by many sessions would
        // otherwise keep one of its clients (cupsd's MaxClients, 100 by default) for each.
        http_.reset();
        std::chrono::milliseconds wait = settings_.pullEvery;
        if (pulled->interval.count() > 0)
            wait = std::min<std::chrono::milliseconds>(wait, pulled->interval);
        if (!pause(wait, true)) break;
    }

    // The subscription goes with the agent when the server answers at once; else its lease ends
    // it.
    if (subscription_.id != 0) {
        keepWaiting_ = [this] { return Clock::now() < deadline_; };
        deadline_ = Clock::now() + std::chrono::seconds(1);
        int dontCancel = 0;
        if (!http_)
            if (Result<Connection> connected =
                    connectTo(address_, std::chrono::seconds(1), &dontCancel, &keepWaiting_))
                http_ = std::move(*connected);
        if (http_) (void)cancelSubscription(http_.get(), user_, subscription_.id);
    }
    http_.reset();
}

Status JobWatch::listAgain(bool catchUp) {
    Result<std::vector<heldjobs::HeldJob>> held = heldjobs::heldForCodes(settings_.server, user_);
    if (!held) return held.failure();
    std::set<int> listed;
    for (const heldjobs::HeldJob& job : *held) {
        listed.insert(job.id);
        JobNews news;
        news.id = job.id;
        news.state = JobState::Held;
        news.title = job.title;
        news.queue = job.queue;
        news.held = job;
        if (auto known = followed_.find(job.id); known != followed_.end())
            news.createdAt = known->second.createdAt;
        followed_[job.id] = Followed{news.createdAt, job.title, job.queue};
        listener_.news(news);
    }
    std::vector<int> others;
    for (const auto& [id, job] : followed_)
        if (!listed.contains(id)) others.push_back(id);
    for (int id : others) {
        deadline_ = Clock::now() + settings_.answerWithin;
        Result<JobFacts> facts = jobFacts(http_.get(), user_, id);
        if (!facts) return facts.failure();
        tell(*facts);
    }
    if (catchUp && lastHeard_ > 0) {
        deadline_ = Clock::now() + settings_.answerWithin;
        Result<std::vector<JobFacts>> ended = finishedJobs(http_.get(), user_);
        if (!ended) return ended.failure();
        for (const JobFacts& job : *ended)
            // a second's margin: the server's clock counts whole seconds
            if (job.completedAt >= lastHeard_ - 1 && job.state == JobState::Canceled) tell(job);
    }
    if (serverTime_ > 0) lastHeard_ = serverTime_;
    return {};
}

Status JobWatch::handle(int job, bool heldOrCancelled) {
    // An event says what the job was when it happened, and its reasons are cupsd's summary: the
    // job itself says what it is now and why. A job not followed matters once it is held or
    // cancelled (cupsd holds a job while it takes its document in, so its job-created event may
    // say held too).
    if (!followed_.contains(job) && !heldOrCancelled) return {};
    deadline_ = Clock::now() + settings_.answerWithin;
    Result<JobFacts> facts = jobFacts(http_.get(), user_, job);
    if (!facts) return facts.failure();
    tell(*facts);
    return {};
}

void JobWatch::tell(const JobFacts& facts, bool always) {
    const bool following = followed_.contains(facts.id) || always;
    if (facts.state == JobState::Gone) {
        if (following) tellFollowed(facts.id, JobState::Gone);
        return;
    }
    // Another user's job, or one whose owner the server does not show this user.
    if (facts.owner != user_) return;
    JobNews news;
    news.id = facts.id;
    news.state = facts.state;
    news.createdAt = facts.createdAt;
    news.title = facts.title;
    news.queue = facts.queue;
    if (facts.state == JobState::Held) {
        if (std::optional<heldjobs::HoldKind> kind =
                heldjobs::holdKindOf(facts.reasons, facts.message)) {
            heldjobs::HeldJob held;
            held.id = facts.id;
            held.queue = facts.queue;
            held.title = facts.title;
            held.user = facts.owner;
            held.reason = facts.message;
            held.kind = *kind;
            news.held = held;
        }
    }
    if (facts.state == JobState::Canceled)
        news.cancelledBy = backendCancelReason(facts.reasons, facts.message);
    if (!news.held && !news.cancelledBy && !following) return;
    listener_.news(news);
    if (news.held)
        followed_[facts.id] = Followed{facts.createdAt, facts.title, facts.queue};
    else if (finished(facts.state))
        followed_.erase(facts.id);
}

void JobWatch::tellFollowed(int id, JobState state) {
    const Followed job = followed_.contains(id) ? followed_[id] : Followed{};
    JobNews news;
    news.id = id;
    news.state = state;
    news.createdAt = job.createdAt;
    news.title = job.title;
    news.queue = job.queue;
    listener_.news(news);
    if (finished(state)) followed_.erase(id);
}

}  // namespace prompt
