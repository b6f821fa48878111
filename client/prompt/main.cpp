// billingcode-prompt: the per-session agent that asks for the billing codes of the user's print
// jobs that a queue holds for them, and tells of the ones the queue's billing check cancelled.
// Started by the desktop's autostart; runnable by hand.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "base/VisibleText.h"
#include "prompt/PromptApp.h"

namespace {

constexpr int kExitFailure = 1;  // no display, or the session would not have it
constexpr int kExitUsage = 2;

const char kUsage[] = R"(Usage: billingcode-prompt [-h SERVER]
Watches your print jobs on your print server and, for each one that a queue holds
until it has its billing codes, opens a small window with the Billing Code panel:
"Print" sends the codes and releases the job, "Cancel Job" cancels it. A job that
a queue's billing check cancelled is told of once as a desktop notification.
One instance runs per session; starting another makes the running one list the
held jobs again (and reopen the windows you closed).

Options:
  -h SERVER      the print server (host[:port] or a socket's path), as lp -h takes
                 it; the default is CUPS_SERVER, else ~/.cups/client.conf, else the
                 system's
  --help         show this help and exit
  --version      show the version and exit

Exit status: 0 when told to end (SIGTERM, SIGINT, SIGHUP) or when another instance
runs; 1 without a display; 2 for a bad option.
)";

struct Invocation {
    prompt::PromptSettings settings;
    bool help = false, version = false;
};

// Reads the arguments from left to right and stops at the first bad one, so "--help --bogus" is a
// usage error (exit 2) and shows no help. If -h is given twice, the later server wins.
Result<Invocation> readInvocation(int argc, char** argv) {
    Invocation invocation;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            invocation.help = true;
        } else if (argument == "--version") {
            invocation.version = true;
        } else if (argument == "-h") {
            // The bound is tested before ++i takes the value, so a final "-h" never reads past the
            // arguments. The value is taken as it stands, even if it begins with a dash.
            if (i + 1 >= argc) return Failure{"-h needs a SERVER"};
            invocation.settings.server = argv[++i];
        } else if (argument.starts_with("-h")) {
            // The joined form: "-hoffice:631" gives "office:631". "--help" cannot land here, as
            // its second character is a dash.
            invocation.settings.server = std::string(argument.substr(2));
        } else {
            return Failure{"unknown argument \"" + std::string(argument) + "\""};
        }
        // `argument` still names the option after ++i has moved on to its value, so this one test
        // catches -h "" too. An empty server must not pass, since it would silently mean the
        // default one.
        if (argument.starts_with("-h") && invocation.settings.server.empty())
            return Failure{"-h needs a SERVER"};
    }
    // A variable set to nothing counts as unset: no trace is written.
    if (const char* trace = std::getenv("BILLINGCODE_PROMPT_TRACE"); trace && *trace)
        invocation.settings.trace = trace;
    return invocation;
}

int run(int argc, char** argv) {
    Result<Invocation> invocation = readInvocation(argc, argv);
    if (!invocation) {
        std::fprintf(stderr, "billingcode-prompt: %s\nTry 'billingcode-prompt --help'.\n",
                     visibleText(invocation.reason()).c_str());
        return kExitUsage;
    }
    // Help and version are answered before GTK starts, so both work without a display; help wins
    // when both are given.
    if (invocation->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (invocation->version) {
        std::printf("billingcode-prompt %s\n", BC_VERSION);
        return 0;
    }
    g_set_prgname("billingcode-prompt");
    // GTK is shown only the program's name, since readInvocation has already dealt with every
    // argument. It gets local copies because it may change both the count and the pointer. Unlike
    // gtk_init, gtk_init_check returns when no display opens, which leaves the message and the
    // exit status to this code.
    int gtkArgc = 1;
    char** gtkArgv = argv;
    if (!gtk_init_check(&gtkArgc, &gtkArgv)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "billingcode-prompt: cannot open a display (DISPLAY is %s)\n",
                     display && *display ? visibleText(display).c_str() : "not set");
        return kExitFailure;
    }
    prompt::PromptApp app(std::move(invocation->settings));
    return app.run();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "billingcode-prompt: %s\n", visibleText(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "billingcode-prompt: stopped by an exception\n");
    }
    return kExitFailure;
}
