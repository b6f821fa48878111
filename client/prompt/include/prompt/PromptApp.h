// billingcode-prompt as a program: one instance per session (a GtkApplication, unique on the
// session bus), the watch over the user's jobs on its own thread (JobWatch.h), a window for each
// job held for its codes (JobWindow.h, by the rules of WindowRules.h) and a desktop notice for
// each job the billing backend cancelled (DesktopNotices.h).
//
// Everything the watch learns reaches the GTK main loop through g_main_context_invoke; release
// and cancel run on threads of GLib's pool (GTask), their outcome back on the main loop: the main
// thread never waits on the print server.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "prompt/DesktopNotices.h"
#include "prompt/JobWatch.h"
#include "prompt/JobWindow.h"

namespace prompt {

// The application's name on the session bus.
inline constexpr char kApplicationId[] = "org.billingcode.Prompt";

struct PromptSettings {
    std::string server;  // as -h gives it; "" = cupsServer()
    // BILLINGCODE_PROMPT_TRACE: a file that the main loop rewrites every tenth of a second
    // with what each window shows (no code: a field's text only by its length) and how the
    // watch stands, for tests and diagnostics.
    std::string trace;
};

class PromptApp {
public:
    explicit PromptApp(PromptSettings settings);
    ~PromptApp();
    PromptApp(const PromptApp&) = delete;
    PromptApp& operator=(const PromptApp&) = delete;

    // Runs the program until it is told to end (SIGTERM, SIGINT, SIGHUP); its exit status. An
    // instance already running in the session is asked to list the held jobs again instead, and
    // this one ends at once.
    int run();

    // ---- end of public API ----------------------------------------------------------------

private:
    struct Call;

    void started();
    void activated();
    void news(const JobNews& news);
    void apply(const JobNews& news);
    void status(const WatchStatus& status);
    void open(const heldjobs::HeldJob& job);
    void close(int id);
    void release(JobWindow& window, JobOptions options);
    void cancel(JobWindow& window);
    void start(Call* call);
    void finished(const Call& call);
    void writeTrace();

    PromptSettings settings_;
    GtkApplication* app_ = nullptr;
    bool running_ = false;  // the main loop takes news (false once it has ended)
    std::unique_ptr<JobWatch> watch_;
    std::unique_ptr<DesktopNotices> notices_;
    std::map<int, std::unique_ptr<JobWindow>> windows_;
    std::map<int, JobNews> later_;  // the last news of a job whose release is being sent
    std::set<int> dismissed_;       // windows the user closed: not opened again until activated
    std::set<int> cancelledHere_;   // jobs cancelled from their window
    WatchStatus status_;
    int calls_ = 0;  // release and cancel calls not yet done
    long ticks_ = 0;
    guint traceTimer_ = 0;
};

}  // namespace prompt
