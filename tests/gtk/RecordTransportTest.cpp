// The record travels as the panel wrote it: the job options (and so the `lp` line and a job sent
// to a queue) and the GTK print settings take every key of the job under the record's prefix,
// the eight the printing side's check knows first and in its order, so a key the check does not
// know is never dropped on the way. In-process: a GtkPrintSettings needs no display.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
