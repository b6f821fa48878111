// The protocols between the print dialog host and a plug-in.
//
// The host creates the plug-in's principal class (a `PDEPlugIn`), asks it for panels, and drives
// each `PDEPanel`. The panel calls back through the host's `PDEPlugInCallbackProtocol` object.
// Optional operations of a protocol are announced by a capability query, never found by a cast.
#pragma once

#include <string>

#include "platform/foundation/Collections.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/printing/PrintSettings.h"

struct ppd_file_s;  // CUPS's PPD record; the host owns it.
class NSBundle;
class NSView;

// The host's side, handed to the plug-in's factory.
class PDEPlugInCallbackProtocol : public Object {
public:
    // The job's print session (not owned by the caller), none when there is none.
    [[nodiscard]] virtual PMPrintSession* printSession() = 0;
    // The job's print settings (not owned by the caller), none when there are none.
    [[nodiscard]] virtual PMPrintSettings* printSettings() = 0;
    // The job's PPD record, valid while the panel lives; none when the host has none.
    [[nodiscard]] virtual ppd_file_s* ppdFile() = 0;

    // The panel could not write its values into the job's print settings, which it left as they
    // were; `reason` says why. The host shows it, and does not print the job on settings that do
    // not hold what the panel shows until a later write succeeds. By default the reason goes to
    // the platform's reason channel, so that a host without handling of its own still shows it.
    virtual void settingsNotWritten(const NSString* reason) {
        reportDiagnostic(reason ? reason->utf8()
                                : std::string("the panel's values were not written"));
    }

    // Whether this host checks PPD constraints, that is answers `willChangePPDOptionKeyValue`
    // (`respondsToSelector:` of `willChangePPDOptionKeyValue:ppdChoice:`).
    [[nodiscard]] virtual bool respondsToWillChangePPDOptionKeyValue() const { return false; }
    // True when the host accepts `choice` for `option`. Called only on hosts that answer it.
    [[nodiscard]] virtual bool willChangePPDOptionKeyValue(const NSString* option,
                                                           const NSString* choice) {
        (void)option;
        (void)choice;
        return true;
    }
};

// A panel of the print dialog. The host calls its operations in an order of its own, one at a
// time, on its user-interface thread.
class PDEPanel : public Object {
public:
    // The panel's localized name (not owned by the caller).
    [[nodiscard]] virtual NSString* panelName() = 0;
    // The panel's kind, a constant string (not owned by the caller).
    [[nodiscard]] virtual NSString* panelKind() = 0;
    // A new array of the PPD option keys that the panel deals with.
    [[nodiscard]] virtual Ref<NSArray> supportedPPDOptionKeys() = 0;

    // The panel's view (not owned by the caller: a host that shows it keeps a reference of its
    // own), none when it cannot be loaded.
    [[nodiscard]] virtual NSView* panelView() = 0;
    // The panel is about to be shown.
    virtual void willShow() = 0;
    // Whether the panel may be hidden now.
    [[nodiscard]] virtual bool shouldHide() = 0;
    // Whether the job may be printed now; the panel's last chance to write its settings.
    [[nodiscard]] virtual bool shouldPrint() = 0;
    // Whether the host may show the panel's help.
    [[nodiscard]] virtual bool shouldShowHelp() = 0;
    // The host changed the PPD option `option` to `choice`.
    virtual void PPDOptionKeyValueDidChange(const NSString* option, const NSString* choice) = 0;
    // Sets the panel's controls from the job's print settings. On failure, `*error` (when given)
    // receives an error object the caller does not own.
    [[nodiscard]] virtual bool restoreValuesAndReturnError(Object** error) = 0;
    // Writes the panel's controls into the job's print settings; `error` as for the restore.
    [[nodiscard]] virtual bool saveValuesAndReturnError(Object** error) = 0;
    // A new dictionary that sums up the panel's choices for the dialog's summary: titles mapped to
    // texts, with the titles' order, an array, under kPDESummaryDisplayOrderKey.
    [[nodiscard]] virtual Ref<NSDictionary> summaryInfo() = 0;
};

// The key of a summary's order of titles.
inline constexpr char16_t kPDESummaryDisplayOrderKey[] = u"Summary Display Order";

// The principal class of a plug-in, created by the host when it loads the plug-in's module.
class PDEPlugIn : public Object {
public:
    [[nodiscard]] virtual bool initWithBundle(NSBundle* bundle) = 0;
    // A new array of the panels for the dialog `type`, or none when a panel cannot be made.
    [[nodiscard]] virtual Ref<NSArray> PDEPanelsForType(const NSString* type,
                                                        PDEPlugInCallbackProtocol* hostInfo) = 0;
};

// The print dialog's type: panels exist only for it.
inline constexpr char16_t kPDEPrintDialogType[] = u"BDB091F4-E57F-11D3-B5CC-0050E4603277";

// The module's entry symbol: a C function that gives a new principal-class object, whose first
// reference passes to the caller.
extern "C" typedef PDEPlugIn* (*PDEPlugInFactoryFunction)();
inline constexpr char kPDEPlugInFactorySymbol[] = "PDEPlugInCreatePrincipalClass";
