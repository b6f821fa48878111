// bc_print_operation_add_panel on one job of a GtkPrintOperation (print_operation_demo), driven
// by X input: the panel's tab is in the operation's dialog, a tick and a typed code reach the
// panel, and printing to "Print to File" makes the file and leaves the record in the operation's
// print settings under both prefixes and in the settings file, which pde-host accepts.
#include <gtest/gtest.h>

#include "tests/gtk/GuiSession.h"

namespace {

using namespace gui;

TEST(PrintOperation, TheCallAddsTheTabAndPutsTheRecordIntoTheOperationsSettings) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("print-operation-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path settings = dir / "job.json", output = dir / "page.pdf",
                   geometry = dir / "geometry.json";
    Process demo({BC_PRINT_OPERATION_DEMO, BC_BUNDLE_DIR, settings.string(), output.string(),
                  geometry.string()},
                 dir / "demo.out", dir / "demo.err", {"TZ=UTC", "LANG=C", "PDE_LANGUAGES="});
    auto where = [&]() { return json::parse(readFile(geometry), nullptr, false); };
    auto click = [&](const json& rect, int dx = 0) {
        std::vector<std::string> args{"mousemove", "--sync"};
        for (std::string& c : centreOf(rect, dx)) args.push_back(c);
        args.insert(args.end(), {"click", "1"});
        ASSERT_EQ(xdotool(args, dir), 0);
    };
    ASSERT_TRUE(waitFor([&] { return where().contains("tab"); }, 20s)) << demo.err();
    for (int attempt = 0; attempt < 3 && where()["mainCodeCB"]["width"] == 0; ++attempt) {
        click(where()["tab"]);
        waitFor([&] { return where()["mainCodeCB"]["width"] > 0; }, 3s);
    }
    ASSERT_GT(where()["mainCodeCB"]["width"], 0) << "the panel's tab did not come up";
    click(where()["mainCodeCB"]);
    ASSERT_TRUE(waitFor([&] { return where()["mainCodeText"]["focus"] == true; }, 5s))
        << "ticking the main code gives its field the focus";
    ASSERT_EQ(xdotool({"type", "--delay", "40", "--", "OP-77"}, dir), 0);
    ASSERT_TRUE(waitFor([&] { return where()["mainCodeText"]["text"] == "OP-77"; }, 5s))
        << where().dump();
    click(where()["print"]);
    ASSERT_EQ(demo.wait(30s), 0) << demo.err();

    EXPECT_EQ(readFile(output).substr(0, 5), "%PDF-");
    const json printSettings = json::parse(demo.out(), nullptr, false);
    const json file = json::parse(readFile(settings), nullptr, false);
    ASSERT_TRUE(file.is_object()) << readFile(settings);
    const std::string mainCode = "vellam.print.PrintSettings.bc.mainCode";
    EXPECT_EQ(file[mainCode], "4F502D3737") << "OP-77 in hexadecimal";
    EXPECT_EQ(file.size(), 6u) << "switches, the main code and its encrypted copy, the spool time: "
                               << file.dump();
    for (const auto& [key, value] : file.items()) {
        EXPECT_EQ(printSettings["cups-" + key], value) << key;
        EXPECT_EQ(printSettings["cpdb-" + key], value) << key;
    }
    std::string verified;
    EXPECT_EQ(runToEnd({BC_PDE_HOST, "--verify", "--settings", settings.string()}, &verified, dir),
              0)
        << verified;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
