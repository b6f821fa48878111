// Test helper: the one way tests reach the panel's fields. `fields(panel)` gives a view whose
// members are references to the panel's own fields, read and written in place:
//     fields(panel).mainCodeText->setStringValue(S("A1"));
//     fields(panel).prefHoldButtonFlag = 3;
#pragma once

#include "plugin/OrlentaPrintPdeTamselBC.h"

// Gives direct access to one panel's fields through an aggregate of references: the caller
// supplies the panel, and default initializers bind every other member to the field of the same
// name. Nothing is copied, so a view must not outlive its panel.
struct OrlentaPrintPdeTamselBCTestAccess {
// decltype keeps the field's declared type, so the reference binds to the field itself; assigning
// to pdeBundle, for instance, replaces what the panel holds.
#define BC_PANEL_FIELD(name) decltype(OrlentaPrintPdeTamselBC::name)& name = panel.name;
    struct Fields {
        // Must stay first: members are initialized in declaration order, and each one below reads
        // this reference.
        OrlentaPrintPdeTamselBC& panel;
        BC_PANEL_FIELD(pdePluginCallbackObject)
        BC_PANEL_FIELD(thePDEName)
        BC_PANEL_FIELD(useConstraintHandling)
        BC_PANEL_FIELD(canResizeView)
        BC_PANEL_FIELD(hasInited)
        BC_PANEL_FIELD(ppd)
        BC_PANEL_FIELD(ppdEncoding)
        BC_PANEL_FIELD(systemEncoding)
        BC_PANEL_FIELD(pdeBundle)
        BC_PANEL_FIELD(callSaveValuesFunction)
        BC_PANEL_FIELD(callRestoreValuesFunction)
        BC_PANEL_FIELD(panelView_)
        BC_PANEL_FIELD(holdButton)
        BC_PANEL_FIELD(billingCodeBox)
        BC_PANEL_FIELD(mainCodeCB)
        BC_PANEL_FIELD(mainCodeText)
        BC_PANEL_FIELD(subCodeCB)
        BC_PANEL_FIELD(subCodeText)
        BC_PANEL_FIELD(preferenceName)
        BC_PANEL_FIELD(modelStringRef)
        BC_PANEL_FIELD(mfpURL)
        BC_PANEL_FIELD(preferenceDict)
        BC_PANEL_FIELD(prefMainCodeCBBooleanRef)
        BC_PANEL_FIELD(prefMainCodeStringRef)
        BC_PANEL_FIELD(prefSubCodeCBBooleanRef)
        BC_PANEL_FIELD(prefSubCodeStringRef)
        BC_PANEL_FIELD(prefHoldButtonFlag)
        BC_PANEL_FIELD(presetHoldButtonFlag)
        BC_PANEL_FIELD(defaultIppPortNumber)
        BC_PANEL_FIELD(securePrintEnable)
        BC_PANEL_FIELD(urlStringRef)
        BC_PANEL_FIELD(isPanelViewRetain)
    };
#undef BC_PANEL_FIELD
};

using PanelFields = OrlentaPrintPdeTamselBCTestAccess::Fields;

[[nodiscard]] inline PanelFields fields(OrlentaPrintPdeTamselBC& panel) {
    // The single value fills `panel`; the rest fall back to their initializers, which works only
    // while Fields has no constructor of its own.
    return PanelFields{panel};
}
