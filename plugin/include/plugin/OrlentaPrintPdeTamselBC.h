// The billing-code panel: one object per print dialog that holds the host callback, the job's PPD
// record, the controls of its view, the preference cache and the flags of its lifecycle.
//
// The panel's operations are spread over one source file per method group, each named
// OrlentaPrintPdeTamselBC+<Group>.cpp and kept in the folder of the subsystem it belongs to:
// creation, destruction and identity in OrlentaPrintPdeTamselBC.cpp, the interface-file owner
// side in plugin/+Outlets.cpp, `Preference` in plugin/+Preference.cpp, `Actions`, the control
// set-up (+InitializeUI) and the title translation of `Utilities` in controls/, the PPD part of
// `Utilities` in ppdutil/+PPDSelection.cpp. The fields are the panel's own; tests reach them
// through OrlentaPrintPdeTamselBCTestAccess only.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bundle/NSBundle.h"
#include "platform/bundle/NibLoading.h"
#include "platform/foundation/Collections.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/printing/PDEProtocols.h"

struct ppd_file_s;
struct ppd_option_s;
class NSView;
class NSButton;
class NSPopUpButton;
class OrlentaPrintPdeTamselBCPDEChoice;
class NSBox;
class NSTextField;

// The type of the panel's reference to the host callback: the host's own object, of which the
// panel needs nothing beyond the callback protocol.
using OrlentaPrintPdeTamselBCPDEPluginCallback = PDEPlugInCallbackProtocol;

class OrlentaPrintPdeTamselBC final : public PDEPanel, public NibOwner {
public:
    // A new panel with every field at its empty value; `initWithCallback` finishes creation.
    [[nodiscard]] static Ref<OrlentaPrintPdeTamselBC> alloc() {
        return Ref<OrlentaPrintPdeTamselBC>::adopt(new OrlentaPrintPdeTamselBC());
    }
    // Creation: keeps the callback and the panel's bundle, takes the PPD record from a host that
    // checks constraints, probes the system and notes the encodings. Gives the panel itself.
    OrlentaPrintPdeTamselBC* initWithCallback(OrlentaPrintPdeTamselBCPDEPluginCallback* callback);

    // PDEPanel: identity (OrlentaPrintPdeTamselBC.cpp).
    [[nodiscard]] NSString* panelName() override;
    [[nodiscard]] NSString* panelKind() override;
    [[nodiscard]] Ref<NSArray> supportedPPDOptionKeys() override;
    // PDEPanel: the host's calls of the panel's life (+Lifecycle.cpp). Every one succeeds; the
    // error places are never written.
    [[nodiscard]] NSView* panelView() override;
    void willShow() override;
    [[nodiscard]] bool shouldHide() override;
    [[nodiscard]] bool shouldPrint() override;
    [[nodiscard]] bool shouldShowHelp() override;
    void PPDOptionKeyValueDidChange(const NSString* option, const NSString* choice) override;
    [[nodiscard]] bool restoreValuesAndReturnError(Object** error) override;
    [[nodiscard]] bool saveValuesAndReturnError(Object** error) override;
    [[nodiscard]] Ref<NSDictionary> summaryInfo() override;
    // After a show or a restore; there is nothing to refresh.
    void updateUI();
    // The PPD routines of a host without constraint handling: nothing to do.
    void getPPDSettingsFromPrintSettingsOnTiger();
    void writePPDSettingsToPrintSettingsOnTiger();

    // The billing-code record (settings/+PrintSettings.cpp): the controls into the job's print
    // settings, and back from them followed by the enabling rules.
    void writeNonPPDSettingsToPrintSettings();
    void getNonPPDSettingsFromPrintSettings();

    // Preference hooks (nothing is stored under the preference name).
    void CheckPreference();
    void GetUserPreference();
    [[nodiscard]] bool SaveUserPreference();
    // The PPD record of a host without constraint handling: none.
    [[nodiscard]] ppd_file_s* getPPDOnTiger();

    // Control set-up, once per panel (controls/+InitializeUI.cpp).
    void initializeUI();
    // `Utilities`: the translation of the title an object carries, up to its first colon; none
    // for an object of another kind (controls/+Utilities.cpp).
    [[nodiscard]] Ref<NSString> localizedStringValue(Object* object);

    // `Utilities`, the PPD part (ppdutil/+PPDSelection.cpp). None of these reports an error.
    // The position, from 0, of the current choice of `option` among its choices: the choice
    // marked in the job's PPD record under the option's own keyword `forKey` when it is one of
    // this option's, else the option's default choice; -1 when there is neither (or no option).
    [[nodiscard]] std::int64_t indexOfMarkedOption(ppd_option_s* option, const char* forKey);
    // The choice wrapper that the selected item of `fromPopUp` carries (as InitPopUpFromArray
    // leaves it), or the wrapper of `fromChoices` at the position of `fromButton`'s state (0 the
    // first, 1 the second), goes into `selection` once the host, when it checks constraints,
    // accepts its keyword for the option `forKey`. A refusal, or a selection that names no
    // wrapper (no selected item, a state other than 0 or 1, a list too short), leaves
    // `selection` as it was and asks the host nothing in the latter case.
    void getSelection(Ref<OrlentaPrintPdeTamselBCPDEChoice>& selection, NSPopUpButton* fromPopUp,
                      const NSString* forKey);
    void getSelection(Ref<OrlentaPrintPdeTamselBCPDEChoice>& selection, const NSArray* fromChoices,
                      NSButton* fromButton, const NSString* forKey);

