// The record travels as the panel wrote it: the job options (and so the `lp` line and a job sent
// to a queue) and the GTK print settings take every key of the job under the record's prefix,
// the eight the printing side's check knows first and in its order, so a key the check does not
// know is never dropped on the way; and it comes back from the GTK print settings an
// application hands the next dialog, in the forms applications keep them in. In-process: a
// GtkPrintSettings needs no display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "host/DialogCommandLine.h"
#include "host/PrintDialog.h"
#include "host/gtk/GtkPanel.h"
#include "printcheck/RecordKeys.h"

namespace {

const std::string kKey = "vellam.print.PrintSettings.";

TEST(RecordTransport, AKeyTheCheckDoesNotKnowTravelsWithTheRecord) {
    // The job's settings file holds a text and a number under the prefix the check does not know,
    // and two keys outside it; the dialog is never saved, so the fixture stays as it is.
    DialogOptions options;
    options.bundle = BC_BUNDLE_DIR;
    options.settingsFile = std::string(BC_TEST_DATA) + "/host/extra-record-keys.json";
    setPanelEnvironment(PanelEnvironment{"en", std::nullopt});
    Result<std::unique_ptr<PrintDialog>> opened = PrintDialog::open(options);
    ASSERT_TRUE(opened) << opened.reason();
    std::unique_ptr<PrintDialog> dialog = std::move(*opened);
    dialog->openAsDialogDoes();
    for (const char* text : {"click:mainCodeCB", "type:mainCodeText:ACC-1", "click:subCodeCB",
                             "type:subCodeText:S-7", "print"}) {
        Result<DialogStep> step = parseDialogStep(text);
        ASSERT_TRUE(step) << step.reason();
        const Status ran = dialog->run(*step);
        ASSERT_TRUE(ran) << ran.reason();
    }

    // The eight keys in the check's order, then the one other text value under the prefix.
    const std::vector<std::string> jobOptions = dialog->jobOptions();
    ASSERT_EQ(jobOptions.size(), 9u);
    for (std::size_t i = 0; i < std::size(printcheck::kRecordKeys); ++i)
        EXPECT_TRUE(
            jobOptions[i].starts_with("-o " + std::string(printcheck::kRecordKeys[i]) + "="))
            << jobOptions[i];
    EXPECT_EQ(jobOptions[8], "-o " + kKey + "bc.extra=kept-with-the-job");
    const std::vector<RecordEntry> record = dialog->record();
    ASSERT_EQ(record.size(), 10u);
    EXPECT_EQ(record[8].key, kKey + "bc.count");  // key order after the eight
    EXPECT_FALSE(record[8].text);
    EXPECT_EQ(record[9].key, kKey + "bc.extra");
    EXPECT_EQ(record[9].value, "kept-with-the-job");
    EXPECT_EQ(record[9].decoded, std::nullopt);
    EXPECT_TRUE(dialog->verify().ok()) << "a key the check does not know is no fault";

    // Into GTK's settings under both prefixes; what an earlier record left there goes.
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set(settings, ("cups-" + kKey + "bc.gone").c_str(), "earlier");
    gtk_print_settings_set(settings, ("cpdb-" + kKey + "bc.count").c_str(), "3");
    gtk_print_settings_set(settings, "cups-copies", "2");
    copyRecordToGtkSettings(*dialog, settings);
    for (const char* prefix : kGtkRecordPrefixes) {
        SCOPED_TRACE(prefix);
        const std::string key = prefix + kKey;
        EXPECT_STREQ(gtk_print_settings_get(settings, (key + "bc.extra").c_str()),
                     "kept-with-the-job");
        EXPECT_STREQ(gtk_print_settings_get(settings, (key + "bc.mainCodecb").c_str()), "1");
        EXPECT_EQ(gtk_print_settings_get(settings, (key + "bc.count").c_str()), nullptr)
            << "not text";
        EXPECT_EQ(gtk_print_settings_get(settings, (key + "bc.gone").c_str()), nullptr);
        EXPECT_EQ(
            gtk_print_settings_get(settings, (prefix + std::string("vellam.print.Other")).c_str()),
            nullptr);
    }
    EXPECT_STREQ(gtk_print_settings_get(settings, "cups-copies"), "2") << "not the record's";
    g_object_unref(settings);
}

// What the panel shows once the dialog has opened on the job: each check box and the hold as
// "on" or "off", each field's text.
std::vector<std::string> shownControls(const PrintDialog& dialog) {
    std::vector<std::string> shown;
    for (const ControlState& control : dialog.controls()) {
        if (control.state) shown.push_back(control.name + (*control.state == 1 ? " on" : " off"));
        if (control.text) shown.push_back(control.name + " " + *control.text);
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

TEST(RecordTransport, TheRecordComesBackFromTheSettingsAnApplicationHandsTheNextDialog) {
    setPanelEnvironment(PanelEnvironment{"en", std::nullopt});
    const std::string main = kKey + "bc.mainCode", sub = kKey + "bc.subCode",
                      hold = kKey + "bc.holdButton", time = kKey + "spoolTime";
    // The record of a print of main code ACC-1, sub code S-7 and the hold locked.
    const std::vector<std::pair<std::string, std::string>> record = {
        {main + "cb", "1"},
        {main, "4143432D31"},
        {main + "2", "pE9Mld/n5YEI+2Xm2EgVcA=="},
        {sub + "cb", "1"},
        {sub, "532D37"},
        {sub + "2", "OWGHx0wvDrvUkvQr0/wHiA=="},
        {hold, "1"},
        {time, "5475652C203035204A616E20323032372030313A34323A3538"}};
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::vector<std::string> restored = {
        "holdButton on", "mainCodeCB on", "mainCodeText ACC-1", "subCodeCB on", "subCodeText S-7"};
    const std::vector<std::string> fresh = {"holdButton off", "mainCodeCB off", "mainCodeText ",
                                            "subCodeCB off", "subCodeText "};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<std::string> shown;
    };
    std::vector<Case> cases = {
        {"as the panel wrote them", {}, restored},
        {"names in lower case, as an application read them back", {}, restored},
        {"under the second prefix alone", {}, restored},
        {"both prefixes, differing: the first one's, whole",
         {{"cups-" + main + "cb", "1"},
          {"cups-" + main, "432D31"},
          {"cpdb-" + main + "cb", "1"},
          {"cpdb-" + main, "442D31"},
          {"cpdb-" + sub + "cb", "1"},
          {"cpdb-" + sub, "442D32"}},
         {"holdButton off", "mainCodeCB on", "mainCodeText C-1", "subCodeCB off", "subCodeText "}},
        {"no record", {{"cups-copies", "2"}, {"printer", "Office"}}, fresh}};
    for (const auto& [key, value] : record) {
        cases[0].settings.emplace_back("cups-" + key, value);
        cases[0].settings.emplace_back("cpdb-" + key, value);
        cases[1].settings.emplace_back(lower("cups-" + key), value);
        cases[2].settings.emplace_back("cpdb-" + key, value);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GtkPrintSettings* settings = gtk_print_settings_new();
        for (const auto& [key, value] : c.settings)
            gtk_print_settings_set(settings, key.c_str(), value.c_str());
        DialogOptions options;
        options.bundle = BC_BUNDLE_DIR;
        Result<std::unique_ptr<PrintDialog>> opened = PrintDialog::open(options);
        ASSERT_TRUE(opened) << opened.reason();
        PrintDialog& dialog = **opened;
        copyRecordFromGtkSettings(settings, dialog.job());
        g_object_unref(settings);
        dialog.openAsDialogDoes();
        EXPECT_EQ(shownControls(dialog), c.shown);
        // A new job: its spool time and encrypted copies are its own, made when it prints.
        for (const RecordEntry& entry : dialog.record()) {
            if (entry.key == time || entry.key == main + "2" || entry.key == sub + "2") {
                EXPECT_EQ(entry.value, std::nullopt) << entry.key;
            }
        }
    }
}

}  // namespace
