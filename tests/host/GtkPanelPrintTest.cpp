// The GTK front ends' print (GtkPanel::print, which pde-print, the GTK module's tab and
// bc_print_operation_add_panel share) when the panel cannot write its record because libcrypto
// cannot be loaded. A program of its own: the cipher loads libcrypto once per process, and here
// BILLINGCODE_CRYPTO_LIBRARY names a file that does not exist. In-process: a GtkPrintSettings
// needs no display.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/DialogCommandLine.h"
#include "host/gtk/GtkPanel.h"

namespace {

namespace fs = std::filesystem;

const std::string kMissing = "/nonexistent/billingcode-test/libcrypto.so.3";
const std::string kKey = "vellam.print.PrintSettings.";

class UnloadableCrypto : public ::testing::Environment {
public:
    void SetUp() override { setenv("BILLINGCODE_CRYPTO_LIBRARY", kMissing.c_str(), 1); }
};
[[maybe_unused]] auto* const kUnloadable =
    ::testing::AddGlobalTestEnvironment(new UnloadableCrypto);

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The user prints with a code typed: the print fails with the reason, the job's settings file
// stays as it was, and GTK's print settings (which an application may have kept from an earlier
// print) go on without any record, never with the earlier one while the panel shows another code.
TEST(GtkPanelPrint, WithoutLibcryptoTheTabFailsAndTheJobCarriesNoRecord) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("gtk-panel-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "job.json";
    const std::string before = "{\"" + kKey + "bc.mainCodecb\":\"1\",\"" + kKey +
                               "bc.mainCode\":\"4F4C44\",\"copies\":\"2\"}\n";
    std::ofstream(file, std::ios::binary) << before;

    DialogOptions options;
    options.bundle = BC_BUNDLE_DIR;
    options.settingsFile = file;
    setPanelEnvironment(PanelEnvironment{"en", std::nullopt});
    Result<std::unique_ptr<GtkPanel>> opened = GtkPanel::open(options);
    ASSERT_TRUE(opened) << opened.reason();
    GtkPanel& panel = **opened;
    panel.dialog().openAsDialogDoes();
    for (const char* text : {"click:subCodeCB", "type:subCodeText:NEW-2"}) {
        Result<DialogStep> step = parseDialogStep(text);
        ASSERT_TRUE(step) << step.reason();
        ASSERT_TRUE(panel.dialog().run(*step));
    }

    GtkPrintSettings* settings = gtk_print_settings_new();
    for (const char* prefix : kGtkRecordPrefixes) {
        gtk_print_settings_set(settings, (prefix + kKey + "bc.mainCode").c_str(), "4F4C44");
        gtk_print_settings_set(settings, (prefix + kKey + "bc.mainCode2").c_str(),
                               "D4v7cVJ8cHJkLpFb5d9b9Q==");
    }
    gtk_print_settings_set(settings, "cups-copies", "2");

    const Status printed = panel.print(settings);
    ASSERT_FALSE(printed);
    EXPECT_NE(printed.reason().find("the billing-code record was not written"), std::string::npos)
        << printed.reason();
    EXPECT_NE(printed.reason().find(kMissing), std::string::npos) << printed.reason();
    EXPECT_FALSE(panel.dialog().printed());
    EXPECT_EQ(readFile(file), before) << "the settings file is left as it was";

    for (const char* prefix : kGtkRecordPrefixes)
        for (const char* key : {"bc.mainCode", "bc.mainCode2", "bc.subCode", "bc.subCode2"})
            EXPECT_EQ(gtk_print_settings_get(settings, (prefix + kKey + key).c_str()), nullptr)
                << prefix << key;
    EXPECT_STREQ(gtk_print_settings_get(settings, "cups-copies"), "2") << "not the record's";
    g_object_unref(settings);
    fs::remove_all(dir);
}

}  // namespace
