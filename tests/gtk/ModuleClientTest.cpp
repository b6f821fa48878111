// The GTK module in an application of ours that knows nothing of the panel
// (module_client_demo): the print dialog opened twice, two operations' dialogs open at once,
// a dialog and a job of the application's own, and a bundle that cannot be loaded. Each dialog
// that prints leaves its own record, complete and consistent, in the settings the job goes with,
// and each panel shows the record its own operation's settings hold, never another dialog's.
#include <gtest/gtest.h>

#include "tests/gtk/ModuleSession.h"

namespace {

using namespace gui;

const std::string kMain = "vellam.print.PrintSettings.bc.mainCode";

class ModuleClient : public ModuleSession {
protected:
    fs::path out = dir / "page";

    std::unique_ptr<Process> start(const std::string& mode, std::vector<std::string> env = {}) {
        env.push_back("BILLINGCODE_PANEL=all");  // "Print to File" is no queue that is marked
        return std::make_unique<Process>(
            std::vector<std::string>{BC_MODULE_CLIENT_DEMO, mode, out.string()}, dir / "demo.out",
            dir / "demo.err", environment(env));
    }
    // Ticks the main code of dialog `number`, types `code` and prints.
    void printWith(int number, const std::string& code) {
        showTab(number);
        if (HasFatalFailure()) return;
        press(number, "mainCodeCB");
        if (HasFatalFailure()) return;
        typeInto(number, "mainCodeText", code);
        if (HasFatalFailure()) return;
        click(dialog(number)["print"]);
    }
    // The demo's lines, one per dialog, by dialog.
    std::map<int, json> reports(const Process& demo) {
        std::map<int, json> found;
        std::istringstream lines(demo.out());
        for (std::string line; std::getline(lines, line);) {
            json parsed = json::parse(line, nullptr, false);
            if (parsed.is_object()) found[parsed["dialog"].get<int>()] = parsed;
        }
        return found;
    }
    // The record under "cups-" in `settings`, as the queue's check finds it.
    static printcheck::RecordReport checkCupsKeys(const json& settings) {
        std::string options;
        for (const auto& [key, value] : settings.items())
            if (key.starts_with("cups-"))
                options += " " + key.substr(5) + "=" + value.get<std::string>();
        return checkOptions(options);
    }
};

std::string hex(const std::string& text) {
    std::string digits;
    for (unsigned char c : text) {
        static const char kDigits[] = "0123456789ABCDEF";
        digits += kDigits[c >> 4];
        digits += kDigits[c & 15];
    }
    return digits;
}

TEST_F(ModuleClient, APrintDialogOpenedTwiceSendsEachTimeItsOwnRecord) {
    auto demo = start("twice");
    printWith(1, "T-1");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return reports(*demo).size() == 1; }, 20s)) << demo->err();
    // The application hands the second operation settings of its own: the module kept nothing
    // of the first dialog for it.
    showTab(2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(panelShows(2), Shown{}) << "a fresh panel";
    printWith(2, "T-22");
    if (HasFatalFailure()) return;
    ASSERT_EQ(demo->wait(30s), 0) << demo->err();
    const std::map<int, json> done = reports(*demo);
    ASSERT_EQ(done.size(), 2u) << demo->out();
    for (const auto& [number, code] : {std::pair{1, "T-1"}, std::pair{2, "T-22"}}) {
        const json& settings = done.at(number)["settings"];
        EXPECT_EQ(done.at(number)["printed"], true);
        EXPECT_EQ(settings["cups-" + kMain], hex(code)) << number << ": " << settings.dump();
        EXPECT_EQ(settings["cpdb-" + kMain], hex(code));
        const printcheck::RecordReport report = checkCupsKeys(settings);
        EXPECT_TRUE(report.ok()) << number << ": " << report.faults.front();
        EXPECT_EQ(report.mainCode.bytes, code);
        EXPECT_TRUE(fs::exists(out.string() + "-" + std::to_string(number) + ".pdf"));
    }
}

