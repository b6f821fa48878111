// The panel's life under the host's calls: its view, showing and hiding, the restore and the save,
// printing, and the summary. The host calls these in an order of its own; the panel relies on
// none: a restore before the view was asked for loads the view itself, a show before any restore
// sets the controls up, and a print request without a restore or a save runs both.
#include "billingcode/billingcode.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSView.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"

namespace {

// The interface file of the panel's view.
constexpr char16_t kInterfaceFileName[] = u"BillingCodeDL";

}  // namespace

NSView* OrlentaPrintPdeTamselBC::panelView() {
    PDEProlog(this, "panelView:");
    // Once loaded, the view stays; while loading fails, each call tries again.
    if (!panelView_ && send(pdeBundle, &NSBundle::respondsToLoadNibNamed)) {
        auto name = NSString::fromUnits(kInterfaceFileName);
        (void)pdeBundle->loadNibNamed(name.get(), this, nullptr);
    }
    initializeUI();
    PDEEpilog(this, "panelView:=NSView(%@, %p)", panelView_, panelView_);
    return panelView_;
}

void OrlentaPrintPdeTamselBC::willShow() {
    PDEProlog(this, "willShow:");
    if (!hasInited) initializeUI();
    updateUI();
    PDEEpilog(this, "willShow:=void");
}

bool OrlentaPrintPdeTamselBC::shouldHide() {
    PDEProlog(this, "shouldHide:");
    PDEEpilog(this, "shouldHide:=BOOL(YES)");
    return true;
}

bool OrlentaPrintPdeTamselBC::shouldPrint() {
    PDEProlog(this, "shouldPrint:");
    const bool hasPrintSettings =
        send(pdePluginCallbackObject, &PDEPlugInCallbackProtocol::printSettings) != nullptr;
    if (!callRestoreValuesFunction) (void)restoreValuesAndReturnError(nullptr);
    if (!callSaveValuesFunction) (void)saveValuesAndReturnError(nullptr);
    if (hasPrintSettings && hasInited) {
        (void)SaveUserPreference();
        GetUserPreference();
    }
    PDEEpilog(this, "shouldPrint:=BOOL(YES)");
    return true;
}

bool OrlentaPrintPdeTamselBC::shouldShowHelp() {
    PDEProlog(this, "shouldShowHelp:");
    PDEEpilog(this, "shouldShowHelp:=BOOL(YES)");
    return true;
}

void OrlentaPrintPdeTamselBC::PPDOptionKeyValueDidChange(const NSString* option,
                                                         const NSString* choice) {
    PDEProlog(this, "PPDOptionKeyValueDidChange:(%@) ppdChoice:(%@)", option, choice);
    PDEEpilog(this, "PPDOptionKeyValueDidChange:ppdChoice:=void");
}

bool OrlentaPrintPdeTamselBC::restoreValuesAndReturnError(Object** error) {
    PDEProlog(this, "restoreValuesAndReturnError:(%p)", static_cast<void*>(error));
    if (!panelView_) {
        // The host has not asked for the view: load it, and keep it while the panel lives, since
        // nobody else holds it. Recorded even when no view could be loaded.
        restoreHeldView_ = Ref<NSView>(panelView());
        isPanelViewRetain = true;
    }
    if (!hasInited) initializeUI();
    if (!useConstraintHandling) getPPDSettingsFromPrintSettingsOnTiger();
    getNonPPDSettingsFromPrintSettings();
    updateUI();
    callRestoreValuesFunction = true;
    PDEEpilog(this, "restoreValuesAndReturnError:=BOOL(YES)");
    return true;
}

bool OrlentaPrintPdeTamselBC::saveValuesAndReturnError(Object** error) {
    PDEProlog(this, "saveValuesAndReturnError:(%p)", static_cast<void*>(error));
    if (!useConstraintHandling) writePPDSettingsToPrintSettingsOnTiger();
    writeNonPPDSettingsToPrintSettings();
    callSaveValuesFunction = true;
    PDEEpilog(this, "saveValuesAndReturnError:=BOOL(YES)");
    return true;
}

Ref<NSDictionary> OrlentaPrintPdeTamselBC::summaryInfo() {
    PDEProlog(this, "summaryInfo:");
    Ref<NSDictionary> summary = NSDictionary::dictionary();
    if (hasInited) {
        Ref<NSArray> order = NSArray::array();
        // Each code under its check box's title, the empty text for an empty code. An absent
        // check box (or one without a title) gives neither an entry nor a place in the order.
        auto add = [&](NSButton* checkBox, NSTextField* field) {
            NSString* title = send(checkBox, &NSButton::title);
            if (!title) return;
            NSString* code = send(field, &NSTextField::stringValue);
            if (code && code->length() > 0)
                summary->setObject(code, title);
            else
                summary->setObject(NSString::fromUnits(u"").get(), title);
            order->addObject(title);
        };
        add(mainCodeCB, mainCodeText);
        add(subCodeCB, subCodeText);
        if (order->count() > 0) {
            auto orderKey = NSString::fromUnits(kPDESummaryDisplayOrderKey);
            summary->setObject(order.get(), orderKey.get());
        }
    }
    PDEEpilog(this, "summaryInfo:");
    return summary;
}

void OrlentaPrintPdeTamselBC::updateUI() {
    PDEProlog(this, "--updateUI:");
    PDEEpilog(this, "--updateUI:");
}

void OrlentaPrintPdeTamselBC::getPPDSettingsFromPrintSettingsOnTiger() {}

void OrlentaPrintPdeTamselBC::writePPDSettingsToPrintSettingsOnTiger() {}
