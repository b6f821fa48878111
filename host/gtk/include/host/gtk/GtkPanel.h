// The panel as a tab of GTK 3's print dialog: the stand-in dialog's job and panel (PrintDialog),
// its view rendered with GTK, and what happens when the user prints: the panel is asked
// shouldPrint, the record goes into GTK's print settings under the prefixes that GTK's print
// backends pass on as job options ("cups-" for CUPS, "cpdb-" for the Common Print Dialog
// Backends), and the job's settings file is written back. Shared by pde-print and the
// GtkPrintOperation call of billingcode-gtk.h.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/PrintDialog.h"
#include "platform/gtk/GtkViewRenderer.h"

// The data key under which a GtkPrintUnixDialog holds a panel of ours (pde-print's dialog), and
// the one under which a GtkPrintOperation does (bc_print_operation_add_panel): the GTK module
// adds no second panel to them.
inline constexpr char kDialogPanelKey[] = "billingcode-panel";
inline constexpr char kOperationPanelKey[] = "bc-print-panel";

// The plug-in bundle that BILLINGCODE_BUNDLE names, else the one installed beside this library
// (LIBDIR/billingcode/BillingCode.plugin, where `cmake --install` puts both), else the build
// tree's.
[[nodiscard]] std::filesystem::path installedBundle();

// The prefixes under which the record's keys go into GTK's print settings.
inline constexpr const char* kGtkRecordPrefixes[] = {"cups-", "cpdb-"};

class GtkPanel {
public:
    // Loads the bundle and opens the job (PrintDialog::open); the reason when it cannot.
    [[nodiscard]] static Result<std::unique_ptr<GtkPanel>> open(const DialogOptions& options);

    // Takes into the job the panel's values that `settings` hold (copyRecordFromGtkSettings),
    // for the restore that openAsDialogDoes runs: an application that hands its next print
    // operation the settings its last print gave back gets that print's codes and hold in the
    // next dialog. Before openAsDialogDoes; afterwards the panel shows what it shows.
    void restoreFrom(GtkPrintSettings* settings);
    // What a print dialog does when it opens, then the view rendered. Once; later calls give
    // the same widget.
    GtkWidget* openAsDialogDoes();
    // The tab's title: the panel's name.
    [[nodiscard]] std::string tabTitle() const { return dialog_->panelName(); }

    // The user printed: shouldPrint, the record into `settings`, the settings file written
    // back. The reason when the panel held printing back or could not write its record
    // (PrintDialog::print; then the settings file is not written, and `settings` are left
    // without any record) or the file could not be written.
    [[nodiscard]] Status print(GtkPrintSettings* settings);

    [[nodiscard]] PrintDialog& dialog() noexcept { return *dialog_; }
    // None until openAsDialogDoes.
    [[nodiscard]] GtkViewRenderer* renderer() noexcept { return renderer_.get(); }

private:
    std::unique_ptr<PrintDialog> dialog_;
    std::unique_ptr<GtkViewRenderer> renderer_;
};

// Puts each text value of the record (every key under the record's prefix, PrintDialog::record)
// into `settings` under each of kGtkRecordPrefixes; a key of the record that it does not hold
// now, or whose value is not text, is removed from them.
void copyRecordToGtkSettings(const PrintDialog& dialog, GtkPrintSettings* settings);
// Sets the record's keys that the panel's restore reads (the two switches, the two codes and
// the hold) in `job` to their values in `settings`, and removes those that `settings` do not
// hold, when `settings` hold any of them; else leaves `job` as it is. They are taken from under
// the first of kGtkRecordPrefixes that holds any, whole (never some from each prefix), and each
// key is matched with its ASCII letters in any case: an application may keep its settings in a
// file under names of another case and read them back in lower case. The spool time and the
// encrypted copies stay behind, so that a new job's copies are made under a spool time of its
// own.
void copyRecordFromGtkSettings(GtkPrintSettings* settings, JobSettings& job);
// Removes from `settings` every key under kGtkRecordPrefixes and the record's prefix.
void removeRecordFromGtkSettings(GtkPrintSettings* settings);
