// The fixture of the tests that drive applications with the GTK module loaded from the build
// tree (GTK_PATH, GTK_MODULES), under their own X server: a scratch folder with a home of its
// own, the module's trace (BILLINGCODE_GTK_TRACE: where each print dialog's tab, the panel's
// controls, the printer list and the buttons are), a person's clicks and keys, and documents
// made with cairo, so that real viewers open them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "printcheck/RecordCheck.h"
#include "tests/gtk/Documents.h"
#include "tests/gtk/GuiSession.h"

namespace gui {

// The record's check on job options as "KEY=VALUE" words separated by spaces (a filter's
// argv[5]), values as they are or in single or double quotes.
inline printcheck::RecordReport checkOptions(const std::string& options) {
    std::map<std::string, std::string, std::less<>> values;
    std::istringstream words(options);
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        std::string value = word.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values[word.substr(0, equals)] = value;
    }
    return printcheck::checkRecord([&](std::string_view key) {
        auto found = values.find(key);
        return found == values.end()
                   ? printcheck::RecordValue{}
                   : printcheck::RecordValue{printcheck::RecordValue::Kind::Text, found->second};
    });
}

// What a panel shows of the record: its check boxes, codes and hold, as the trace gives them.
struct Shown {
    bool mainTicked = false;
    std::string mainCode;
    bool subTicked = false;
    std::string subCode;
    bool held = false;
    bool operator==(const Shown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
        return out << "main " << (s.mainTicked ? "ticked" : "clear") << " \"" << s.mainCode
                   << "\", sub " << (s.subTicked ? "ticked" : "clear") << " \"" << s.subCode
                   << "\", hold " << (s.held ? "locked" : "open");
    }
};

// Whether a rectangle of the trace is on the screen (GTK gives a widget it has not placed yet
// 1 by 1 at -1, -1).
inline bool placed(const json& rect) { return rect["width"] > 1 && rect["x"] >= 0; }

class ModuleSession : public ::testing::Test {
protected:
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("gtk-module-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path trace = dir / "trace.json";

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }

    // An application's environment: the module from the build tree, its trace, a home of its
    // own without saved settings, GSettings in memory (no session bus here).
    std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
        std::vector<std::string> env = {"GTK_PATH=" BC_GTK_PATH,
                                        "GTK_MODULES=billingcode-gtk-module",
                                        "BILLINGCODE_GTK_TRACE=" + trace.string(),
                                        "HOME=" + (dir / "home").string(),
                                        "XDG_CONFIG_HOME=" + (dir / "home/config").string(),
                                        "XDG_DATA_HOME=" + (dir / "home/data").string(),
                                        "XDG_CACHE_HOME=" + (dir / "home/cache").string(),
                                        "GSETTINGS_BACKEND=memory",
                                        "TZ=UTC",
                                        "LANG=C",
                                        "PDE_LANGUAGES=",
                                        "BILLINGCODE_PANEL="};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // The trace's dialog `number` (from 1, in the order they showed); an empty object while it
    // is not there.
    json dialog(int number) {
        const json all = json::parse(readFile(trace), nullptr, false);
        if (all.is_object() && all["dialogs"].is_array())
            for (const json& d : all["dialogs"])
                if (d["number"] == number) return d;
        return json::object();
    }
    int dialogCount() {
        const json all = json::parse(readFile(trace), nullptr, false);
        return all.is_object() && all["dialogs"].is_array() ? int(all["dialogs"].size()) : 0;
    }
    bool waitForDialog(int number, const std::function<bool(const json&)>& ready,
                       std::chrono::milliseconds limit = 20s) {
        return waitFor(
            [&] {
                const json d = dialog(number);
                return !d.empty() && ready(d);
            },
            limit);
    }

    void click(const json& rect, int dx = 0) {
        const std::vector<std::string> centre = centreOf(rect, dx);
        // mousemove --sync waits for the pointer to move, which it does not when it is there
        // already (a second click on the same control): xdotool then gives up only after seconds.
        std::string where;
        xdotool({"getmouselocation", "--shell"}, dir, &where);
        const bool there = where.starts_with("X=" + centre[0] + "\nY=" + centre[1] + "\n");
        std::vector<std::string> args;
        if (!there) args = {"mousemove", "--sync", centre[0], centre[1]};
        args.insert(args.end(), {"click", "1"});
        std::string said;
        ASSERT_EQ(xdotool(args, dir, &said), 0)
            << said << " clicking " << rect.dump() << " in " << readFile(trace);
    }
    void key(const std::string& name) { ASSERT_EQ(xdotool({"key", name}, dir), 0); }

