// The GTK module in the browsers, unmodified, loaded through GTK's gtk-modules setting: the
// module's settings.ini (gtkmodule/xdg) first in XDG_CONFIG_DIRS, as the session snippet puts it,
// without GTK_MODULES, which Chromium clears before GTK starts (and with it too, as an X session
// sets both, where the browser keeps it). Each browser is set up as an administrator or user sets
// it up to show GTK's print dialog for Ctrl+P (Chromium: managed policies; firefox-esr: the
// preference print.prefer_system_dialog), opens a local page and is driven with X input as a
// person drives it, printing to a billed queue of a cupsd of the test's own: the dialog has one
// panel's tab, and the ticks and codes typed reach the job, whose options hold the whole record,
// which the queue's check finds consistent.
#include <gtest/gtest.h>

#include "tests/gtk/ModuleSession.h"
#include "tests/support/PrivateCupsd.h"

namespace {

using namespace gui;
using cupstest::kRequired;

struct Browser {
    const char* name;         // for the test's name and its screenshots
    const char* program;      // in /usr/bin
    const char* windowClass;  // of its X window
    // A managed policy for it (the browser's policy folder, the file's text), or none.
    const char* policyFolder = nullptr;
    const char* policy = nullptr;
    // The arguments before the page's address, given the test's folder, and the set-up they need.
    std::vector<std::string> (*arguments)(const fs::path& dir);
    // GTK_MODULES names the module as well, as in an X session.
    bool gtkModulesToo = false;
};

// The policy file, of the test's own name, is removed after the test, and so are the folders the
// test made for it.
constexpr char kPolicyFile[] = "billingcode-browsers-test.json";
// The page's title, which the browser's window shows once the page is there.
constexpr char kTitle[] = "Invoice 2026-118";

std::vector<std::string> chromium(const fs::path& dir) {
    // Root runs it only without its sandbox; there is no GPU under Xvfb.
    return {"--no-sandbox",         "--user-data-dir=" + (dir / "profile").string(),
            "--no-first-run",       "--disable-gpu",
            "--ozone-platform=x11", "--password-store=basic"};
}

std::vector<std::string> firefox(const fs::path& dir) {
    fs::create_directories(dir / "profile");
    // GTK's dialog for Ctrl+P; no first-run pages in other tabs.
    std::ofstream(dir / "profile/user.js")
        << "user_pref(\"print.prefer_system_dialog\", true);\n"
           "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
           "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
           "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
           "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n";
    return {"--profile", (dir / "profile").string(), "--no-remote"};
}

class BrowserPrints : public ModuleSession, public ::testing::WithParamInterface<Browser> {
protected:
    void SetUp() override {
        program = fs::path("/usr/bin") / GetParam().program;
        if (!fs::exists(program))
            GTEST_SKIP() << program << " is missing: scripts/setup-deps installs it";
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        if (!std::string_view(BC_SANITIZER_PRELOAD).empty())
            GTEST_SKIP() << "the module is built with AddressSanitizer, and " << GetParam().program
                         << " does not start with its library preloaded "
                         << "(firefox-esr crashes, chromium shows no window)";
        ModuleSession::SetUp();
        if (GetParam().policyFolder) {
            policyFile = fs::path(GetParam().policyFolder) / kPolicyFile;
            for (fs::path folder = GetParam().policyFolder; !fs::exists(folder);
                 folder = folder.parent_path())
                madeFolders.push_back(folder);
            fs::create_directories(GetParam().policyFolder);
            std::ofstream(policyFile) << GetParam().policy << "\n";
        }
        std::string error;
        ASSERT_TRUE(cupsd.start(&error)) << "the private cupsd did not start: " << error;
        // libcups keeps the server it first reached: this test's is another one.
        cupsSetServer(cupsd.socket().c_str());
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"-p", kRequired, "-o", "billingcode-panel-default=true"},
              std::vector<std::string>{"-d", kRequired}}) {
            const cupstest::Outcome done = cupstest::run(cupstest::kLpadmin, arguments);
            ASSERT_EQ(done.status, 0) << done.err;
        }
        std::ofstream(dir / "page.html")
            << "<!DOCTYPE html><html><head><title>" << kTitle << "</title></head><body><h1>"
            << kTitle << "</h1><p>This page has a billing code.</p></body></html>\n";
        startSessionBus();
    }
    void TearDown() override {
        browser.reset();
        bus.reset();
        std::error_code ignored;
        if (!policyFile.empty()) fs::remove(policyFile, ignored);
        for (const fs::path& folder : madeFolders) fs::remove(folder, ignored);  // when empty
        cupsd.stop();
        ModuleSession::TearDown();
    }

    // A session bus of the test's own, as a desktop session has one (firefox-esr warns on
    // standard error without one). It starts no services: nothing runs on it but the browser.
    void startSessionBus() {
        const fs::path socket = dir / "bus";
        std::ofstream(dir / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        bus = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon",
                                     "--config-file=" + (dir / "bus.conf").string(), "--nofork",
                                     "--nopidfile"},
            dir / "bus.out", dir / "bus.err");
        ASSERT_TRUE(waitFor([&] { return fs::exists(socket); }))
            << "dbus-daemon did not open " << socket << ": " << bus->err();
        busAddress = "unix:path=" + socket.string();
    }
    // The whole screen, into the test's folder, for a step that did not come.
    void screenshotOnFailure(const std::string& step) {
        runToEnd({"/usr/bin/import", "-window", "root", (dir / (step + ".png")).string()}, nullptr,
                 dir);
    }

    // Starts the browser on the page, with the module's settings folder before the system's (and
    // GTK_MODULES where the row says so), and waits for its window to show the page's title: a
    // print asked for while the page is still loading is cancelled as it loads, dialog and all.
    void startBrowser() {
        std::vector<std::string> argv{program.string()};
        for (std::string& argument : GetParam().arguments(dir)) argv.push_back(argument);
        argv.push_back("file://" + (dir / "page.html").string());
        browser = std::make_unique<Process>(
            argv, dir / "browser.out", dir / "browser.err",
            environment(
                {GetParam().gtkModulesToo ? "GTK_MODULES=billingcode-gtk-module" : "GTK_MODULES=",
                 "XDG_CONFIG_DIRS=" BC_MODULE_SETTINGS_DIR ":/etc/xdg",
                 "DBUS_SESSION_BUS_ADDRESS=" + busAddress}));
        // By class, then by title: under LANG=C, xdotool's search by name misses a title that
        // is not ASCII, as firefox-esr's is ("Invoice 2026-118 — Mozilla Firefox").
        std::string said;
        const bool shown = waitFor(
            [&] {
                std::string windows;
                if (xdotool({"search", "--onlyvisible", "--class", GetParam().windowClass}, dir,
                            &windows) != 0)
                    return false;
                std::istringstream ids(windows);
                for (std::string id; std::getline(ids, id);)
                    if (xdotool({"getwindowname", id}, dir, &said) == 0 &&
                        said.find(kTitle) != std::string::npos) {
                        window = id;
                        return true;
                    }
                return false;
            },
            60s);
        if (!shown) screenshotOnFailure("no-page");
        ASSERT_TRUE(shown) << GetParam().program
                           << " showed no window with the page (its title: " << said
                           << "; a screenshot is in " << dir << "): " << browser->err();
    }
    // Ctrl+P (again while no dialog comes: a key can be lost) until dialog 1 is there with
    // `printer` chosen.
    void openDialog(const std::string& printer) {
        for (int attempt = 0; attempt < 5 && dialog(1).empty(); ++attempt) {
            xdotool({"windowfocus", "--sync", window}, dir);
            ASSERT_EQ(xdotool({"key", "--window", window, "ctrl+p"}, dir), 0);
            waitForDialog(
                1, [](const json&) { return true; }, 10s);
        }
        if (dialog(1).empty()) screenshotOnFailure("no-dialog");
        ASSERT_TRUE(waitForDialog(1, [&](const json& d) { return d["printer"] == printer; }))
            << "no print dialog with " << printer << " chosen: "
            << (fs::exists(trace) ? dialog(1).dump() : "the module is not loaded (no trace)")
            << " (a screenshot is in " << dir << ")\n"
            << browser->err();
    }
    // The options of the one job on `queue`, done, as its real backend got them (argv[5]).
    std::string jobOptions(const std::string& queue) {
        const bool sent = waitFor([&] { return cupsd.jobsOn(queue).size() == 1; }, 60s);
        if (!sent) screenshotOnFailure("no-job");
        EXPECT_TRUE(sent) << "jobs on " << queue << ": " << cupsd.jobsOn(queue).size()
                          << " (a screenshot is in " << dir << ")\n"
                          << browser->err();
        const std::vector<int> ids = cupsd.jobsOn(queue);
        if (ids.size() != 1) return "";
        EXPECT_EQ(cupsd.waitForJob(ids.back()), IPP_JSTATE_COMPLETED);
        std::istringstream arguments(cupstest::readFile(cupsd.backendArguments(queue)));
        std::string line;
        for (int i = 0; i <= 5 && std::getline(arguments, line); ++i) {
        }
        EXPECT_NE(line.find('='), std::string::npos) << "no options reached the backend";
        return line;
    }

    fs::path program;
    fs::path policyFile;
    std::vector<fs::path> madeFolders;  // the policy's folders that were not there, deepest first
    cupstest::PrivateCupsd cupsd{BC_BACKEND, BC_FAKE_BACKEND};
    std::unique_ptr<Process> bus, browser;
    std::string busAddress;
    std::string window;
};

