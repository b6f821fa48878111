// billingcode-prompt in a session of the test's own: its X server (xvfb-run), its session bus with
// a stand-in notification service, and a print server of its own with an IPP printer simulator
// (tests/support/QueueServer.h). The session's user is nobody: the agent runs as nobody, and so
// does `lp`; cupsd knows each of them from the local socket.
//
// The queue "held" holds a job without a listed code for its codes (OnRefusal hold); "refusing"
// cancels it. A person's steps are xdotool's, at the places the agent's trace
// (BILLINGCODE_PROMPT_TRACE) gives for its windows' widgets.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/Journal.h"
#include "printcheck/RecordCheck.h"
#include "tests/client/prompt/FocusWindow.h"
#include "tests/client/prompt/SessionSupport.h"
#include "tests/gtk/GuiSession.h"
#include "tests/support/InstalledCopy.h"
#include "tests/support/QueueServer.h"
#include "tests/support/RecordOptions.h"
#include "tests/support/SilentServer.h"

namespace {

using namespace queuetest;
using record_options::lpOptions;
using json = nlohmann::json;
using prompt_test::Background;
using namespace std::chrono_literals;

// The number goes to setpriv, and the name is what the journal is expected to hold for the same
// user.
constexpr char kUser[] = "65534";  // nobody
constexpr char kUserName[] = "nobody";

// How long a window or a state the test waits for may take at most: a backstop far beyond what
// it takes; the waits end on the event.
constexpr auto kLimit = 90s;

// The backend run by the test's cupsd writes this journal, so the tests open it without write
// access.
journal::OpenOptions readOnly() {
    journal::OpenOptions options;
    options.write = false;
    return options;
}

// One print server serves the whole suite, while each test has its own folder, session bus,
// notification service and agent. Jobs and journal entries of earlier tests are therefore still on
// the server, and a test has to look things up by its own job's number or count from a value it
// read first.
class PromptSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // server_ stays null here, and SetUp then skips each test before it looks at the pointer.
        if (geteuid() != 0) return;
        server_ = new QueueServer(
            {BC_BACKEND, BC_FAKE_BACKEND,
             std::string(BC_SOURCE_DIR) + "/server/queue/billingcode-cupsd-policy.conf.example"});
        // The server has to run before makeQueues, whose lpadmin calls talk to it. When either
        // step fails, the server is deleted at once and startError_ keeps the cause for SetUp to
        // report.
        if (!server_->start(&startError_) || !makeQueues(&startError_)) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static bool makeQueues(std::string* error) {
        const fs::path root = server_->root();
        writeFile(root / "conf/office.codes", "ACC-1\nOFFICE\n");
        // Both queues take the same policy and code list. Only "held" sets OnRefusal hold;
        // "refusing" leaves it out, and the tests expect its jobs to be cancelled.
        writeFile(root / "conf/billingcode.conf",
                  "Journal " + (root / "journal/journal.sqlite").string() +
                      "\nServerName test-server\nPolicy require-main-code\n"
                      "<Queue held>\n Codes " +
                      (root / "conf/office.codes").string() +
                      "\n OnRefusal hold\n</Queue>\n<Queue refusing>\n Codes " +
                      (root / "conf/office.codes").string() + "\n</Queue>\n");
        // With waitjob=false CUPS's ipp backend does not wait for the printer to finish the job.
        const std::string uri = server_->printerUri() + "?waitjob=false";
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"-p", "held", "-E", "-v", "billingcode:" + uri, "-m",
                  "drv:///sample.drv/generic.ppd", "-o", "printer-op-policy=billingcode"},
                 {"-p", "refusing", "-E", "-v", "billingcode:fake://refusing", "-o",
                  "printer-op-policy=billingcode"},
             }) {
            // An empty string means that lpadmin succeeded; other text is its error, and the
            // queues after it are not made.
            if (std::string failed = server_->lpadmin(arguments); !failed.empty()) {
                *error = failed;
                return false;
            }
        }
        fs::copy_file(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf",
                      root / "docs/two-pages.pdf");
        // lp runs as nobody and opens the document itself, so others need the read permission
        // whatever root's umask is.
        fs::permissions(root / "docs/two-pages.pdf",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
        return true;
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ASSERT_NE(server_, nullptr) << "the print server did not start: " << startError_;
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test runs under xvfb-run";
        // The process number and the test's name keep parallel runs apart. A folder left by a
        // failed run that had the same number is cleared first.
        dir_ = fs::path(::testing::TempDir()) /
               ("prompt-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
        // The folder itself stays root's. Nobody needs its search permission to reach the home
        // folder inside, which a strict umask would deny.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        // GTK draws each change at once (no transitions), so that a screenshot shows it
        fs::create_directories(dir_ / "home/config/gtk-3.0");
        writeFile(dir_ / "home/config/gtk-3.0/settings.ini",
                  "[Settings]\ngtk-enable-animations=false\n");
        // chown does not descend into a folder, so each level is handed over by name. The agent
        // writes its trace and cache below home.
        for (const fs::path& mine :
             {dir_ / "home", dir_ / "home/config", dir_ / "home/config/gtk-3.0"})
            ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
        // the X server's cookie, readable by the session's user
        if (const char* cookie = std::getenv("XAUTHORITY")) {
            // The original cookie file may be readable by its owner alone, so the agent gets a
            // copy of its own; sessionEnvironment() points XAUTHORITY to that copy.
            fs::copy_file(cookie, dir_ / "Xauthority");
            ASSERT_EQ(chown((dir_ / "Xauthority").c_str(), 65534, 65534), 0);
        }
        // The bus comes first because the notification service takes its name there. Waiting for
        // that name matters: a notice the agent sent earlier would find nobody to receive it.
        bus_ = std::make_unique<prompt_test::SessionBus>(dir_);
        ASSERT_TRUE(bus_->ready()) << "no session bus: " << bus_->log();
        notices_ = std::make_unique<prompt_test::NotificationService>(bus_->address());
        ASSERT_TRUE(notices_->waitUntilReady()) << "the notification service has no name";
    }

    void TearDown() override {
        // GoogleTest calls TearDown also after SetUp skipped or failed, and some tests end before
        // an agent is started, so the pointers may be null.
        if (agent_) {
            const std::string log = agent_->log();
            // Status 0 requires the agent to handle the signal and leave its main loop; a process
            // killed by SIGTERM has no exit status of its own. A test may have ended the agent
            // already, and this call must give 0 then too.
            EXPECT_EQ(agent_->terminate(), 0) << "the agent did not end on SIGTERM:\n" << log;
            // The log is read again here, after the agent ended, so that warnings from its
            // shutdown count as well.
            EXPECT_EQ(gui::glibWarnings(agent_->log()), "") << "the agent logged GLib warnings";
            agent_.reset();
        }
        // The service is a client of the bus, so it goes before the bus does, and the agent has
        // gone before both.
        notices_.reset();
        bus_.reset();
        // The server outlives the test, and a job left held would stay on it for the next one,
        // whose agent would open a window for it. The result is dropped because a job that has
        // already ended cannot be cancelled.
        if (server_)
            for (int id : sent_) (void)run("/usr/bin/cancel", {std::to_string(id)});
        // After a failure the folder stays, with the agent's log, its trace and its home.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // The build installed where nobody, the agent's user, reaches it (a build tree may lie in a
    // folder only root may enter).
    static fs::path installed() {
        std::string error;
        const std::optional<fs::path> prefix =
            testing_install::InstalledCopy::of(BC_BUILD_DIR, &error);
        // ASSERT_ needs a function that returns nothing, so the failure is only recorded here. The
        // path that does not exist lets the caller go on, and starting the agent from it then
        // fails.
        if (!prefix) ADD_FAILURE() << error;
        return prefix.value_or(fs::path("/nonexistent"));
    }

    // The agent's environment: the session's display, bus, home and print server.
    std::vector<std::string> sessionEnvironment() const {
        // GSETTINGS_BACKEND=memory keeps the desktop's stored settings out of the session, and
        // LANG=C keeps the agent's texts in the English that the tests compare.
        std::vector<std::string> env = {
            "HOME=" + (dir_ / "home").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "home/config").string(),
            "XDG_CACHE_HOME=" + (dir_ / "home/cache").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "home").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
            "GSETTINGS_BACKEND=memory",
            "BILLINGCODE_PROMPT_TRACE=" + trace().string(),
            "BILLINGCODE_BUNDLE=" + (installed() / "lib/billingcode/BillingCode.plugin").string(),
            "LANG=C",
            "TZ=UTC",
            "USER=nobody",
            "LOGNAME=nobody",
        };
        // The same condition as in SetUp: the copied cookie exists only when XAUTHORITY was set.
        if (std::getenv("XAUTHORITY"))
            env.push_back("XAUTHORITY=" + (dir_ / "Xauthority").string());
        return env;
    }

    std::unique_ptr<Background> startAgentProcess(const std::vector<std::string>& arguments,
                                                  const std::string& log) {
        // setpriv changes the user and group, drops root's other groups and then replaces itself
        // with the program. The process that Background holds is thus the agent, and a signal
        // reaches it directly.
        std::vector<std::string> argv = {"/usr/bin/setpriv", std::string("--reuid=") + kUser,
                                         std::string("--regid=") + kUser, "--clear-groups",
                                         (installed() / "bin/billingcode-prompt").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<Background>(argv, sessionEnvironment(), dir_ / log);
    }

    // Starts the agent and waits until it watches the server (or, `watching` false, until its
    // main loop runs).
    void startAgent(const std::vector<std::string>& arguments = {}, bool watching = true) {
        agent_ = startAgentProcess(arguments, "agent.log");
        // With `watching` false the predicate holds at once, and the wait ends with the first
        // trace that can be read.
        ASSERT_TRUE(waitForTrace([&](const json& t) {
            return !watching || t["status"]["kind"] == "watching";
        })) << "the agent did not start watching";
    }

    fs::path trace() const { return dir_ / "home/trace.json"; }
    json readTrace() const {
        // The two extra arguments turn exceptions off. A missing, empty or half-written file gives
        // a value that is not an object, and the caller gets an empty object, which counts as "no
        // trace yet".
        json t = json::parse(readFile(trace()), nullptr, false);
        return t.is_object() ? t : json::object();
    }
    // `ready` is called only with a non-empty trace. It may name only keys that the agent puts in
    // each trace, because [] on a const json requires the key to exist.
    bool waitForTrace(const std::function<bool(const json&)>& ready,
                      std::chrono::milliseconds limit = kLimit) {
        return gui::waitFor(
            [&] {
                const json t = readTrace();
                return !t.empty() && ready(t);
            },
            limit);
    }
    // The window of job `id` in the trace; an empty object while it has none.
    json window(int id) const {
        // Each call reads the file anew, so two calls in a row can show different moments. Code
        // that compares several values of one window should keep the object it got.
        const json t = readTrace();
        if (t.contains("windows"))
            for (const json& w : t["windows"])
                if (w["job"] == id) return w;
        return json::object();
    }
    bool waitForWindow(int id, const std::function<bool(const json&)>& ready) {
        // The predicate gets the job's window instead of the whole trace and is not called while
        // there is none, so it can name the window's keys directly.
        return waitForTrace([&](const json&) {
            const json w = window(id);
            return !w.empty() && ready(w);
        });
    }
    // For failure messages: the agent's trace and log, and the job as cupsd has it.
    std::string state(int id = 0) const {
        return "trace: " + readTrace().dump() + "\nagent: " + (agent_ ? agent_->log() : "") + "\n" +
               (id ? server_->describeJob(id) : "");
    }

    // Sends the document with `lp` as the session's user; the job's number, 0 when lp failed.
    int lp(const std::string& queue, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {std::string("--reuid=") + kUser,
                                              std::string("--regid=") + kUser,
                                              "--clear-groups",
                                              "/usr/bin/lp",
                                              "-d",
                                              queue,
                                              "-t",
                                              "report"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back((server_->root() / "docs/two-pages.pdf").string());
        const Outcome sent = run("/usr/bin/setpriv", arguments);
        EXPECT_EQ(sent.status, 0) << sent.err;
        // For the queue "held", lp prints a line such as "request id is held-12 (1 file(s))". The
        // search ends behind the dash, and atoi reads 12 and stops at the space.
        const std::string prefix = "request id is " + queue + "-";
        const std::size_t at = sent.out.find(prefix);
        const int id = at == std::string::npos ? 0
                                               : std::atoi(sent.out.c_str() + at + prefix.size());
        // Remembered for TearDown, which cancels what the test leaves behind. A failed lp gives 0,
        // which is no job number and is not kept.
        if (id) sent_.push_back(id);
        return id;
    }

    // A job held for its codes and its window, mapped, with the panel's controls placed.
    int heldJobWithWindow() {
        // The checks here are EXPECT_, as the function returns a number. They do not end the test,
        // so callers ask HasFailure() before they use the window.
        const int id = lp("held");
        EXPECT_NE(id, 0);
        EXPECT_TRUE(waitForWindow(id,
                                  [](const json& w) {
                                      // GTK gives a widget that is not laid out yet a width of 1.
                                      // A click at the centre of such a rectangle would miss the
                                      // control, so the wait goes on until both have a real size.
                                      return w["mapped"] == true &&
                                             w["widgets"]["mainCodeCB"]["width"] > 1 &&
                                             w["print"]["width"] > 1;
                                  }))
            << "no window for the held job: " << state(id);
        return id;
    }

    void focusWindow(const json& w) {
        // --sync returns once the window has the focus. Without it, the first keys typed could
        // still go to the window that had it before.
        ASSERT_EQ(
            gui::xdotool({"windowfocus", "--sync", std::to_string(w["xid"].get<long>())}, dir_), 0);
    }
    void click(const json& rect) {
        std::vector<std::string> args{"mousemove", "--sync"};
        // mousemove without a window takes screen coordinates, so the trace has to give its
        // rectangles in those, not relative to the window.
        for (std::string& c : gui::centreOf(rect)) args.push_back(c);
        args.insert(args.end(), {"click", "1"});
        std::string said;
        ASSERT_EQ(gui::xdotool(args, dir_, &said), 0) << said;
    }
    // Ticks the main code's box of job `id`'s window, and types `code` into its field.
    void enterMainCode(int id, const std::string& code) {
        focusWindow(window(id));
        // After a refused code the box is still ticked, and another click would untick it. Only a
        // box that is off is clicked.
        if (window(id)["widgets"]["mainCodeCB"]["active"] != true) {
            click(window(id)["widgets"]["mainCodeCB"]);
            ASSERT_TRUE(waitForWindow(id, [](const json& w) {
                return w["widgets"]["mainCodeCB"]["active"] == true;
            })) << state(id);
        }
        // The field is looked up again rather than kept from before, and its focus is awaited
        // because typed keys go to whichever widget has it.
        click(window(id)["widgets"]["mainCodeText"]);
        ASSERT_TRUE(waitForWindow(id, [](const json& w) {
            return w["widgets"]["mainCodeText"]["focus"] == true;
        })) << state(id);
        // Clears what an earlier attempt left. Without this, "OFFICE" typed after "ACC-9" would be
        // added to it or put inside it.
        ASSERT_EQ(gui::xdotool({"key", "ctrl+a", "BackSpace"}, dir_), 0);
        // The -- ends xdotool's options, so that a code with a leading dash is typed and not read
        // as one.
        ASSERT_EQ(gui::xdotool({"type", "--delay", "40", "--", code}, dir_), 0);
        // The trace gives the text's length and not the text, as codes must not appear in it. For
        // "ACC-1" the wait ends at 5, when the last key has arrived.
        ASSERT_TRUE(waitForWindow(id, [&](const json& w) {
            return w["widgets"]["mainCodeText"]["length"] == code.size();
        })) << state(id);
    }
    // The window of job `id` as a picture in the test's output folder (and BC_SCREENSHOT_DIR).
    void screenshot(int id, const std::string& name) {
        const json rect = window(id)["window"];
        const fs::path png = fs::path(BC_SCREENSHOT_OUT) / name;
        fs::create_directories(png.parent_path());
        // The crop is written as width x height + x + y. An offset below 0, from a window partly
        // off the screen, is raised to 0, since "+-5" is not the form meant here.
        ASSERT_EQ(gui::runToEnd({"/usr/bin/import", "-window", "root", "-crop",
                                 std::to_string(rect["width"].get<int>()) + "x" +
                                     std::to_string(rect["height"].get<int>()) + "+" +
                                     std::to_string(std::max(0, rect["x"].get<int>())) + "+" +
                                     std::to_string(std::max(0, rect["y"].get<int>())),
                                 png.string()},
                                nullptr, dir_),
                  0);
        // An empty or unpainted window has only a few colours, while drawn text and controls bring
        // many shades, so the count tells a real picture from a blank one.
        EXPECT_GT(gui::coloursOf(png, dir_), 16) << png << " is blank";
        if (const char* keep = std::getenv("BC_SCREENSHOT_DIR"))
            fs::copy_file(png, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }

    // The record the job holds now, as cupsd shows it to root.
    static printcheck::RecordReport recordOf(int id) {
        // std::less<> lets the lookup below search with a string_view without building a string
        // for it.
        std::map<std::string, std::string, std::less<>> values;
        http_t* http = httpConnect2(server_->socket().c_str(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (http) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         "root");
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         nullptr, "all");
            // cupsDoRequest frees the request whatever the outcome, so only the response is
            // deleted here.
            if (ipp_t* response = cupsDoRequest(http, request, "/")) {
                // ippGetName is null for the separators between attribute groups, and ippGetString
                // is null for values that are not text; both are passed over.
                for (ipp_attribute_t* a = ippFirstAttribute(response); a;
                     a = ippNextAttribute(response))
                    if (ippGetName(a) &&
                        std::string_view(ippGetName(a)).starts_with(record_options::kPrefix) &&
                        ippGetString(a, 0, nullptr))
                        values[ippGetName(a)] = ippGetString(a, 0, nullptr);
                ippDelete(response);
            }
            httpClose(http);
        }
        // The checker asks for each key it needs. One the job lacks is answered with an empty
        // RecordValue, and after a failed connection that is the answer to each of them, so the
        // test sees a faulty record rather than a crash.
        return printcheck::checkRecord([&](std::string_view key) {
            auto found = values.find(key);
            return found == values.end() ? printcheck::RecordValue{}
                                         : printcheck::RecordValue{
                                               printcheck::RecordValue::Kind::Text, found->second};
        });
    }

    // The journal's latest entry of job `id`.
    static std::optional<journal::Entry> latestEntry(int id) {
        Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal((server_->root() / "journal/journal.sqlite").string(), readOnly());
        if (!opened) return std::nullopt;
        Result<std::vector<journal::Entry>> all =
            (*opened)->entries(0, std::numeric_limits<std::int64_t>::max());
        if (!all) return std::nullopt;
        std::optional<journal::Entry> found;
        // A job that was held and released has an entry for each run of the backend. The `latest`
        // flag picks the run that counts, for example the printed one after a refusal.
        for (const journal::Entry& e : *all)
            if (e.jobId == id && e.latest) found = e;
        return found;
    }

    // The numbers of the server's subscriptions, as root sees them.
    static std::vector<int> subscriptions() {
        std::vector<int> ids;
        http_t* http = httpConnect2(server_->socket().c_str(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        // An empty list also comes back when the server cannot be reached or refuses. A test that
        // expects no subscriptions should therefore see a non-empty list first.
        if (!http) return ids;
        ipp_t* request = ippNewRequest(IPP_OP_GET_SUBSCRIPTIONS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     "ipp://localhost/");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "root");
        // With this false, cupsd lists the subscriptions of all users. True would leave only those
        // of root, who is named as the asking user, and the agent's belongs to nobody.
        ippAddBoolean(request, IPP_TAG_OPERATION, "my-subscriptions", 0);
        if (ipp_t* response = cupsDoRequest(http, request, "/")) {
            // The response has one attribute group per subscription, each with an attribute of the
            // same name, so the search goes on from match to match.
            for (ipp_attribute_t* a =
                     ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER);
                 a; a = ippFindNextAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER))
                ids.push_back(ippGetInteger(a, 0));
            ippDelete(response);
        }
        httpClose(http);
        return ids;
    }

    // Cancels every subscription of the server, as root: cupsd then knows none of the agent's.
    static void cancelSubscriptions() {
        const std::vector<int> ids = subscriptions();
        // An empty list must fail here: with nothing to cancel, the agent would have no reason to
        // subscribe again and the caller would wait until the limit.
        ASSERT_FALSE(ids.empty()) << "the server has no subscription";
        http_t* http = httpConnect2(server_->socket().c_str(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        ASSERT_NE(http, nullptr);
        for (int id : ids) {
            ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
            ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         "ipp://localhost/");
            ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         "root");
            ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
            // The response is freed at once, as only the status matters, and ippDelete accepts the
            // null of a failed request.
            ippDelete(cupsDoRequest(http, cancel, "/"));
            // The successful statuses are the lowest values, up to this one. CUPS keeps the status
            // of the last request, so it can still be read after the response is gone.
            EXPECT_LE(cupsLastError(), IPP_STATUS_OK_CONFLICTING) << cupsLastErrorString();
        }
        httpClose(http);
    }

    static QueueServer* server_;
    static std::string startError_;
    fs::path dir_;
    std::unique_ptr<prompt_test::SessionBus> bus_;
    std::unique_ptr<prompt_test::NotificationService> notices_;
    std::unique_ptr<Background> agent_;
    std::vector<int> sent_;
};