    // Brings the panel's tab of dialog `number` up (a click lost before the dialog took input
    // is tried again).
    void showTab(int number) {
        ASSERT_TRUE(waitForDialog(
            number, [](const json& d) { return d["page"] == true && d["tab"]["width"] > 0; }))
            << "dialog " << number << " has no tab page: " << dialog(number).dump();
        for (int attempt = 0; attempt < 3 && dialog(number)["onScreen"] != true; ++attempt) {
            // GTK moves the tabs while the dialog settles: each click goes where the tab is.
            waitForDialog(
                number, [](const json& d) { return placed(d["tab"]); }, 3s);
            click(dialog(number)["tab"]);
            waitForDialog(
                number, [](const json& d) { return d["onScreen"] == true; }, 3s);
        }
        ASSERT_EQ(dialog(number)["onScreen"], true) << "the panel's tab did not come up";
        // Its controls are where GTK put them once each has its size.
        ASSERT_TRUE(waitForDialog(number, [](const json& d) {
            for (const char* name : {"mainCodeCB", "mainCodeText", "subCodeCB", "holdButton"})
                if (!placed(d["widgets"][name])) return false;
            return true;
        })) << dialog(number).dump();
    }
    json widget(int number, const std::string& name) { return dialog(number)["widgets"][name]; }
    // What dialog `number`'s panel shows; a fresh panel's values while it has none.
    Shown panelShows(int number) {
        const json w = dialog(number)["widgets"];
        auto read = [&w](const char* name, const char* what, auto otherwise) {
            return w.is_object() && w.contains(name) && w[name].is_object()
                       ? w[name].value(what, otherwise)
                       : otherwise;
        };
        auto active = [&](const char* name) { return read(name, "active", false); };
        auto text = [&](const char* name) { return read(name, "text", std::string()); };
        return {active("mainCodeCB"), text("mainCodeText"), active("subCodeCB"),
                text("subCodeText"), active("holdButton")};
    }
    // Ticks a check box (or presses the hold) and waits until it shows the change.
    void press(int number, const std::string& name) {
        const bool was = widget(number, name).value("active", false);
        click(widget(number, name));
        ASSERT_TRUE(waitForDialog(
            number, [&](const json& d) { return d["widgets"][name]["active"] != was; }, 5s))
            << name << " did not change: " << dialog(number).dump();
    }
    // Clicks into a field until it has the focus, types `text` and waits until it shows it.
    void typeInto(int number, const std::string& field, const std::string& text) {
        bool focused = widget(number, field).value("focus", false);
        for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
            const json rect = widget(number, field);
            click(rect, rect["width"].get<int>() / 2 - 16);
            focused = waitForDialog(
                number, [&](const json& d) { return d["widgets"][field]["focus"] == true; }, 2s);
        }
        ASSERT_TRUE(focused) << field << " did not take the keyboard focus";
        ASSERT_EQ(xdotool({"type", "--delay", "40", "--", text}, dir), 0);
        ASSERT_TRUE(waitForDialog(
            number, [&](const json& d) { return d["widgets"][field]["text"] == text; }, 5s))
            << field << ": " << widget(number, field).dump();
    }
    // Chooses `printer` in the dialog's printer list, clicking its rows (a header, then rows of
    // about 23 pixels) from the top until it is the chosen one.
    void choosePrinter(int number, const std::string& printer) {
        const json list = dialog(number)["printers"];
        ASSERT_TRUE(placed(list)) << "the printer list is not on screen: " << list.dump();
        for (int row = 0; row < 8 && dialog(number)["printer"] != printer; ++row) {
            const std::string before = dialog(number)["printer"];
            click({{"x", list["x"]},
                   {"y", list["y"].get<int>() + 24 + 23 * row},
                   {"width", 200},
                   {"height", 23}});
            waitForDialog(
                number, [&](const json& d) { return d["printer"] != before; }, 1s);
        }
        ASSERT_EQ(dialog(number)["printer"], printer) << "the list: " << list.dump();
    }
    // The dialog from its top left corner to its Print button's lower right one (there is no
    // window manager, so no frame around it).
    void screenshot(int number, const fs::path& png) {
        const json window = dialog(number)["window"], print = dialog(number)["print"];
        const int x = std::max(0, window["x"].get<int>()), y = std::max(0, window["y"].get<int>());
        const int width = print["x"].get<int>() + print["width"].get<int>() + 12 - x;
        const int height = print["y"].get<int>() + print["height"].get<int>() + 12 - y;
        ASSERT_EQ(runToEnd({"/usr/bin/import", "-window", "root", "-crop",
                            std::to_string(width) + "x" + std::to_string(height) + "+" +
                                std::to_string(x) + "+" + std::to_string(y),
                            png.string()},
                           nullptr, dir),
                  0);
        EXPECT_GT(coloursOf(png, dir), 16) << png << " is blank";
        if (const char* keep = std::getenv("BC_SCREENSHOT_DIR"))
            fs::copy_file(png, fs::path(keep) / png.filename(),
                          fs::copy_options::overwrite_existing);
    }
};

}  // namespace gui
