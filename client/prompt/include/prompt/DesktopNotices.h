// Tells the user of a job the billing backend cancelled, through the freedesktop notification
// service on the session bus (org.freedesktop.Notifications, Notify), once per job: the same job
// told of again (a second event, a listing after the subscription was made again) says nothing.
//
// The call is asynchronous: nothing waits for the service. Without a session bus, or when the
// service does not answer, the program says so once on standard error.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "prompt/JobWatch.h"

namespace prompt {

class DesktopNotices {
public:
    // `bus`: the session bus (a reference is taken), or none.
    explicit DesktopNotices(GDBusConnection* bus);
    ~DesktopNotices();
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    // Tells of `news` (a job with cancelledBy) unless this job has been told of already; whether
    // it was sent now.
    bool cancelled(const JobNews& news);

    // The jobs told of, by number and time of creation.
    [[nodiscard]] const std::set<std::pair<int, long>>& told() const noexcept { return told_; }

    // The summary and the body of the notice for `news` (the body is plain text; Notify is
    // given it with markup escaped).
    [[nodiscard]] static std::pair<std::string, std::string> textOf(const JobNews& news);

private:
    GDBusConnection* bus_ = nullptr;  // a reference of ours, or none
    std::set<std::pair<int, long>> told_;
    bool saidFailure_ = false;
};

}  // namespace prompt
