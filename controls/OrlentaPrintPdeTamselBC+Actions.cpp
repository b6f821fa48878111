// The panel's `Actions` group: the three control actions and the four enabling operations. They
// keep no state: everything they read and write is the state of the panel's controls, which may
// be absent before the view is loaded (then nothing happens and states read as 0).
#include "controls/MyTamselBCHilite.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"

namespace {

// The hold is engaged only at exactly 1; a check box is clear only at exactly 0.
bool engaged(NSButton* hold) { return send(hold, &NSButton::state) == 1; }
bool clear(NSButton* checkBox) { return send(checkBox, &NSButton::state) == 0; }
HiliteFlag dimmedWhen(bool condition) { return condition ? kDimmed : kActive; }

void empty(NSTextField* field) {
    send(field, &NSTextField::setStringValue, NSString::fromUnits(u"").get());
}

}  // namespace

void OrlentaPrintPdeTamselBC::mainCodeCBEnabled() {
    myTamselBCHilite(mainCodeCB, dimmedWhen(engaged(holdButton)));
}

void OrlentaPrintPdeTamselBC::mainCodeTextEnabled() {
    myTamselBCHilite(mainCodeText, dimmedWhen(engaged(holdButton) || clear(mainCodeCB)));
}

void OrlentaPrintPdeTamselBC::subCodeCBEnabled() {
    // The sub-code check box follows the main-code check box.
    myTamselBCHilite(subCodeCB, dimmedWhen(engaged(holdButton) || clear(mainCodeCB)));
}

void OrlentaPrintPdeTamselBC::subCodeTextEnabled() {
    // The sub-code field follows its own check box only.
    myTamselBCHilite(subCodeText, dimmedWhen(engaged(holdButton) || clear(subCodeCB)));
}

void OrlentaPrintPdeTamselBC::holdButtonProc(Object* sender) {
    (void)sender;
    mainCodeCBEnabled();
    mainCodeTextEnabled();
    subCodeCBEnabled();
    subCodeTextEnabled();
}

void OrlentaPrintPdeTamselBC::mainCodeCBProc(Object* sender) {
    (void)sender;
    if (clear(mainCodeCB)) {
        empty(mainCodeText);
        send(subCodeCB, &NSButton::setState, 0L);
        empty(subCodeText);
    }
    // The order decides where the keyboard focus ends: the main field comes last.
    subCodeCBEnabled();
    subCodeTextEnabled();
    mainCodeTextEnabled();
}

void OrlentaPrintPdeTamselBC::subCodeCBProc(Object* sender) {
    (void)sender;
    if (clear(subCodeCB)) empty(subCodeText);
    subCodeTextEnabled();
}
