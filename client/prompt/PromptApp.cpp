/*
 * Shows a window for each job held for its billing code and carries the user's answer back to the
 * print server, as one application instance per session. News from the job watch is moved to the
 * main loop, filtered, and turned into a step that opens, updates or closes a window. A window's
 * Print or Cancel button starts a blocking call on a pool thread, whose outcome returns to the
 * main loop. Windows, kept news and the count of calls are therefore touched on the main thread
 * alone and need no lock. At the end, run waits for the calls still out, because they point back
 * to the application object.
 */
#include "prompt/PromptApp.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/FileDescriptor.h"
#include "base/VisibleText.h"
#include "prompt/XWindow.h"

namespace prompt {

namespace {

using json = nlohmann::json;

void say(const std::string& message) {
    std::fprintf(stderr, "billingcode-prompt: %s\n", visibleText(message).c_str());
}

// A null password ends the authentication attempt, so a call fails where libcups' default callback
// would ask on the terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Runs `work` on the main loop (the default main context), from any thread.
void onMainLoop(std::function<void()> work) {
    // On the thread that owns the main context, GLib runs the work at once, before this returns;
    // from another thread it is queued. The last argument deletes the function once it is done
    // with, run or not.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// gtk_widget_is_sensitive counts the ancestors too, so a field reads as insensitive while
// JobWindow::showState has its whole content disabled.
json rectangle(GtkWidget* widget) {
    const WidgetReading r = readWidget(widget);
    return {{"x", r.screen.x},
            {"y", r.screen.y},
            {"width", r.screen.width},
            {"height", r.screen.height},
            {"sensitive", r.sensitive && gtk_widget_is_sensitive(widget)},
            {"active", r.active},
            {"focus", r.focus}};
}

}  // namespace

// A release or a cancel, sent on a thread of GLib's pool.
struct PromptApp::Call {
    // A bare pointer: the application must outlive the call, which run ensures by waiting until
    // calls_ is 0.
    PromptApp* app = nullptr;
    int id = 0;
    std::string server;
    bool cancel = false;
    JobOptions options;  // the record's values are codes: cleared when the call is done
    heldjobs::Outcome outcome;

    ~Call() {
        for (auto& [key, value] : options) std::fill(value.begin(), value.end(), '\0');
    }
};

PromptApp::PromptApp(PromptSettings settings) : settings_(std::move(settings)) {}

PromptApp::~PromptApp() {
    if (app_) g_object_unref(app_);
}

int PromptApp::run() {
    app_ = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<PromptApp*>(self)->started();
                     }),
                     this);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<PromptApp*>(self)->activated();
                     }),
                     this);
    GError* error = nullptr;
    // Registering claims the application id on the session bus. In the first instance it also
    // emits "startup", so started has run by the time this returns.
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
        say(std::string("cannot start: ") + (error ? error->message : "no reason given"));
        if (error) g_error_free(error);
        return 1;
    }
    if (g_application_get_is_remote(G_APPLICATION(app_))) {
        say("already running in this session; it lists the jobs held for their codes again");
        // This reaches the first instance, whose activated forgets the dismissed windows and
        // resyncs; this process opens no window and starts no watch.
        g_application_activate(G_APPLICATION(app_));
        return 0;
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            [](gpointer app) -> gboolean {
                // GLib calls this from the main loop, not from inside the signal handler, so GTK
                // functions may be used here. The source stays installed, so a repeated signal is
                // handled in the same way.
                g_application_quit(G_APPLICATION(app));
                return G_SOURCE_CONTINUE;
            },
            app_);
    running_ = true;
    const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    // Cleared before the teardown: the waiting loop below still dispatches queued work, and news,
    // status and finished return early on this flag, so no window opens again.
    running_ = false;
    // The watch's thread ends (its subscription cancelled), then the windows go; release and
    // cancel calls on their way are let finish, with nothing left to show them.
    watch_.reset();
    // The timer holds a pointer to this; removed here, it cannot fire while the loop below turns
    // the main context.
    if (traceTimer_) g_source_remove(std::exchange(traceTimer_, 0));
    windows_.clear();
    while (calls_ > 0) g_main_context_iteration(nullptr, TRUE);
    return status;
}

void PromptApp::started() {
    // No window at first, and none at times: the program lives until it is told to end.
    g_application_hold(G_APPLICATION(app_));
    // "startup" comes before the first "activate", so the notices exist before there is a watch,
    // and news uses them without a check.
    notices_ =
        std::make_unique<DesktopNotices>(g_application_get_dbus_connection(G_APPLICATION(app_)));
    // "list-again": what a second start does, for people and tests on the session bus.
    GSimpleAction* listAgain = g_simple_action_new("list-again", nullptr);
    g_signal_connect(listAgain, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         static_cast<PromptApp*>(self)->activated();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(listAgain));
    g_object_unref(listAgain);
    if (!settings_.trace.empty())
        traceTimer_ = g_timeout_add(
            100,
            [](gpointer self) -> gboolean {
                static_cast<PromptApp*>(self)->writeTrace();
                return G_SOURCE_CONTINUE;
            },
            this);
}