    // `Actions`: the control actions (the sender is ignored) and the enabling operations
    // (controls/+Actions.cpp).
    void holdButtonProc(Object* sender);
    void mainCodeCBProc(Object* sender);
    void subCodeCBProc(Object* sender);
    void mainCodeCBEnabled();
    void mainCodeTextEnabled();
    void subCodeCBEnabled();
    void subCodeTextEnabled();

    // NibOwner: the outlets and actions that the interface file names (+Outlets.cpp).
    [[nodiscard]] bool canSetOutlet(std::string_view name, Object* object) const override;
    void setOutlet(std::string_view name, Object* object) override;
    [[nodiscard]] SEL actionNamed(std::string_view name) const override;
    [[nodiscard]] Object* actionTarget() override { return this; }

private:
    // The one door for tests (tests/support/PanelAccess.h).
    friend struct OrlentaPrintPdeTamselBCTestAccess;
    // The table of outlets an interface file may fill (+Outlets.cpp).
    struct Outlets;

    OrlentaPrintPdeTamselBC() = default;
    // Destruction gives up, in this order: the model name, the preference name, the preference
    // cache, the view when the panel holds it, the callback, the bundle and the name.
    ~OrlentaPrintPdeTamselBC() override;

    // The fields, in declaration order. Plain pointers do not own; `Ref` fields are owned.
    Ref<OrlentaPrintPdeTamselBCPDEPluginCallback> pdePluginCallbackObject;  // the host's callback
    Ref<NSString> thePDEName;                // the localized panel name, made once
    bool useConstraintHandling = false;      // the callback checks PPD constraints
    bool canResizeView = false;              // the system is later than 10.4; nothing reads it
    bool hasInited = false;                  // the controls have been set up
    ppd_file_s* ppd = nullptr;               // the job's PPD record; the host's, may be none
    NSStringEncoding ppdEncoding = 0;        // encoding of the PPD's texts; 0 without a PPD
    NSStringEncoding systemEncoding = 0;     // the user's default encoding for code bytes
    Ref<NSBundle> pdeBundle;                 // the plug-in's own bundle
    bool callSaveValuesFunction = false;     // the host's save has run
    bool callRestoreValuesFunction = false;  // the host's restore has run
    NSView* panelView_ = nullptr;            // outlet "panelView": the panel's view (the name
                                             // without "_" is the host's operation)
    NSButton* holdButton = nullptr;          // outlet: the hold (lock) toggle
    NSBox* billingCodeBox = nullptr;         // outlet: the titled box around the code controls
    NSButton* mainCodeCB = nullptr;          // outlet: check box, main code wanted
    NSTextField* mainCodeText = nullptr;     // outlet: the main code
    NSButton* subCodeCB = nullptr;           // outlet: check box, sub code wanted
    NSTextField* subCodeText = nullptr;      // outlet: the sub code
    Ref<NSMutableString> preferenceName;     // "vellam.mfp." + printer identifier; nothing reads it
    Ref<NSString> modelStringRef;            // the PPD's model name; nothing reads it
    NSString* mfpURL = nullptr;              // unused
    NSDictionary* preferenceDict = nullptr;  // unused
    Ref<NSNumber> prefMainCodeCBBooleanRef;  // preference cache, emptied only: main check box
    Ref<NSString> prefMainCodeStringRef;     // preference cache: main code
    Ref<NSNumber> prefSubCodeCBBooleanRef;   // preference cache: sub check box
    Ref<NSString> prefSubCodeStringRef;      // preference cache: sub code
    std::uint32_t prefHoldButtonFlag = 0;    // preference flags of the hold; always 0
    std::uint32_t presetHoldButtonFlag = 0;  // the hold value the last restore found
    std::int32_t defaultIppPortNumber = 0;   // unused
    std::uint8_t securePrintEnable = 0;      // unused
    const NSString* urlStringRef = nullptr;  // unused
    bool isPanelViewRetain = false;          // a restore took the panel's own reference to the view

    // The reference that the restore took, to the view it found then (none when no view could be
    // loaded). Destruction gives up exactly this reference, so a view that the host loaded later
    // is never released on the host's behalf.
    Ref<NSView> restoreHeldView_;
};

// The principal class: the factory of panels.
class OrlentaPrintPdeTamselBCPDEPlugIn final : public PDEPlugIn {
public:
    [[nodiscard]] bool initWithBundle(NSBundle* bundle) override;
    [[nodiscard]] Ref<NSArray> PDEPanelsForType(const NSString* type,
                                                PDEPlugInCallbackProtocol* hostInfo) override;
};
