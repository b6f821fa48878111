// pde-print under its own X server: the real GTK print dialog with the panel's tab, driven by X
// input events (xdotool) as a person drives it. After each step the panel holds what pde-host
// holds after the same steps and the widgets show it (pde-print's trace); printing to GTK's
// "Print to File" printer makes the file and leaves the record in GTK's print settings and in
// the settings file; a cancel writes nothing; the tab's screenshot is not blank.
#include <gtest/gtest.h>

#include "tests/gtk/GuiSession.h"

namespace {

using namespace gui;

const std::string kPrint = BC_PDE_PRINT;
const std::string kHost = BC_PDE_HOST;
const std::string kKey = "vellam.print.PrintSettings.";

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
    json hostControls(const std::vector<std::string>& steps, const std::vector<std::string>& options = {}) {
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
        return waitFor([&] { return lastLine().contains("tab") && lastLine()["tab"]["width"] > 0; }, 20s);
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
            click(rect, rect["width"].get<int>() / 2 - 16);  // inside the text area, not its padding
            if (waitFor([&] { return lastLine()["widgets"][name].value("focus", false); }, 2s)) return;
        }
        FAIL() << name << " did not take the keyboard focus";
    }
    void screenshot(const fs::path& png) {
        const json tab = lastLine()["print"];
        // The dialog sits at 0,0 (no window manager); its lower right corner is the Print
        // button's.
        const int width = tab["x"].get<int>() + tab["width"].get<int>() + 12;
        const int height = tab["y"].get<int>() + tab["height"].get<int>() + 12;
        ASSERT_EQ(runToEnd({"/usr/bin/import", "-window", "root", "-crop",
                            std::to_string(width) + "x" + std::to_string(height) + "+0+0", png.string()},
                           nullptr, dir),
                  0);
    }
};

// A person's act in the dialog and the same step for pde-host.
struct Act {
    std::string step;  // pde-host's step; empty: nothing to add
    std::function<void()> run;
    const char* what;
    std::string focuses = "";  // a click into this field: pde-host focuses it as its next type step does
};

TEST_F(PdePrint, XInputChangesThePanelAsPdeHostStepsDoAndPrintingLeavesTheRecord) {
    const fs::path output = dir / "letter.pdf";
    Process print({kPrint, "--trace", trace.string(), "--settings", settings.string(), "--output",
                   output.string(), "--json", document.string()},
                  dir / "print.out", dir / "print.err", {"TZ=UTC", "LANG=C", "PDE_LANGUAGES="});
    showTab();
    if (HasFatalFailure()) return;
    auto clickOn = [&](const std::string& name) {
        return [&, name] { click(lastLine()["widgets"][name]["screen"]); };
    };
    auto typing = [&](const std::string& text) {
        return [&, text] {
            std::string said;
            ASSERT_EQ(xdotool({"type", "--delay", "40", "--", text}, dir, &said), 0) << said;
        };
    };
    auto key = [&](const std::string& name) {
        return [&, name] { ASSERT_EQ(xdotool({"key", name}, dir), 0); };
    };
    const std::string tooLong = "-ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123";  // 8 + 32 > 32 characters
    const std::vector<Act> acts = {
        {"click:mainCodeCB", clickOn("mainCodeCB"), "ticking the main code focuses its field"},
        {"", [&] { clickIntoField("mainCodeText"); }, "clicking into the focused field", "mainCodeText"},
        {"type:mainCodeText:ACC-10422", typing("ACC-10422"), "typing"},
        {"backspace:mainCodeText", key("BackSpace"), "deleting the last character"},
        {"click:subCodeCB", clickOn("subCodeCB"), "ticking the sub code: the focus stays"},
        {"", [&] { clickIntoField("subCodeText"); }, "clicking into the sub code's field", "subCodeText"},
        {"type:subCodeText:PRJ-7", typing("PRJ-7"), "typing the sub code"},
        {"", [&] { clickIntoField("mainCodeText"); }, "back into the main code's field", "mainCodeText"},
        {"type:mainCodeText:" + tooLong, typing(tooLong),
         "typing past 32 characters: cut to 32, all selected, the rest refused"},
        {"click:holdButton", clickOn("holdButton"), "the hold locks every control"},
        {"click:mainCodeCB", clickOn("mainCodeCB"), "a click on a locked check box"},
        {"click:holdButton", clickOn("holdButton"), "releasing the hold"},
    };
    std::vector<std::string> steps;
    for (const Act& act : acts) {
        act.run();
        if (HasFatalFailure()) return;
        if (!act.step.empty()) steps.push_back(act.step);
        json expected = hostControls(steps);
        if (!act.focuses.empty())
            for (json& c : expected) c["focused"] = c["name"] == act.focuses;
        const bool same = waitFor([&] { return lastLine()["controls"] == expected; }, 5s);
        EXPECT_TRUE(same) << act.what << "\n  pde-host: " << expected.dump()
                          << "\n  pde-print: " << lastLine()["controls"].dump();
        EXPECT_EQ(lastLine()["disagreements"], json::array()) << act.what;
        if (!same) return;
        if (act.step == "type:subCodeText:PRJ-7") screenshot(dir / "tab.png");
        if (act.step == "click:holdButton" && !fs::exists(dir / "tab-locked.png"))
            screenshot(dir / "tab-locked.png");
    }
    for (const char* png : {"tab.png", "tab-locked.png"}) {
        EXPECT_GT(coloursOf(dir / png, dir), 16) << png << ": the screenshot of the tab is blank";
        // BC_SCREENSHOT_DIR keeps them, for the documentation.
        if (const char* keep = std::getenv("BC_SCREENSHOT_DIR"))
            fs::copy_file(dir / png, fs::path(keep) / ("pde-print-" + std::string(png)),
                          fs::copy_options::overwrite_existing);
    }

    // Every line of the trace had the widgets showing the model.
    for (const json& line : traceLines(trace)) {
        if (!line.contains("disagreements")) continue;
        EXPECT_EQ(line["disagreements"], json::array()) << line.dump();
    }

    click(lastLine()["print"]);
    ASSERT_EQ(print.wait(30s), 0) << print.err();
    EXPECT_EQ(readFile(output).substr(0, 5), "%PDF-") << "Print to File made no PDF";

    // The record as pde-host --json reports it after the same steps and a print, in GTK's
    // settings under both prefixes and in the settings file.
    const json result = json::parse(print.out(), nullptr, false);
    ASSERT_TRUE(result.is_object()) << print.out();
    // The Print button took the keyboard focus when it was clicked, as a button does; the rest
    // is as pde-host has it.
    json expected = hostControls(steps), printed = result["panel"]["controls"];
    for (json* controls : {&expected, &printed})
        for (json& c : *controls) c.erase("focused");
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(result["verification"]["ok"], true) << result["verification"].dump();
    const json printSettings = lastLine()["printSettings"];
    const json file = json::parse(readFile(settings), nullptr, false);
    ASSERT_TRUE(file.is_object());
    int keys = 0;
    for (const auto& [key, entry] : result["record"].items()) {
        if (entry.is_null()) continue;
        ++keys;
        EXPECT_EQ(file[key], entry["value"]) << key;
        EXPECT_EQ(printSettings["cups-" + key], entry["value"]) << key;
        EXPECT_EQ(printSettings["cpdb-" + key], entry["value"]) << key;
    }
    EXPECT_EQ(keys, 8) << "switches, codes, their encrypted copies and the spool time";
    EXPECT_EQ(result["record"][kKey + "bc.mainCode"]["decoded"], ("ACC-1042" + tooLong).substr(0, 32));
    std::string verified;
    EXPECT_EQ(runToEnd({kHost, "--verify", "--settings", settings.string()}, &verified, dir), 0) << verified;
}