QueueServer* PromptSession::server_ = nullptr;
std::string PromptSession::startError_;

TEST_F(PromptSession, AHeldJobsWindowLeavesTheKeyboardAloneAndPrintsWithTheTypedCode) {
    // Opened before the agent starts, so that this window already has the focus when the prompt
    // appears and a change can be noticed.
    prompt_test::FocusWindow typing;
    ASSERT_NE(typing.window(), 0u) << "no X window to type in";
    startAgent();
    // Counted before the job is sent, as the server keeps the documents of earlier tests too.
    const std::size_t kept = server_->keptDocuments().size();
    const int id = heldJobWithWindow();
    // A failed check inside a helper does not end the test, so it is stopped here, before a window
    // that may be missing is used.
    ASSERT_FALSE(HasFailure());

    // The window is there by its title, and the keyboard stayed where the user types.
    const json shown = window(id);
    std::string found;
    ASSERT_EQ(gui::xdotool({"search", "--name", "^Billing Code$"}, dir_, &found), 0)
        << found << state(id);
    // The search may print several windows, one number to a line, so the agent's own is looked for
    // among them.
    EXPECT_NE(found.find(std::to_string(shown["xid"].get<long>())), std::string::npos)
        << found << " holds no " << shown.dump();
    std::string focused;
    ASSERT_EQ(gui::xdotool({"getwindowfocus"}, dir_, &focused), 0);
    EXPECT_EQ(std::stoul(focused), typing.window()) << "the window took the keyboard";
    EXPECT_EQ(shown["toplevelFocus"], false);
    EXPECT_EQ(shown["queue"], "held");
    EXPECT_EQ(shown["jobTitle"], "report");
    EXPECT_EQ(shown["kind"], "missing");
    EXPECT_EQ(shown["reason"], "The job has no billing-code record.");
    screenshot(id, "prompt-held.png");

    // One agent per session: a second start leaves the first to it.
    std::unique_ptr<Background> second = startAgentProcess({}, "second.log");
    // The second process has to end by itself, with status 0, and the agent that was there first
    // must still be running afterwards.
    EXPECT_EQ(second->wait(30s), 0) << second->log();
    EXPECT_NE(second->log().find("already running"), std::string::npos) << second->log();
    EXPECT_TRUE(agent_->running()) << state(id);

    enterMainCode(id, "ACC-1");
    ASSERT_FALSE(HasFailure());
    screenshot(id, "prompt-typed.png");
    click(window(id)["print"]);
    // The wait goes through waitForTrace because an unreadable trace also gives an empty window,
    // and that alone must not count as closed.
    ASSERT_TRUE(waitForTrace([&](const json&) { return window(id).empty(); }))
        << "the window stayed: " << state(id);
    // The closed window shows only that the agent let go of the job. The checks from here on
    // follow it through cupsd, the printer, the job's record and the journal.
    ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << state(id);
    EXPECT_TRUE(server_->waitForKept(kept + 1)) << state(id);
    const printcheck::RecordReport record = recordOf(id);
    EXPECT_TRUE(record.ok()) << ::testing::PrintToString(record.faults);
    EXPECT_EQ(record.mainCode.bytes, "ACC-1");
    const std::optional<journal::Entry> entry = latestEntry(id);
    ASSERT_TRUE(entry) << state(id);
    EXPECT_EQ(entry->mainCode, "ACC-1");
    EXPECT_EQ(entry->verdict, journal::Verdict::Printed);
    EXPECT_EQ(entry->user, kUserName);
    // The codes stay out of what the agent says.
    EXPECT_EQ(agent_->log().find("ACC-1"), std::string::npos) << agent_->log();
    EXPECT_EQ(readTrace().dump().find("ACC-1"), std::string::npos);
    EXPECT_TRUE(notices_->notices().empty());

    // Told to end, it takes its subscription with it.
    EXPECT_EQ(subscriptions().size(), 1u);
    // The list held one subscription just before, so finding it empty afterwards shows that the
    // agent removed it while ending.
    EXPECT_EQ(agent_->terminate(), 0) << agent_->log();
    EXPECT_EQ(subscriptions(), std::vector<int>{}) << "the agent left its subscription";
}

