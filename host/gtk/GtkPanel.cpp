#include "host/gtk/GtkPanel.h"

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
    if (Status printing = dialog_->print(); !printing) return printing;
    copyRecordToGtkSettings(*dialog_, settings);
    return dialog_->saveSettings();
}

void copyRecordToGtkSettings(const PrintDialog& dialog, GtkPrintSettings* settings) {
    for (const RecordEntry& entry : dialog.record()) {
        for (const char* prefix : kGtkRecordPrefixes) {
            const std::string key = prefix + entry.key;
            if (entry.value && entry.text)
                gtk_print_settings_set(settings, key.c_str(), entry.value->c_str());
            else
                gtk_print_settings_unset(settings, key.c_str());
        }
    }
}
