// The GTK module in real, unmodified GTK 3 applications (mousepad, evince), printing to a cupsd
// of the test's own, driven with X input as a person drives them: the print dialog opened with
// Ctrl+P has the panel's tab while a queue marked for it is chosen; ticks and typed codes reach
// the job, whose options hold the whole record, which the queue's check finds consistent; Cancel
// sends no job; with the hold locked the record says so; the next dialog of the application
// shows the ticks, codes and hold of its last print (from the print settings the application
// keeps, in the form it keeps them in), and a cancelled one leaves nothing; a queue that is not
// marked has no tab page, and the page follows the printer the user chooses. And an application of ours that makes
// its own job from its own dialog: the record reaches the queue through the job's settings.
#include <gtest/gtest.h>

#include "tests/gtk/ModuleSession.h"
#include "tests/support/PrivateCupsd.h"

namespace {

using namespace gui;
using cupstest::kOptional;
using cupstest::kRequired;

struct App {
    const char* name;      // the program in /usr/bin, and its X window class
    const char* document;  // the file it opens, made in the test's folder
    bool underSanitizer;   // it opens its window with AddressSanitizer's library preloaded
};

void PrintTo(const App& app, std::ostream* out) { *out << app.name; }

// The module's session with a cupsd of the test's own, whose queues the tests mark: kRequired is
// billed (the backend wrapper in front of the stand-in real backend), kOptional sends its jobs to
// the stand-in directly, so nothing marks it but the tests.
class ModuleWithCupsd : public ModuleSession {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ModuleSession::SetUp();
        std::string error;
        ASSERT_TRUE(cupsd.start(&error)) << "the private cupsd did not start: " << error;
        // libcups keeps the server it first reached: this test's is another one.
        cupsSetServer(cupsd.socket().c_str());
        lpadmin({"-p", kOptional, "-v", "fake://" + kOptional});
    }
    void TearDown() override {
        app.reset();
        cupsd.stop();
        ModuleSession::TearDown();
    }

    // AddressSanitizer's run-time library, for an application built without it, when the module
    // is built with it.
    static std::vector<std::string> preload() {
        const std::string libraries = BC_SANITIZER_PRELOAD;
        if (libraries.empty()) return {};
        return {"LD_PRELOAD=" + libraries};
    }
    void lpadmin(const std::vector<std::string>& arguments) {
        const cupstest::Outcome done = cupstest::run(cupstest::kLpadmin, arguments);
        ASSERT_EQ(done.status, 0) << done.err;
    }
    // The one job that reaches `queue`, done; its options as its real backend got them.
    std::string jobOptions(const std::string& queue, std::size_t jobs = 1) {
        const bool sent = waitFor([&] { return cupsd.jobsOn(queue).size() == jobs; }, 30s);
        if (!sent)
            runToEnd({"/usr/bin/import", "-window", "root", (dir / "no-job.png").string()}, nullptr,
                     dir);
        EXPECT_TRUE(sent) << "jobs on " << queue << ": " << cupsd.jobsOn(queue).size();
        const std::vector<int> ids = cupsd.jobsOn(queue);
        if (ids.size() != jobs) return "";
        EXPECT_EQ(cupsd.waitForJob(ids.back()), IPP_JSTATE_COMPLETED);
        // the stand-in writes its arguments one a line, argv[0] first: the options are argv[5]
        std::istringstream arguments(cupstest::readFile(cupsd.backendArguments(queue)));
        std::string line;
        for (int i = 0; i <= 5 && std::getline(arguments, line); ++i) {
        }
        EXPECT_NE(line.find('='), std::string::npos) << "no options reached the backend";
        return line;
    }

    cupstest::PrivateCupsd cupsd{BC_BACKEND, BC_FAKE_BACKEND};
    std::unique_ptr<Process> app;
};