TEST_F(PromptSession, CancelJobCancelsTheHeldJob) {
    startAgent();
    const int id = heldJobWithWindow();
    ASSERT_FALSE(HasFailure());
    focusWindow(window(id));
    click(window(id)["cancel"]);
    ASSERT_TRUE(waitForTrace([&](const json&) { return window(id).empty(); })) << state(id);
    EXPECT_EQ(server_->waitForJob(id), IPP_JSTATE_CANCELED) << state(id);
    // Cancelled by its user, not by the queue's check: nothing to tell.
    EXPECT_TRUE(notices_->notices().empty());
}

TEST_F(PromptSession, ARefusedCodeIsSaidInTheSameWindowWhichAsksAgain) {
    startAgent();
    const int id = heldJobWithWindow();
    ASSERT_FALSE(HasFailure());
    // The X window's number is kept to show later that the agent reused this window and did not
    // open another.
    const long xid = window(id)["xid"];
    // "ACC-9" is a well-formed code that office.codes does not list, so the job goes back to the
    // queue and is refused there.
    enterMainCode(id, "ACC-9");
    ASSERT_FALSE(HasFailure());
    click(window(id)["print"]);
    // The job runs again and comes back held for a code the queue refuses.
    ASSERT_TRUE(waitForWindow(id, [](const json& w) {
        // All three are needed: the job leaves the hold and runs again in between, and the window
        // is ready for another code only once it is asking with the refusal's message shown.
        return w["kind"] == "refused" && w["phase"] == "asking" && !w["message"].empty();
    })) << state(id);
    const json refused = window(id);
    EXPECT_EQ(refused["xid"], xid) << "not the same window";
    EXPECT_EQ(refused["reason"], "The job's main code is not in this queue's list.");
    EXPECT_EQ(refused["print"]["sensitive"], true);
    // cupsd's own message must carry the keyword of a refused code, so that the window's "refused"
    // is seen to agree with the backend's verdict.
    EXPECT_NE(server_->jobStatus(id).message.find("(account-authorization-failed)"),
              std::string::npos)
        << state(id);
    screenshot(id, "prompt-refused.png");

    enterMainCode(id, "OFFICE");
    ASSERT_FALSE(HasFailure());
    click(window(id)["print"]);
    ASSERT_TRUE(waitForTrace([&](const json&) { return window(id).empty(); })) << state(id);
    ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << state(id);
    const std::optional<journal::Entry> entry = latestEntry(id);
    ASSERT_TRUE(entry) << state(id);
    EXPECT_EQ(entry->mainCode, "OFFICE");
    EXPECT_EQ(entry->verdict, journal::Verdict::Printed);
}