void PromptApp::activated() {
    if (!watch_) {
        JobWatch::Listener listener;
        // The news is captured by value, since the work may run after the listener's reference has
        // gone.
        listener.news = [this](const JobNews& told) { onMainLoop([this, told] { news(told); }); };
        listener.status = [this](const WatchStatus& now) {
            onMainLoop([this, now] { status(now); });
        };
        WatchSettings watching;
        watching.server = settings_.server;
        watch_ = std::make_unique<JobWatch>(std::move(watching), std::move(listener));
        return;
    }
    // Started again: the windows the user closed come back with the listing.
    dismissed_.clear();
    // Jobs in cancelledHere_ are not forgotten: they get no new window even if the listing still
    // shows them as held.
    watch_->resync();
}

void PromptApp::status(const WatchStatus& now) {
    if (!running_) return;
    // The counters in a status can change while its kind and message stay the same. Such a status
    // is still stored, for the trace, but not said again.
    const bool changed = now.kind != status_.kind || now.message != status_.message;
    status_ = now;
    if (!changed) return;
    // More than one subscription marks a watch that was renewed; the first one goes unannounced.
    if (now.kind == WatchStatus::Kind::Unreachable || now.kind == WatchStatus::Kind::Refused)
        say(now.message);
    else if (now.kind == WatchStatus::Kind::Watching && now.subscriptions > 1)
        say("watching the print server again");
}

void PromptApp::news(const JobNews& told) {
    if (!running_) return;
    // Told before the filter below, so the notice appears for a job whose window was closed, too.
    if (told.cancelledBy) notices_->cancelled(told);
    // A window the user closed stays closed while its job is held as it was.
    if (!told.held) dismissed_.erase(told.id);
    // The filter concerns jobs without a window; an open window gets its news regardless. A job
    // cancelled here can still be reported as held by news from before the cancel, which would
    // otherwise open its window again.
    if (told.held && !windows_.contains(told.id) &&
        (dismissed_.contains(told.id) || cancelledHere_.contains(told.id)))
        return;
    apply(told);
}

void PromptApp::apply(const JobNews& told) {
    auto found = windows_.find(told.id);
    JobWindow* window = found == windows_.end() ? nullptr : found->second.get();
    // The cases rely on stepFor: Update, Refused and Wait use the window unchecked, so they need
    // an open one, and Open, Update and Refused need told.held to be set.
    switch (stepFor(window ? std::optional(window->phase()) : std::nullopt, told)) {
    case Step::Open:
        open(*told.held);
        break;
    case Step::Update:
        window->showHold(*told.held);
        break;
    case Step::Refused:
        // The new hold goes in first, so headline and reason match the refusal; setPhase then
        // enables the buttons again.
        window->showHold(*told.held);
        window->setPhase(Phase::Asking,
                         "Not printed: the queue refused the billing code. Correct it and "
                         "press Print again, or cancel the job.");
        break;
    case Step::Wait:
        if (window->phase() == Phase::Released && told.state == JobState::Processing)
            window->setPhase(Phase::Released, "Printing\u2026");
        break;
    case Step::Later:
        // One entry per job: newer news replaces the older. finished later drops it or applies it.
        later_[told.id] = told;
        break;
    case Step::Close:
        close(told.id);
        break;
    case Step::Ignore:
        break;
    }
}

void PromptApp::open(const heldjobs::HeldJob& job) {
    JobWindow::Actions actions;
    actions.print = [this](JobWindow& window, JobOptions options) {
        release(window, std::move(options));
    };
    actions.cancel = [this](JobWindow& window) { cancel(window); };
    actions.closed = [this](JobWindow& window) {
        dismissed_.insert(window.job());
        // This destroys the JobWindow and, with it, the function now running, so nothing may
        // follow it. close takes the id by value, which keeps it valid through the erase.
        close(window.job());
    };
    auto window = std::make_unique<JobWindow>(job, std::move(actions));
    // The hold taken in started keeps the application running when the last of these windows goes.
    gtk_window_set_application(GTK_WINDOW(window->window()), app_);
    windows_[job.id] = std::move(window);
}

void PromptApp::close(int id) {
    // Kept news goes with the window. A call still on its way finds no window in finished and
    // changes nothing more.
    later_.erase(id);
    windows_.erase(id);
}

void PromptApp::release(JobWindow& window, JobOptions options) {
    // Leaving Asking disables both buttons before the call starts, so a second press cannot send
    // the job twice.
    window.setPhase(Phase::Releasing, "Sending the job to the printer\u2026");
    auto* call = new Call;
    call->id = window.job();
    call->options = std::move(options);
    start(call);
}

void PromptApp::cancel(JobWindow& window) {
    window.setPhase(Phase::Cancelling, "Cancelling the job\u2026");
    auto* call = new Call;
    call->id = window.job();
    call->cancel = true;
    start(call);
}