class ModuleInApp : public ModuleWithCupsd, public ::testing::WithParamInterface<App> {
protected:
    void SetUp() override {
        const std::string program = std::string("/usr/bin/") + GetParam().name;
        if (!fs::exists(program))
            GTEST_SKIP() << program << " is missing: scripts/setup-deps installs it";
        if (!preload().empty() && !GetParam().underSanitizer)
            GTEST_SKIP() << program << " shows no window with AddressSanitizer's library "
                         << "preloaded (without the module too)";
        ModuleWithCupsd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        document = dir / GetParam().document;
        if (document.extension() == ".pdf")
            writePdf(document, "Invoice 2026-118");
        else
            std::ofstream(document) << "Dear customer,\nthis page has a billing code.\n";
    }
    // Starts the application on the document and waits for its window.
    void startApp() {
        app = std::make_unique<Process>(
            std::vector<std::string>{std::string("/usr/bin/") + GetParam().name, document.string()},
            dir / "app.out", dir / "app.err", environment(preload()));
        ASSERT_TRUE(waitFor(
            [&] {
                std::string said;
                if (xdotool({"search", "--onlyvisible", "--class", GetParam().name}, dir, &said) !=
                    0)
                    return false;
                window = said.substr(0, said.find('\n'));
                return !window.empty();
            },
            30s))
            << GetParam().name << " showed no window: " << app->err();
    }
    // Ctrl+P, until dialog `number` is there with `printer` chosen.
    void openDialog(int number, const std::string& printer) {
        for (int attempt = 0; attempt < 3 && dialog(number).empty(); ++attempt) {
            xdotool({"windowfocus", "--sync", window}, dir);
            ASSERT_EQ(xdotool({"key", "--window", window, "ctrl+p"}, dir), 0);
            waitForDialog(
                number, [](const json&) { return true; }, 10s);
        }
        ASSERT_TRUE(waitForDialog(number, [&](const json& d) { return d["printer"] == printer; }))
            << "dialog " << number << " did not choose " << printer << ": " << dialog(number).dump()
            << "\n"
            << app->err();
    }
    std::string screenshotName(const std::string& what) const {
        return std::string("gtk-module-") + GetParam().name + "-" + what + ".png";
    }

    fs::path document;
    std::string window;
};

TEST_P(ModuleInApp, CancelSendsNothingThenPrintAndTheHoldSendTheirRecordsAndComeBack) {
    lpadmin({"-p", kRequired, "-o", "billingcode-panel-default=true"});
    lpadmin({"-d", kRequired});
    startApp();
    if (HasFatalFailure()) return;

    // A dialog cancelled after ticks and a code: no job, and nothing for the next dialog.
    openDialog(1, kRequired);
    if (HasFatalFailure()) return;
    showTab(1);
    if (HasFatalFailure()) return;
    press(1, "mainCodeCB");
    if (HasFatalFailure()) return;
    typeInto(1, "mainCodeText", "CAN-1");
    if (HasFatalFailure()) return;
    click(dialog(1)["cancel"]);
    ASSERT_TRUE(waitFor([&] { return dialog(1).empty(); }, 10s)) << "dialog 1 stays";

    // The second dialog: a fresh panel, both codes, Print.
    openDialog(2, kRequired);
    if (HasFatalFailure()) return;
    showTab(2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(panelShows(2), Shown{}) << "a fresh panel";
    press(2, "mainCodeCB");
    if (HasFatalFailure()) return;
    typeInto(2, "mainCodeText", "ACC-1042");
    if (HasFatalFailure()) return;
    press(2, "subCodeCB");
    if (HasFatalFailure()) return;
    typeInto(2, "subCodeText", "PRJ-7");
    if (HasFatalFailure()) return;
    screenshot(2, dir / screenshotName("tab"));
    click(dialog(2)["print"]);
    const std::string printed = jobOptions(kRequired);
    EXPECT_EQ(cupsd.jobCount(), 1) << "the cancelled dialog sent no job";
    const printcheck::RecordReport report = checkOptions(printed);
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.faults.front()) << "\n" << printed;
    EXPECT_EQ(report.presentKeys.size(), 8u) << "the whole record: " << printed;
    EXPECT_EQ(report.mainCode.bytes, "ACC-1042");
    EXPECT_EQ(report.subCode.bytes, "PRJ-7");
    EXPECT_EQ(report.hold, false);

    // The third shows what the last print sent; a new main code replaces both, then the hold
    // is locked.
    openDialog(3, kRequired);
    if (HasFatalFailure()) return;
    showTab(3);
    if (HasFatalFailure()) return;
    EXPECT_EQ(panelShows(3), (Shown{true, "ACC-1042", true, "PRJ-7", false}));
    screenshot(3, dir / screenshotName("tab-restored"));
    press(3, "mainCodeCB");  // unticked: both codes go
    if (HasFatalFailure()) return;
    press(3, "mainCodeCB");
    if (HasFatalFailure()) return;
    typeInto(3, "mainCodeText", "HOLD-9");
    if (HasFatalFailure()) return;
    press(3, "holdButton");
    if (HasFatalFailure()) return;
    screenshot(3, dir / screenshotName("tab-locked"));
    click(dialog(3)["print"]);
    const printcheck::RecordReport held = checkOptions(jobOptions(kRequired, 2));
    EXPECT_TRUE(held.ok()) << (held.ok() ? "" : held.faults.front());
    EXPECT_EQ(held.hold, true);
    EXPECT_EQ(held.mainCode.bytes, "HOLD-9");
    EXPECT_FALSE(held.subCode.present);

    // The fourth comes locked, with the main code alone; printed as it is, it sends them again.
    openDialog(4, kRequired);
    if (HasFatalFailure()) return;
    showTab(4);
    if (HasFatalFailure()) return;
    EXPECT_EQ(panelShows(4), (Shown{true, "HOLD-9", false, "", true}));
    EXPECT_EQ(widget(4, "mainCodeCB")["sensitive"], false) << "the hold locks the entries";
    screenshot(4, dir / screenshotName("tab-restored-locked"));
    click(dialog(4)["print"]);
    const printcheck::RecordReport again = checkOptions(jobOptions(kRequired, 3));
    EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.faults.front());
    EXPECT_EQ(again.hold, true);
    EXPECT_EQ(again.mainCode.bytes, "HOLD-9");
}

