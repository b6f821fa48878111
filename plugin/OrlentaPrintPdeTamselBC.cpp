/*
 * Builds billing-code panels for the host's print dialog and gives them their identity. The
 * plug-in object answers a request for the print dialog type by allocating a panel, running
 * initWithCallback on it and returning it in an array. That call must come before the panel is
 * used, since it stores the callback and bundle on which the later operations depend. The panel
 * name is then looked up in that bundle on first request, and the destructor gives the references
 * back in a fixed order.
 */
#include "plugin/OrlentaPrintPdeTamselBC.h"

#include <cups/ppd.h>

#include "billingcode/billingcode.h"
#include "platform/toolkit/NSView.h"

namespace {

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

constexpr char16_t kPanelNameKey[] = u"Billing Code";
constexpr char16_t kPanelKind[] = u"orlenta.print.pde.tamsel.BillingCodeKind";
constexpr char16_t kPreferencePrefix[] = u"vellam.mfp.";

}  // namespace

OrlentaPrintPdeTamselBC* OrlentaPrintPdeTamselBC::initWithCallback(
    OrlentaPrintPdeTamselBCPDEPluginCallback* callback) {
    PDEProlog(this, "initWithCallback:(%@, %p)", callback, callback);

    thePDEName = nullptr;
    ppd = nullptr;
    hasInited = false;
    callSaveValuesFunction = false;
    callRestoreValuesFunction = false;
    prefMainCodeCBBooleanRef = nullptr;
    prefMainCodeStringRef = nullptr;
    prefSubCodeCBBooleanRef = nullptr;
    prefSubCodeStringRef = nullptr;
    prefHoldButtonFlag = 0;

    pdePluginCallbackObject = Ref<OrlentaPrintPdeTamselBCPDEPluginCallback>(callback);
    // Looking the bundle up by this class finds the one that contains the plug-in, not the host
    // application's, so panelName reads the plug-in's own translations.
    pdeBundle = Ref<NSBundle>(NSBundle::bundleForClass(typeid(OrlentaPrintPdeTamselBC)));

    // This answer decides where the PPD record comes from, and later whether getSelection asks the
    // host before it accepts a choice.
    useConstraintHandling =
        send(callback, &PDEPlugInCallbackProtocol::respondsToWillChangePPDOptionKeyValue);
    PDELog(this, "Constraint Handling Available: %s", yesNo(useConstraintHandling));
    canResizeView = runningOnLeopardOrLater();
    PDELog(this, "Can resize on the fly: %s", yesNo(canResizeView));

    // Without constraint handling the result is null, so the block below is skipped: ppdEncoding
    // stays 0 and preferenceName stays empty.
    ppd = useConstraintHandling ? send(callback, &PDEPlugInCallbackProtocol::ppdFile)
                                : getPPDOnTiger();
    if (ppd) {
        // The encoding has to be known first, because the model name on the next line is decoded
        // with it.
        ppdEncoding = getEncodingFromPPD(ppd);
        if (ppd->modelname) modelStringRef = stringWithCString(ppd->modelname, ppdEncoding);

        PMPrinter* printer = nullptr;
        (void)PMSessionGetCurrentPrinter(send(callback, &PDEPlugInCallbackProtocol::printSession),
                                         &printer);
        preferenceName = makeRef<NSMutableString>(kPreferencePrefix);
        preferenceName->appendString(PMPrinterGetID(printer));

        CheckPreference();
        GetUserPreference();
    }

    // Set outside the PPD block, so it is available to a panel without a PPD record too.
    systemEncoding = CFStringConvertEncodingToNSStringEncoding(CFStringGetSystemEncoding());

    PDEEpilog(this, "initWithCallback:=id(self)");
    return this;
}

OrlentaPrintPdeTamselBC::~OrlentaPrintPdeTamselBC() {
    // Clearing by hand fixes the order. Left to the language, the fields would go in reverse order
    // of declaration, with restoreHeldView_ first and the callback last.
    modelStringRef = nullptr;
    preferenceName = nullptr;
    prefMainCodeStringRef = nullptr;
    prefMainCodeCBBooleanRef = nullptr;
    prefSubCodeStringRef = nullptr;
    prefSubCodeCBBooleanRef = nullptr;
    if (isPanelViewRetain) restoreHeldView_ = nullptr;
    pdePluginCallbackObject = nullptr;
    pdeBundle = nullptr;
    thePDEName = nullptr;
}

NSString* OrlentaPrintPdeTamselBC::panelName() {
    PDEProlog(this, "panelName:");
    // A lookup that gives nothing is not remembered, so the next call tries again. The returned
    // pointer is the panel's own reference and the caller must not release it.
    if (!thePDEName) {
        auto key = NSString::fromUnits(kPanelNameKey);
        thePDEName = Ref<NSString>(
            send(pdeBundle, &NSBundle::localizedStringForKey, key.get(), nullptr, nullptr));
    }
    PDEEpilog(this, "panelName:=NSString(%@)", thePDEName.get());
    return thePDEName.get();
}

NSString* OrlentaPrintPdeTamselBC::panelKind() {
    PDEProlog(this, "panelKind:");
    // Made on the first call and shared by all panels. The reference is leaked on purpose, so the
    // pointer stays valid after any single panel is gone.
    static NSString* const kind = NSString::fromUnits(kPanelKind).leak();
    PDEEpilog(this, "panelKind:=NSString(%@)", kind);
    return kind;
}

Ref<NSArray> OrlentaPrintPdeTamselBC::supportedPPDOptionKeys() {
    PDEProlog(this, "supportedPPDOptionKeys:");
    auto keys = NSArray::array();
    keys->addObject(NSString::fromUnits(u"QZMainCode").get());
    keys->addObject(NSString::fromUnits(u"QZSubCode").get());
    PDEEpilog(this, "supportedPPDOptionKeys:=NSArray(%@)", keys.get());
    return keys;
}

ppd_file_s* OrlentaPrintPdeTamselBC::getPPDOnTiger() { return nullptr; }

bool OrlentaPrintPdeTamselBCPDEPlugIn::initWithBundle(NSBundle* bundle) {
    PDEProlog(this, "initWithBundle:");
    (void)bundle;
    PDEEpilog(this, "initWithBundle:=BOOL(YES)");
    return true;
}

Ref<NSArray> OrlentaPrintPdeTamselBCPDEPlugIn::PDEPanelsForType(
    const NSString* type, PDEPlugInCallbackProtocol* hostInfo) {
    PDEProlog(this, "PDEPanelsForType:");
    Ref<NSArray> panels = NSArray::array();
    // Another type, or none, gives an empty array, while a failed creation gives null; a caller
    // can tell the two apart.
    if (type && type->units() == kPDEPrintDialogType) {
        // The array holds the only lasting reference to the panel.
        Ref<OrlentaPrintPdeTamselBC> panel = OrlentaPrintPdeTamselBC::alloc();
        if (panel && panel->initWithCallback(hostInfo))
            panels->addObject(panel.get());
        else
            panels = nullptr;
    }
    PDEEpilog(this, "PDEPanelsForType:=NSArray(%@)", panels.get());
    return panels;
}