void PromptApp::start(Call* call) {
    call->app = this;
    call->server = settings_.server;
    // Counted on the main thread before the task exists; finished takes it back, and run waits for
    // 0.
    ++calls_;
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* done = static_cast<Call*>(g_task_get_task_data(G_TASK(result)));
            done->app->finished(*done);
        },
        nullptr);
    // The task owns the call from here and keeps it until its callback has returned, so finished
    // may read it but must not hold on to it.
    g_task_set_task_data(task, call, [](gpointer data) { delete static_cast<Call*>(data); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* sent = static_cast<Call*>(data);
        // libcups keeps the password callback per thread, so it is set on whichever pool thread
        // runs this call.
        cupsSetPasswordCB2(noPassword, nullptr);
        sent->outcome = sent->cancel ? heldjobs::cancel(sent->server, sent->id)
                                     : heldjobs::release(sent->server, sent->id, sent->options);
        // The boolean merely completes the task; the result travels in sent->outcome, which the
        // main loop reads after this.
        g_task_return_boolean(running, TRUE);
    });
    // The running task holds a reference of its own; this gives up the one from g_task_new.
    g_object_unref(task);
}

void PromptApp::finished(const Call& call) {
    // Counted down before any early return, or run would wait forever.
    --calls_;
    auto found = windows_.find(call.id);
    if (!running_ || found == windows_.end()) return;
    JobWindow& window = *found->second;
    const bool done = call.outcome.refusal == heldjobs::Refusal::None;
    if (call.cancel) {
        if (done) {
            // Noted before the window goes, so that late news of the hold does not open it again.
            cancelledHere_.insert(call.id);
            close(call.id);
        } else {
            // After a failed cancel the window asks again, with the reason in its status line.
            window.setPhase(Phase::Asking, call.outcome.message);
        }
        return;
    }
    window.setPhase(done ? Phase::Released : Phase::Asking,
                    done ? "Sent; waiting for the queue's answer\u2026" : call.outcome.message);
    auto kept = later_.find(call.id);
    if (done) {
        // What came while the release was on its way may be older than the release: the job is
        // asked for as it is now.
        if (kept != later_.end()) later_.erase(kept);
        if (watch_) watch_->recheck(call.id);
    } else if (kept != later_.end()) {
        // Copied out before the erase, since apply reads it by reference and may change later_
        // itself. The phase is Asking again by now, so stepFor judges the news afresh.
        const JobNews news = kept->second;
        later_.erase(kept);
        apply(news);
    }
}

void PromptApp::writeTrace() {
    ++ticks_;
    json windows = json::array();
    for (const auto& [id, window] : windows_) {
        json widgets = json::object();
        if (GtkPanel* panel = window->panel(); panel && panel->renderer()) {
            for (const auto& [view, widget] : panel->renderer()->rendered()) {
                // Widgets are keyed by identifier in the trace, so a view without one is left out.
                if (view->identifier().empty()) continue;
                json shown = rectangle(widget);
                const WidgetReading r = readWidget(widget);
                // a field's text holds a code: only its length goes into the trace
                if (r.kind == "entry")
                    shown["length"] = g_utf8_strlen(r.text.c_str(), -1);
                else
                    shown["text"] = r.text;
                widgets[view->identifier()] = shown;
            }
        }
        GtkWidget* toplevel = window->window();
        windows.push_back(
            {{"job", id},
             {"title", gtk_window_get_title(GTK_WINDOW(toplevel))},
             {"jobTitle", window->held().title},
             {"queue", window->held().queue},
             {"kind",
              window->held().kind == heldjobs::HoldKind::CodesMissing ? "missing" : "refused"},
             {"headline", window->headline()},
             {"reason", window->reasonText()},
             {"phase", phaseName(window->phase())},
             {"message", window->message()},
             {"xid", xWindowOf(toplevel)},
             {"mapped", static_cast<bool>(gtk_widget_get_mapped(toplevel))},
             {"toplevelFocus",
              static_cast<bool>(gtk_window_has_toplevel_focus(GTK_WINDOW(toplevel)))},
             {"window", rectangle(toplevel)},
             {"print", rectangle(window->printButton())},
             {"cancel", rectangle(window->cancelButton())},
             {"widgets", widgets}});
    }
    json notified = json::array();
    for (const auto& [id, created] : notices_->told()) notified.push_back({id, created});
    const json trace = {{"ticks", ticks_},
                        {"pid", getpid()},
                        {"status",
                         {{"kind", kindName(status_.kind)},
                          {"message", status_.message},
                          {"subscription", status_.subscription},
                          {"subscriptions", status_.subscriptions},
                          {"pulls", status_.pulls}}},
                        {"notified", notified},
                        {"calls", calls_},
                        {"windows", windows}};
    // The trace is written beside its target and then renamed over it, so a reader finds a whole
    // trace, the old or the new, and not a half-written one.
    const std::string temporary = settings_.trace + ".new";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                       S_IRUSR | S_IWUSR));
    // If opening or writing fails, the previous trace stays in place and the next tick tries
    // again.
    if (fd && writeAll(fd.get(), trace.dump() + "\n"))
        rename(temporary.c_str(), settings_.trace.c_str());
}

}  // namespace prompt
