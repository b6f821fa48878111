// The fixture of the tests that drive pde-print under their own X server: a scratch folder with
// a document, pde-print's trace read back, and a person's clicks on what the trace says is where
// (the tab's label, a widget of the panel, the dialog's buttons), each waited for until GTK took it.
#pragma once

#include <gtest/gtest.h>

#include "tests/gtk/GuiSession.h"

namespace gui {

inline const std::string kPrint = BC_PDE_PRINT;
inline const std::string kHost = BC_PDE_HOST;
inline const std::string kKey = "vellam.print.PrintSettings.";

class PdePrint : public ::testing::Test {
protected:
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("pde-print-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path trace = dir / "trace.jsonl";
    fs::path settings = dir / "job.json";
    fs::path document = dir / "letter.txt";

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(document) << "Dear customer,\nthis page was printed with a billing code.\n";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }

    // pde-host's controls after `steps` (and the dialog's opening).
    json hostControls(const std::vector<std::string>& steps,
                      const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{kHost, "--json"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), steps.begin(), steps.end());
        std::string out;
        Process p(argv, dir / "host.out", dir / "host.err", {"TZ=UTC"});
        EXPECT_EQ(p.wait(), 0) << p.err();
        return json::parse(p.out(), nullptr, false)["panel"]["controls"];
    }
    json lastLine() {
        std::vector<json> lines = traceLines(trace);
        return lines.empty() ? json::object() : lines.back();
    }
    // Waits until the dialog is up with the tab's label on screen.
    bool dialogShown() {
        return waitFor([&] { return lastLine().contains("tab") && lastLine()["tab"]["width"] > 0; },
                       20s);
    }
    void click(const json& rect, int dx = 0) {
        std::vector<std::string> args{"mousemove", "--sync"};
        for (std::string& c : centreOf(rect, dx)) args.push_back(c);
        args.insert(args.end(), {"click", "1"});
        ASSERT_EQ(xdotool(args, dir), 0);
    }
    void showTab() {
        ASSERT_TRUE(dialogShown()) << readFile(dir / "print.err");
        // The tab comes up when its label is clicked; a click lost before the dialog took
        // input is tried again.
        for (int attempt = 0; attempt < 3 && !lastLine().value("onScreen", false); ++attempt) {
            click(lastLine()["tab"]);
            waitFor([&] { return lastLine().value("onScreen", false); }, 3s);
        }
        ASSERT_TRUE(lastLine().value("onScreen", false)) << "the panel's tab did not come up";
    }
    // Clicks near the right end of an entry, so that GTK's caret goes to the end of its text
    // as the model's does, until GTK has given it the keyboard focus.
    void clickIntoField(const std::string& name) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const json rect = lastLine()["widgets"][name]["screen"];
            click(rect,
                  rect["width"].get<int>() / 2 - 16);  // inside the text area, not its padding
            if (waitFor([&] { return lastLine()["widgets"][name].value("focus", false); }, 2s))
                return;
        }
        FAIL() << name << " did not take the keyboard focus";
    }
    void screenshot(const fs::path& png) {
        const json tab = lastLine()["print"];
        // The dialog sits at 0,0 (no window manager); its lower right corner is the Print
        // button's.
        const int width = tab["x"].get<int>() + tab["width"].get<int>() + 12;
        const int height = tab["y"].get<int>() + tab["height"].get<int>() + 12;
        ASSERT_EQ(
            runToEnd({"/usr/bin/import", "-window", "root", "-crop",
                      std::to_string(width) + "x" + std::to_string(height) + "+0+0", png.string()},
                     nullptr, dir),
            0);
    }
};

}  // namespace gui
