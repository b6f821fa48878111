// The host side of the print dialog: loading a plug-in bundle's module and the callback object
// that a dialog hands to the plug-in's factory.
//
// The host reaches the plug-in only through the protocols of platform/printing and the module's
// entry symbol; it never links the plug-in's classes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/Result.h"
#include "platform/bundle/NSBundle.h"
#include "platform/printing/PDEProtocols.h"

// A loaded plug-in: the bundle, the module handle and the principal-class object. The module
// stays loaded for the life of the process, as a dialog keeps its plug-ins.
struct LoadedPlugIn {
    NSBundle* bundle = nullptr;  // cached by the platform; not owned
    void* module = nullptr;      // dlopen handle
    Ref<PDEPlugIn> principal;    // initialized with the bundle
};

// Loads the bundle at `path`: reads its manifest, opens its module with dlopen, calls the entry
// symbol and `initWithBundle`. The reason, naming the bundle or its module, when any step fails.
[[nodiscard]] Result<LoadedPlugIn> loadPlugIn(const std::filesystem::path& path);

// The dialog's callback object: the job's session, print settings and PPD record, and whether the
// dialog checks PPD constraints (then every change is accepted unless `refuseChanges` is set).
class HostCallback final : public PDEPlugInCallbackProtocol {
public:
    HostCallback(Ref<PMPrintSession> session, Ref<PMPrintSettings> settings, ppd_file_s* ppd,
                 bool checksConstraints)
        : session_(std::move(session)),
          settings_(std::move(settings)),
          ppd_(ppd),
          checksConstraints_(checksConstraints) {}

    PMPrintSession* printSession() override { return session_.get(); }
    PMPrintSettings* printSettings() override { return settings_.get(); }
    ppd_file_s* ppdFile() override { return ppd_; }
    bool respondsToWillChangePPDOptionKeyValue() const override { return checksConstraints_; }
    bool willChangePPDOptionKeyValue(const NSString* option, const NSString* choice) override;

    // Kept for the dialog to read: see writeFailure.
    void settingsNotWritten(const NSString* reason) override;

    void setRefuseChanges(bool refuse) { refuseChanges_ = refuse; }
    // How many constraint checks the plug-in asked for.
    [[nodiscard]] int constraintChecks() const noexcept { return constraintChecks_; }
    // Why the panel last could not write its values into the print settings since the dialog
    // last cleared it, as the panel said; none while it has not failed.
    [[nodiscard]] const std::optional<std::string>& writeFailure() const noexcept {
        return writeFailure_;
    }
    void clearWriteFailure() noexcept { writeFailure_.reset(); }

private:
    Ref<PMPrintSession> session_;
    Ref<PMPrintSettings> settings_;
    ppd_file_s* ppd_;  // the dialog's; not owned
    bool checksConstraints_;
    bool refuseChanges_ = false;
    int constraintChecks_ = 0;
    std::optional<std::string> writeFailure_;
};
