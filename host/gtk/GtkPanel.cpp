#include "host/gtk/GtkPanel.h"

#include <dlfcn.h>

#include <cstdlib>

#include <optional>
#include <string_view>
#include <vector>

#include "printcheck/RecordKeys.h"

std::filesystem::path installedBundle() {
    // A variable that is set but empty counts as not set.
    if (const char* chosen = std::getenv("BILLINGCODE_BUNDLE"); chosen && *chosen) return chosen;
    Dl_info self{};
    // The address of this very function leads to the file that holds it, whichever program loaded
    // it; canonical then resolves links, so the relative step starts from the real folder.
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

void GtkPanel::restoreFrom(GtkPrintSettings* settings) {
    copyRecordFromGtkSettings(settings, dialog_->job());
}

GtkWidget* GtkPanel::openAsDialogDoes() {
    // The renderer doubles as the mark that the panel was opened, so values are not restored a
    // second time over the user's changes.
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

namespace {

// The keys the panel's restore reads.
constexpr std::string_view kRestoredKeys[] = {printcheck::kMainSwitchKey, printcheck::kMainCodeKey,
                                              printcheck::kSubSwitchKey, printcheck::kSubCodeKey,
                                              printcheck::kHoldKey};

// The value of `key` in `settings`: under `key` itself, else under the first key that differs
// from it only in the case of ASCII letters.
std::optional<std::string> valueInAnyCase(GtkPrintSettings* settings, const std::string& key) {
    if (const gchar* value = gtk_print_settings_get(settings, key.c_str())) return value;
    struct Search {
        const std::string& key;
        std::optional<std::string> found;
    } search{key, std::nullopt};
    gtk_print_settings_foreach(
        settings,
        [](const gchar* name, const gchar* value, gpointer data) {
            auto* s = static_cast<Search*>(data);
            if (!s->found && value && std::string_view(name).size() == s->key.size() &&
                g_ascii_strncasecmp(name, s->key.c_str(), s->key.size()) == 0)
                s->found = value;
        },
        &search);
    return search.found;
}

}  // namespace

void copyRecordFromGtkSettings(GtkPrintSettings* settings, JobSettings& job) {
    if (!settings) return;
    for (const char* prefix : kGtkRecordPrefixes) {
        std::vector<std::optional<std::string>> values;
        bool any = false;
        for (std::string_view key : kRestoredKeys) {
            values.push_back(valueInAnyCase(settings, prefix + std::string(key)));
            any = any || values.back();
        }
        if (!any) continue;
        for (std::size_t i = 0; i < values.size(); ++i) {
            Ref<NSString> key = NSString::fromUTF8(kRestoredKeys[i]);
            Ref<NSString> value = values[i] ? NSString::fromUTF8(*values[i]) : Ref<NSString>();
            PMPrintSettingsSetValue(job.settings(), key.get(), value.get(), false);
        }
        return;
    }
}