TEST_P(ModuleInApp, AQueueThatIsNotMarkedHasNoTabPageAndThePageFollowsThePrinter) {
    lpadmin({"-p", kRequired, "-o", "billingcode-panel-default=true"});
    lpadmin({"-d", kOptional});
    startApp();
    if (HasFatalFailure()) return;
    openDialog(1, kOptional);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForDialog(
        1, [](const json& d) { return d["asking"] == false; }, 10s));
    EXPECT_EQ(dialog(1)["page"], false) << "no page for " << kOptional;
    // The marked queue shows the page once the server has said so; the other one never does.
    choosePrinter(1, kRequired);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForDialog(
        1, [](const json& d) { return d["page"] == true; }, 10s))
        << dialog(1).dump();
    choosePrinter(1, kOptional);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForDialog(
        1, [](const json& d) { return d["asking"] == false; }, 10s))
        << "the server's answer for " << kOptional << " did not come";
    EXPECT_EQ(dialog(1)["page"], false);
    EXPECT_EQ(dialog(1)["tab"]["width"], 0) << "no tab for " << kOptional;
    // Printing to it sends the job without a record.
    click(dialog(1)["print"]);
    const std::string options = jobOptions(kOptional);
    EXPECT_EQ(options.find("vellam.print."), std::string::npos) << options;
}

// An application that makes its own job from its own GtkPrintUnixDialog (module_client_demo):
// the record reaches the queue through the job's settings.
TEST_F(ModuleWithCupsd, AJobOfTheApplicationsOwnReachesTheQueueWithTheRecord) {
    lpadmin({"-p", kRequired, "-o", "billingcode-panel-default=true"});
    app = std::make_unique<Process>(
        std::vector<std::string>{BC_MODULE_CLIENT_DEMO, "job", (dir / "page").string(), kRequired},
        dir / "app.out", dir / "app.err", environment());
    ASSERT_TRUE(waitForDialog(1, [](const json& d) { return d["printer"] == kRequired; }))
        << app->err();
    showTab(1);
    if (HasFatalFailure()) return;
    press(1, "mainCodeCB");
    if (HasFatalFailure()) return;
    typeInto(1, "mainCodeText", "JOB-3");
    if (HasFatalFailure()) return;
    click(dialog(1)["print"]);
    const printcheck::RecordReport report = checkOptions(jobOptions(kRequired));
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.faults.front());
    EXPECT_EQ(report.mainCode.bytes, "JOB-3");
    EXPECT_EQ(app->wait(30s), 0) << app->err();
}

INSTANTIATE_TEST_SUITE_P(Apps, ModuleInApp,
                         ::testing::Values(App{"mousepad", "letter.txt", false},
                                           App{"evince", "invoice.pdf", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
