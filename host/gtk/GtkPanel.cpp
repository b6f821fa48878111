#include "host/gtk/GtkPanel.h"

#include <dlfcn.h>

#include <cstdlib>

#include <string_view>
#include <vector>

#include "printcheck/RecordKeys.h"

std::filesystem::path installedBundle() {
    if (const char* chosen = std::getenv("BILLINGCODE_BUNDLE"); chosen && *chosen) return chosen;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&installedBundle), &self) && self.dli_fname) {
        std::error_code error;
        const std::filesystem::path library = std::filesystem::canonical(self.dli_fname, error);
        if (!error) {
            // BC_LIBRARY_TO_BUNDLE: the installed bundle's folder relative to the library's.
            std::filesystem::path beside =
                (library.parent_path() / BC_LIBRARY_TO_BUNDLE).lexically_normal();
            if (std::filesystem::is_directory(beside, error)) return beside;
        }
    }
    return BC_DEFAULT_BUNDLE_DIR;
}

Result<std::unique_ptr<GtkPanel>> GtkPanel::open(const DialogOptions& options) {
    Result<std::unique_ptr<PrintDialog>> dialog = PrintDialog::open(options);
    if (!dialog) return dialog.failure();
    auto panel = std::make_unique<GtkPanel>();
    panel->dialog_ = std::move(*dialog);
    return panel;
}

GtkWidget* GtkPanel::openAsDialogDoes() {
    if (!renderer_) {
        dialog_->openAsDialogDoes();
        renderer_ = std::make_unique<GtkViewRenderer>(dialog_->view());
    }
    return renderer_->widget();
}

Status GtkPanel::print(GtkPrintSettings* settings) {
    if (Status printing = dialog_->print(); !printing) {
        // A job that GTK prints anyway goes without a record rather than with an earlier one
        // that these settings still hold: the panel shows other values.
        removeRecordFromGtkSettings(settings);
        return printing;
    }
    copyRecordToGtkSettings(*dialog_, settings);
    return dialog_->saveSettings();
}

void removeRecordFromGtkSettings(GtkPrintSettings* settings) {
    std::vector<std::string> earlier;
    gtk_print_settings_foreach(
        settings,
        [](const gchar* key, const gchar*, gpointer data) {
            for (const char* prefix : kGtkRecordPrefixes)
                if (std::string_view(key).starts_with(prefix + std::string(printcheck::kKeyPrefix)))
                    static_cast<std::vector<std::string>*>(data)->emplace_back(key);
        },
        &earlier);
    for (const std::string& key : earlier) gtk_print_settings_unset(settings, key.c_str());
}

void copyRecordToGtkSettings(const PrintDialog& dialog, GtkPrintSettings* settings) {
    // The keys of an earlier record go first, known to the check or not, so that what is left
    // under the prefixes is this record alone.
    removeRecordFromGtkSettings(settings);
    for (const RecordEntry& entry : dialog.record()) {
        if (!entry.value || !entry.text) continue;
        for (const char* prefix : kGtkRecordPrefixes)
            gtk_print_settings_set(settings, (prefix + entry.key).c_str(), entry.value->c_str());
    }
}