TEST_P(BrowserPrints, TheDialogOfCtrlPHasThePanelWhoseRecordReachesTheJob) {
    startBrowser();
    if (HasFatalFailure()) return;
    openDialog(kRequired);
    if (HasFatalFailure()) return;
    showTab(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(dialogCount(), 1) << "one panel for the one dialog: " << readFile(trace);
    EXPECT_EQ(panelShows(1), (Shown{false, "", false, "", false})) << "a fresh panel";
    press(1, "mainCodeCB");
    if (HasFatalFailure()) return;
    typeInto(1, "mainCodeText", "WEB-1042");
    if (HasFatalFailure()) return;
    press(1, "subCodeCB");
    if (HasFatalFailure()) return;
    typeInto(1, "subCodeText", "PRJ-7");
    if (HasFatalFailure()) return;
    screenshot(1, dir / ("browser-" + std::string(GetParam().name) + "-tab.png"));
    click(dialog(1)["print"]);
    const std::string printed = jobOptions(kRequired);
    const printcheck::RecordReport report = checkOptions(printed);
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.faults.front()) << "\n" << printed;
    EXPECT_EQ(report.presentKeys.size(), 8u) << "the whole record: " << printed;
    EXPECT_EQ(report.mainCode.bytes, "WEB-1042");
    EXPECT_EQ(report.subCode.bytes, "PRJ-7");
    EXPECT_EQ(report.hold, false);
}

// Chromium reads managed policies from its folder only. DisablePrintPreview: GTK's dialog instead
// of its own preview. OopPrintDriversAllowed false: the job is sent from the browser's process,
// where the dialog and its record are; by default Chromium sends it from a print service process
// of its own, which loads the module too but never saw the dialog, so the job goes without the
// record. firefox-esr keeps GTK_MODULES, which the X session sets as well: the module named both
// ways is loaded once, with one tab.
INSTANTIATE_TEST_SUITE_P(
    Browsers, BrowserPrints,
    ::testing::Values(
        Browser{.name = "chromium",
                .program = "chromium",
                .windowClass = "chromium",
                .policyFolder = "/etc/chromium/policies/managed",
                .policy = R"({"DisablePrintPreview": true, "OopPrintDriversAllowed": false})",
                .arguments = chromium},
        Browser{.name = "firefox",
                .program = "firefox-esr",
                .windowClass = "firefox",
                .arguments = firefox},
        Browser{.name = "firefox_in_a_session",
                .program = "firefox-esr",
                .windowClass = "firefox",
                .arguments = firefox,
                .gtkModulesToo = true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
