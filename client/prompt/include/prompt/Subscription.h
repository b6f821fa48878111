// The print server's event notifications as the agent takes them: one subscription to the jobs'
// events of the whole server (Create-Printer-Subscriptions on "/" with notify-pull-method ippget),
// whose events it pulls with Get-Notifications, renews before its lease runs out and cancels when
// it stops. Each call is one request on a connection of the caller's (PrintServer.h).
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/Result.h"

namespace prompt {

// The events the agent subscribes to: a job's state changed, a job came, a job ended.
inline constexpr const char* kJobEvents[] = {"job-state-changed", "job-created", "job-completed"};

struct SubscriptionId {
    int id = 0;
    std::chrono::seconds lease{0};  // as the server granted it; 0: it never lapses
};

// Creates the subscription, owned by `user`, with a lease of `lease`. The reason when the
// server refuses (too many subscriptions, the policy) or does not answer.
[[nodiscard]] Result<SubscriptionId> createSubscription(http_t* http, const std::string& user,
                                                        std::chrono::seconds lease);

// Renews its lease; the reason (kind NotFound when the server no longer has it).
[[nodiscard]] Status renewSubscription(http_t* http, const std::string& user,
                                       const SubscriptionId& subscription);

// Cancels it; the reason when the server did not.
[[nodiscard]] Status cancelSubscription(http_t* http, const std::string& user, int id);

// One event: what happened to which job.
struct JobEvent {
    int sequence = 0;   // notify-sequence-number
    std::string event;  // notify-subscribed-event
    int job = 0;        // notify-job-id; 0 for an event of no job
    int state = 0;      // job-state then
};

// What a Get-Notifications gave.
struct Pulled {
    std::vector<JobEvent> events;      // in the server's order
    std::chrono::seconds interval{0};  // notify-get-interval: when to ask again; 0: not said
    long serverTime = 0;               // printer-up-time: the server's clock, in seconds
};

// The events of subscription `id` from sequence number `from` on, asking the server to hold
// the answer until there is one (notify-wait; a server that does not, such as CUPS 2.4's
// cupsd, answers at once and says when to ask again). The reason (kind NotFound when the
// server no longer has the subscription).
[[nodiscard]] Result<Pulled> pullEvents(http_t* http, const std::string& user, int id, int from);

}  // namespace prompt