TEST_F(PdePrint, InJapaneseTheTabShowsJapaneseAndACancelWritesNothing) {
    Process print({kPrint, "--lang", "ja", "--trace", trace.string(), "--settings", settings.string(),
                   document.string()},
                  dir / "print.out", dir / "print.err", {"TZ=UTC"});
    showTab();
    if (HasFatalFailure()) return;
    const json expected = hostControls({}, {"--lang", "ja"});
    EXPECT_EQ(expected[0]["title"], "メインコード:");
    EXPECT_TRUE(waitFor([&] { return lastLine()["controls"] == expected; }, 5s)) << lastLine().dump();
    EXPECT_EQ(lastLine()["widgets"]["billingCodeBox"]["text"], "請求コード");
    EXPECT_EQ(lastLine()["widgets"]["mainCodeCB"]["text"], "メインコード:");
    EXPECT_EQ(lastLine()["disagreements"], json::array());
    screenshot(dir / "tab-ja.png");
    EXPECT_GT(coloursOf(dir / "tab-ja.png", dir), 16) << "the screenshot of the tab is blank";
    if (const char* keep = std::getenv("BC_SCREENSHOT_DIR"))
        fs::copy_file(dir / "tab-ja.png", fs::path(keep) / "pde-print-tab-ja.png", fs::copy_options::overwrite_existing);

    click(lastLine()["cancel"]);
    EXPECT_EQ(print.wait(20s), 1) << print.err();
    EXPECT_FALSE(fs::exists(settings)) << "a cancelled dialog wrote the settings file";
    EXPECT_NE(print.err().find("cancelled"), std::string::npos) << print.err();
}

TEST_F(PdePrint, RefusesWithoutADisplayAndForBadArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        int status;
        std::string says;
    } cases[] = {
        {{document.string()}, {"DISPLAY="}, 2, "cannot open a display"},
        {{}, {}, 2, "no FILE to print"},
        {{(dir / "missing.pdf").string()}, {}, 2, "cannot be read"},
        {{"--output", (dir / "out.doc").string(), document.string()}, {}, 2, ".pdf, .ps or .svg"},
        {{"--frobnicate", document.string()}, {}, 2, "unknown option"},
        {{"--bundle", dir.string(), document.string()}, {}, 2, ""},  // not a bundle
        {{"--help"}, {"DISPLAY="}, 0, "Usage: pde-print [OPTIONS] FILE..."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kPrint};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string out;
        EXPECT_EQ(runToEnd(argv, &out, dir, c.env), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(settings));
}

}  // namespace
