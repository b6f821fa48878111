// pde-print under its own X server: the real GTK print dialog with the panel's tab, driven by X
// input events (xdotool) as a person drives it. After each step the panel holds what pde-host
// holds after the same steps and the widgets show it (pde-print's trace); printing to GTK's
// "Print to File" printer makes the file and leaves the record in GTK's print settings and in
// the settings file; a cancel writes nothing; the tab's screenshot is not blank.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/gtk/PdePrintSession.h"

namespace {

using namespace gui;

// The permission bits of `path`, 0 when it is not there.
int modeOf(const fs::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : 0;
}

// A person's act in the dialog and the same step for pde-host.
struct Act {
    std::string step;  // pde-host's step; empty: nothing to add
    std::function<void()> run;
    const char* what;
    std::string focuses =
        "";  // a click into this field: pde-host focuses it as its next type step does
};

TEST_F(PdePrint, XInputChangesThePanelAsPdeHostStepsDoAndPrintingLeavesTheRecord) {
    const fs::path output = dir / "letter.pdf";
    Process print({kPrint, "--trace", trace.string(), "--settings", settings.string(), "--output",
                   output.string(), "--json", document.string()},
                  dir / "print.out", dir / "print.err", {"TZ=UTC", "LANG=C", "PDE_LANGUAGES="});
    showTab();
    if (HasFatalFailure()) return;
    EXPECT_EQ(modeOf(trace), 0600)
        << "the trace holds the codes: mode " << std::oct << modeOf(trace);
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
        {"", [&] { clickIntoField("mainCodeText"); }, "clicking into the focused field",
         "mainCodeText"},
        {"type:mainCodeText:ACC-10422", typing("ACC-10422"), "typing"},
        {"backspace:mainCodeText", key("BackSpace"), "deleting the last character"},
        {"click:subCodeCB", clickOn("subCodeCB"), "ticking the sub code: the focus stays"},
        {"", [&] { clickIntoField("subCodeText"); }, "clicking into the sub code's field",
         "subCodeText"},
        {"type:subCodeText:PRJ-7", typing("PRJ-7"), "typing the sub code"},
        {"", [&] { clickIntoField("mainCodeText"); }, "back into the main code's field",
         "mainCodeText"},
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
    EXPECT_EQ(result["record"][kKey + "bc.mainCode"]["decoded"],
              ("ACC-1042" + tooLong).substr(0, 32));
    std::string verified;
    EXPECT_EQ(runToEnd({kHost, "--verify", "--settings", settings.string()}, &verified, dir), 0)
        << verified;
}

TEST_F(PdePrint, InJapaneseTheTabShowsJapaneseAndACancelWritesNothing) {
    Process print({kPrint, "--lang", "ja", "--trace", trace.string(), "--settings",
                   settings.string(), document.string()},
                  dir / "print.out", dir / "print.err", {"TZ=UTC"});
    showTab();
    if (HasFatalFailure()) return;
    const json expected = hostControls({}, {"--lang", "ja"});
    EXPECT_EQ(expected[0]["title"], "メインコード:");
    EXPECT_TRUE(waitFor([&] { return lastLine()["controls"] == expected; }, 5s))
        << lastLine().dump();
    EXPECT_EQ(lastLine()["widgets"]["billingCodeBox"]["text"], "請求コード");
    EXPECT_EQ(lastLine()["widgets"]["mainCodeCB"]["text"], "メインコード:");
    EXPECT_EQ(lastLine()["disagreements"], json::array());
    screenshot(dir / "tab-ja.png");
    EXPECT_GT(coloursOf(dir / "tab-ja.png", dir), 16) << "the screenshot of the tab is blank";
    if (const char* keep = std::getenv("BC_SCREENSHOT_DIR"))
        fs::copy_file(dir / "tab-ja.png", fs::path(keep) / "pde-print-tab-ja.png",
                      fs::copy_options::overwrite_existing);

    click(lastLine()["cancel"]);
    EXPECT_EQ(print.wait(20s), 1) << print.err();
    EXPECT_FALSE(fs::exists(settings)) << "a cancelled dialog wrote the settings file";
    EXPECT_NE(print.err().find("cancelled"), std::string::npos) << print.err();
}

// The colour of one pixel of a PNG, as ImageMagick names it ("srgb(250,250,250)").
std::string pixelOf(const fs::path& png, int x, int y, const fs::path& scratch) {
    std::string out;
    const std::string at = "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
    EXPECT_EQ(runToEnd({"/usr/bin/convert", png.string(), "-format", at, "info:"}, &out, scratch),
              0)
        << out;
    return out;
}

// Before its check box is ticked the main code's field takes no input: GTK draws it insensitive,
// a click into it and typing there change nothing; the tick makes it editable at once, with the
// keyboard focus, and what is typed then reaches the panel.
TEST_F(PdePrint, AFieldThatTakesNoTypingIsDrawnInsensitiveUntilItsBoxIsTicked) {
    Process print(
        {kPrint, "--trace", trace.string(), "--settings", settings.string(), document.string()},
        dir / "print.out", dir / "print.err", {"TZ=UTC", "LANG=C", "PDE_LANGUAGES="});
    showTab();
    if (HasFatalFailure()) return;
    auto field = [&] { return lastLine()["widgets"]["mainCodeText"]; };
    EXPECT_TRUE(waitFor([&] { return field()["sensitive"] == false; }, 5s))
        << "the dimmed field is drawn as one that takes typing: " << field().dump();
    const json rect = field()["screen"];
    screenshot(dir / "field-dimmed.png");

    click(rect);
    std::string said;
    ASSERT_EQ(xdotool({"type", "--delay", "40", "--", "LOST"}, dir, &said), 0) << said;
    // The tick comes after the typing in X's queue: once the panel shows it, the typing was
    // handled too.
    click(lastLine()["widgets"]["mainCodeCB"]["screen"]);
    const json tick = hostControls({"click:mainCodeCB"});
    ASSERT_TRUE(waitFor([&] { return lastLine()["controls"] == tick; }, 5s))
        << "pde-host: " << tick.dump() << "\n  pde-print: " << lastLine()["controls"].dump();
    EXPECT_EQ(field()["text"], "") << "typing into the dimmed field reached it";
    EXPECT_TRUE(waitFor(
        [&] {
            const json f = field();
            return f["sensitive"] == true && f["editable"] == true && f["focus"] == true;
        },
        5s))
        << "the ticked field is not editable with the focus: " << field().dump();

    ASSERT_EQ(xdotool({"type", "--delay", "40", "--", "ACC-7"}, dir, &said), 0) << said;
    const json typed = hostControls({"click:mainCodeCB", "type:mainCodeText:ACC-7"});
    EXPECT_TRUE(waitFor([&] { return lastLine()["controls"] == typed; }, 5s))
        << "pde-host: " << typed.dump() << "\n  pde-print: " << lastLine()["controls"].dump();
    EXPECT_EQ(field()["text"], "ACC-7");
    screenshot(dir / "field-ticked.png");
    EXPECT_EQ(lastLine()["disagreements"], json::array());

    // GTK's theme fills an insensitive entry with its own background; a point inside the
    // field, past any text, shows it before the tick and not after.
    const int x = rect["x"].get<int>() + rect["width"].get<int>() - 12;
    const int y = rect["y"].get<int>() + rect["height"].get<int>() / 2;
    EXPECT_NE(pixelOf(dir / "field-dimmed.png", x, y, dir),
              pixelOf(dir / "field-ticked.png", x, y, dir))
        << "the field is drawn the same before and after the tick";
    if (const char* keep = std::getenv("BC_SCREENSHOT_DIR"))
        for (const char* png : {"field-dimmed.png", "field-ticked.png"})
            fs::copy_file(dir / png, fs::path(keep) / ("pde-print-" + std::string(png)),
                          fs::copy_options::overwrite_existing);

    click(lastLine()["cancel"]);
    EXPECT_EQ(print.wait(20s), 1) << print.err();
}

TEST_F(PdePrint, RefusesWithoutADisplayAndForBadArguments) {
    const fs::path kept = dir / "kept.txt", link = dir / "trace-link";
    std::ofstream(kept) << "kept";
    fs::create_symlink(kept, link);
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
        {{"--queue", "bc_required", "--output", (dir / "out.pdf").string(), document.string()},
         {},
         2,
         "--queue and --output each choose the printer"},
        {{"--queue=", document.string()}, {}, 2, "--queue: no printer name"},
        {{"--frobnicate", document.string()}, {}, 2, "unknown option"},
        {{"--bundle", dir.string(), document.string()}, {}, 2, ""},  // not a bundle
        {{"--output=", document.string()}, {}, 2, "--output needs a FILE, not an empty value"},
        {{"-o", "", document.string()}, {}, 2, "-o needs a FILE, not an empty value"},
        {{"--trace", "", document.string()}, {}, 2, "--trace needs a FILE, not an empty value"},
        {{"--settings=", document.string()}, {}, 2, "--settings needs a FILE"},
        {{"--trace", link.string(), document.string()}, {}, 2, "a symbolic link"},
        {{"--help"}, {"DISPLAY="}, 0, "Usage: pde-print [OPTIONS] FILE..."},
        {{"--help"}, {"DISPLAY="}, 0, "--queue NAME"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kPrint};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string out;
        EXPECT_EQ(runToEnd(argv, &out, dir, c.env), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(settings));
    EXPECT_EQ(readFile(kept), "kept") << "the trace followed the symbolic link";

    // Output that cannot be written is a failure.
    Process full({kPrint, "--help"}, "/dev/full", dir / "full.err", {"DISPLAY="});
    EXPECT_EQ(full.wait(), 1) << full.err();
    EXPECT_NE(full.err().find("pde-print: the output could not be written: No space left"),
              std::string::npos)
        << full.err();
}

TEST_F(PdePrint, ASpoolTimeThatIsNotUTF8PrintsWithItsJSONAndTheTraceIsPrivate) {
    // The settings file's spool time decodes to twenty 0xFF bytes; --json, printed after the
    // job, gives them in hexadecimal.
    fs::copy_file(std::string(BC_TEST_DATA) + "/host/spool-time-not-utf8.json", settings);
    const fs::path output = dir / "letter.pdf";
    std::ofstream(trace) << "an old trace\n";
    fs::permissions(trace, fs::perms(0644));
    Process print({kPrint, "--trace", trace.string(), "--settings", settings.string(), "--output",
                   output.string(), "--json", document.string()},
                  dir / "print.out", dir / "print.err", {"TZ=UTC", "LANG=C", "PDE_LANGUAGES="});
    ASSERT_TRUE(dialogShown()) << readFile(dir / "print.err");
    EXPECT_EQ(modeOf(trace), 0600)
        << "a trace that was there is made private too: mode " << std::oct << modeOf(trace);
    // A click that came before the dialog took input is tried again.
    for (int attempt = 0; attempt < 3 && print.running(); ++attempt) {
        click(lastLine()["print"]);
        if (HasFatalFailure()) return;
        waitFor([&] { return !print.running(); }, 5s);
    }
    ASSERT_EQ(print.wait(30s), 0) << print.err();
    EXPECT_EQ(readFile(output).substr(0, 5), "%PDF-") << "Print to File made no PDF";
    const json result = json::parse(print.out(), nullptr, false);
    ASSERT_TRUE(result.is_object()) << print.out();
    EXPECT_EQ(result["record"][kKey + "spoolTime"]["decodedHex"], std::string(40, 'F'))
        << result["record"].dump();
}

}  // namespace