TEST_F(PromptSession, AJobReleasedElsewhereClosesItsWindow) {
    startAgent();
    const int id = heldJobWithWindow();
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> arguments = {std::string("--reuid=") + kUser,
                                          std::string("--regid=") + kUser,
                                          "--clear-groups",
                                          "/usr/bin/lp",
                                          "-i",
                                          std::to_string(id)};
    // The record and the release go in one lp command. A job resumed without the record would be
    // held again for the same reason, and its window would stay or come back.
    for (const std::string& option : lpOptions(record_options::record("ACC-1", std::nullopt)))
        arguments.push_back(option);
    arguments.insert(arguments.end(), {"-H", "resume"});
    const Outcome released = run("/usr/bin/setpriv", arguments);
    ASSERT_EQ(released.status, 0) << released.err;
    // Nothing was clicked in the agent's window, so it can close only because the agent learned of
    // the release from the server.
    EXPECT_TRUE(waitForTrace([&](const json&) { return window(id).empty(); }))
        << "the window stayed: " << state(id);
    EXPECT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << state(id);
}

TEST_F(PromptSession, AJobTheQueueCancelledIsToldOnceAlsoAfterTheSubscriptionIsMadeAgain) {
    startAgent();
    // Sent without a record, which the policy refuses, and this queue cancels instead of holding.
    const int first = lp("refusing");
    ASSERT_EQ(server_->waitForJob(first), IPP_JSTATE_CANCELED) << state(first);
    ASSERT_TRUE(gui::waitFor([&] { return !notices_->notices().empty(); }, kLimit))
        << "no notice: " << state(first);
    std::vector<prompt_test::NotificationService::Notice> told = notices_->notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].summary, "Print job cancelled");
    EXPECT_NE(told[0].body.find("report"), std::string::npos) << told[0].body;
    EXPECT_NE(told[0].body.find("refusing"), std::string::npos) << told[0].body;
    EXPECT_NE(told[0].body.find("no billing-code record"), std::string::npos) << told[0].body;

    // cupsd loses the subscription: the agent makes another and looks at the jobs that ended
    // meanwhile, the first among them, which it does not tell of again.
    const int made = readTrace()["status"]["subscriptions"];
    cancelSubscriptions();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitForTrace([&](const json& t) {
        return t["status"]["subscriptions"] == made + 1 && t["status"]["kind"] == "watching";
    })) << state(first);
    // A new job shows that the new subscription delivers events, which the agent's status alone
    // would not prove.
    const int second = lp("refusing");
    ASSERT_EQ(server_->waitForJob(second), IPP_JSTATE_CANCELED) << state(second);
    ASSERT_TRUE(gui::waitFor([&] { return notices_->notices().size() >= 2; }, kLimit))
        << "the new subscription told nothing: " << state(second);
    // the agent has pulled again since: a repeated notice would be there by now
    const int pulls = readTrace()["status"]["pulls"];
    // Asks for two more pulls, since one may have been under way when the count was read. From 7,
    // the wait ends at 9, and at least one full pull lies in between.
    ASSERT_TRUE(waitForTrace([&](const json& t) { return t["status"]["pulls"] > pulls + 1; }));
    told = notices_->notices();
    ASSERT_EQ(told.size(), 2u) << told.back().body;
    // The agent's own list of jobs it has told of must agree with what the notification service
    // received: one entry for each of the two jobs.
    EXPECT_EQ(readTrace()["notified"].size(), 2u) << state();
}