TEST_F(ModuleClient, TwoDialogsOpenAtOnceKeepTheirPanelsApart) {
    // The first operation's settings hold the record of an earlier print, the second's none:
    // each panel shows what its own operation holds.
    auto demo = start("together", {"CLIENT_DEMO_SEED=S-1"});
    ASSERT_TRUE(waitForDialog(2, [](const json& d) { return placed(d["tab"]); })) << demo->err();
    ASSERT_TRUE(waitForDialog(1, [](const json& d) { return d["widgets"].size() > 0; }))
        << demo->err();
    EXPECT_EQ(panelShows(1), (Shown{true, "S-1", false, "", false}));
    EXPECT_EQ(panelShows(2), Shown{});
    // Without a window manager the second dialog lies over the first: it is printed first.
    printWith(2, "B-2");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return reports(*demo).size() == 1; }, 20s)) << demo->err();
    ASSERT_TRUE(waitFor([&] { return dialogCount() == 1; }, 10s)) << "dialog 2's panel stays";
    EXPECT_EQ(panelShows(1), (Shown{true, "S-1", false, "", false})) << "as it showed";
    showTab(1);
    if (HasFatalFailure()) return;
    click(dialog(1)["print"]);
    ASSERT_EQ(demo->wait(30s), 0) << demo->err();
    const std::map<int, json> done = reports(*demo);
    ASSERT_EQ(done.size(), 2u) << demo->out();
    EXPECT_EQ(done.at(1)["settings"]["cups-" + kMain], hex("S-1"));
    EXPECT_EQ(done.at(2)["settings"]["cups-" + kMain], hex("B-2"));
    for (const auto& [number, report] : done)
        EXPECT_TRUE(checkCupsKeys(report["settings"]).ok()) << report.dump();
}

TEST_F(ModuleClient, AJobTheApplicationMakesItselfGetsTheRecordWhenItIsSent) {
    auto demo = start("job");
    printWith(1, "J-1");
    if (HasFatalFailure()) return;
    ASSERT_EQ(demo->wait(30s), 0) << demo->err();
    const std::map<int, json> done = reports(*demo);
    ASSERT_EQ(done.count(1), 1u) << demo->out();
    EXPECT_EQ(done.at(1)["printed"], true);
    const json& settings = done.at(1)["settings"];
    EXPECT_EQ(settings["cups-" + kMain], hex("J-1")) << settings.dump();
    const printcheck::RecordReport report = checkCupsKeys(settings);
    EXPECT_TRUE(report.ok()) << settings.dump();
    EXPECT_EQ(report.presentKeys.size(), 6u) << "switches, the main code, its copy, the time";
}

TEST_F(ModuleClient, ADialogThatHoldsThePanelAlreadyGetsNoSecondOne) {
    // An application that adds the panel itself (bc_print_operation_add_panel).
    const fs::path geometry = dir / "geometry.json";
    Process demo({BC_PRINT_OPERATION_DEMO, BC_BUNDLE_DIR, (dir / "job.json").string(),
                  (dir / "page.pdf").string(), geometry.string()},
                 dir / "demo.out", dir / "demo.err", environment({"BILLINGCODE_PANEL=all"}));
    auto where = [&]() { return json::parse(readFile(geometry), nullptr, false); };
    ASSERT_TRUE(waitFor([&] { return fs::exists(trace); }, 20s)) << "the module is not loaded";
    ASSERT_TRUE(waitFor([&] { return where().contains("tab") && placed(where()["tab"]); }, 20s))
        << demo.err();
    // Its own tab comes up: by then the module has long had its turn.
    for (int attempt = 0; attempt < 3 && !placed(where()["mainCodeCB"]); ++attempt) {
        click(where()["tab"]);
        waitFor([&] { return placed(where()["mainCodeCB"]); }, 3s);
    }
    ASSERT_TRUE(placed(where()["mainCodeCB"])) << "the panel's tab did not come up";
    EXPECT_EQ(where()["tabs"], 1) << "tabs named after the panel";
    EXPECT_EQ(dialogCount(), 0) << "the module added a panel of its own";
    click(where()["cancel"]);
    EXPECT_EQ(demo.wait(30s), 1) << demo.err();
}

TEST_F(ModuleClient, APanelThatCannotBeLoadedLeavesTheDialogsAsTheyAreWithOneMessage) {
    auto demo = start("twice", {"BILLINGCODE_BUNDLE=" + (dir / "no-such.plugin").string(),
                                "CLIENT_DEMO_CANCEL=1"});
    ASSERT_EQ(demo->wait(30s), 0) << demo->err();
    const std::map<int, json> done = reports(*demo);
    ASSERT_EQ(done.size(), 2u) << "both dialogs came and went: " << demo->out();
    const std::string err = demo->err();
    std::size_t lines = 0;
    for (std::size_t at = err.find("billingcode-gtk-module: "); at != std::string::npos;
         at = err.find("billingcode-gtk-module: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find("no-such.plugin"), std::string::npos) << "the message names the bundle";
    EXPECT_EQ(dialogCount(), 0) << "no dialog has a panel";
}

}  // namespace
