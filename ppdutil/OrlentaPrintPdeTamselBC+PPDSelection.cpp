// `Utilities`, the PPD part: the position of an option's current choice, and the choice wrapper
// that a pop-up or a two-state button selects, put to the host's constraint check when the host
// offers one.
//
// A selection that names no wrapper (a pop-up without a selected item, a button in a state other
// than 0 or 1, a list without a wrapper at that position) leaves the caller's place as it was and
// asks the host nothing.
#include <cups/ppd.h>

#include "billingcode/billingcode.h"
#include "platform/printing/PPDFile.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"

namespace {

// The position of `choice` among the choices of `option`; -1 when it is none of them.
std::int64_t positionIn(const ppd_option_t* option, const ppd_choice_t* choice) {
    if (choice)
        for (int index = 0; index < option->num_choices; ++index)
            if (&option->choices[index] == choice) return index;
    return -1;
}

// Stores `chosen` in `selection` unless there is none, or the host checks constraints and
// refuses it for the option `key`.
void acceptChoice(Ref<OrlentaPrintPdeTamselBCPDEChoice>& selection,
                  OrlentaPrintPdeTamselBCPDEChoice* chosen, const NSString* key,
                  bool useConstraintHandling, PDEPlugInCallbackProtocol* host) {
    if (!chosen) return;
    if (useConstraintHandling &&
        !send(host, &PDEPlugInCallbackProtocol::willChangePPDOptionKeyValue, key,
              chosen->ppdTitle()))
        return;
    selection = Ref<OrlentaPrintPdeTamselBCPDEChoice>(chosen);
}

}  // namespace

std::int64_t OrlentaPrintPdeTamselBC::indexOfMarkedOption(ppd_option_s* option,
                                                          const char* forKey) {
    std::int64_t position = -1;
    if (option) {
        // The marked choice is found by keyword in the whole record; it counts only when it is
        // one of this option's own choices, else the option's default stands.
        position = positionIn(option, findMarkedChoice(ppd, forKey));
        if (position < 0) position = positionIn(option, findChoice(option, option->defchoice));
    }
    if (position < 0) PDELog(this, "returning a -1 index means there was no default choice");
    return position;
}

void OrlentaPrintPdeTamselBC::getSelection(Ref<OrlentaPrintPdeTamselBCPDEChoice>& selection,
                                           NSPopUpButton* fromPopUp, const NSString* forKey) {
    PDEProlog(this, "getSelection:(%@) fromPopUp:(%@) forKey:(%@)", selection.get(), fromPopUp,
              forKey);
    const long index = send(fromPopUp, &NSPopUpButton::indexOfSelectedItem);
    PDELog(this, "selected index: %i", static_cast<int>(index));
    // No selected item (-1) names no item of the menu; an absent pop-up reads as 0 but has no
    // menu, so it selects nothing either.
    NSMenuItem* item = send(send(fromPopUp, &NSPopUpButton::menu), &NSMenu::itemAtIndex, index);
    auto* chosen =
        kindCast<OrlentaPrintPdeTamselBCPDEChoice>(send(item, &NSMenuItem::representedObject));
    PDELog(this, "selected request: %@", chosen);
    acceptChoice(selection, chosen, forKey, useConstraintHandling, pdePluginCallbackObject.get());
    PDEEpilog(this, "getSelection:fromPopUp:forKey:=PDEChoice(%@)", selection.get());
}

void OrlentaPrintPdeTamselBC::getSelection(Ref<OrlentaPrintPdeTamselBCPDEChoice>& selection,
                                           const NSArray* fromChoices, NSButton* fromButton,
                                           const NSString* forKey) {
    PDEProlog(this, "getSelection:(%@) fromButton:(%@) forKey:(%@)", selection.get(), fromButton,
              forKey);
    const long state = send(fromButton, &NSButton::state);
    PDELog(this, "selected index: %i", static_cast<int>(state));
    const bool twoState = state == NSOffState || state == NSOnState;
    auto* chosen = twoState
                       ? kindCast<OrlentaPrintPdeTamselBCPDEChoice>(send(
                             fromChoices, &NSArray::objectAtIndex, static_cast<std::size_t>(state)))
                       : nullptr;
    PDELog(this, "selected request: %@", chosen);
    acceptChoice(selection, chosen, forKey, useConstraintHandling, pdePluginCallbackObject.get());
    PDEEpilog(this, "getSelection:fromChoices:fromButton:forKey:=PDEChoice(%@)", selection.get());
}