TEST_F(PromptSession, AServerThatNeverAnswersLeavesTheMainLoopFree) {
    const fs::path socket = dir_ / "silent.sock";
    SilentServer silent(socket);
    ASSERT_TRUE(silent.listening());
    // Waits only for a first trace, as the status never becomes "watching" on a server that does
    // not answer.
    startAgent({"-h", socket.string()}, false);
    // The watch waits for an answer on its thread; the main loop goes on: it redraws its trace
    // and answers the session bus.
    const long ticks = readTrace()["ticks"];
    // The agent counts ticks in its main loop. From 10 the wait ends at 16, which a loop blocked
    // by the connection would not reach.
    ASSERT_TRUE(waitForTrace([&](const json& t) { return t["ticks"] > ticks + 5; })) << state();
    EXPECT_NE(readTrace()["status"]["kind"], "watching") << state();
    std::string said;
    const int answered =
        gui::runToEnd({"/usr/bin/gdbus", "call", "--session", "--timeout", "5", "--dest",
                       "org.billingcode.Prompt", "--object-path", "/org/billingcode/Prompt",
                       "--method", "org.gtk.Actions.Activate", "list-again", "[]", "{}"},
                      &said, dir_, {"DBUS_SESSION_BUS_ADDRESS=" + bus_->address()});
    EXPECT_EQ(answered, 0) << said << state();
    // and the agent still ends at once when told (TearDown checks it ends by itself)
}

}  // namespace
