/*
 * Turns one dim flag into the toolkit calls that activate or dim a button or a text field, with
 * the field's tag choosing between the full treatment and a change of colour alone.
 */
#include "controls/MyTamselBCHilite.h"

#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSColor.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"

void myTamselBCHilite(NSButton* button, HiliteFlag dim) {
    send(button, &NSButton::setEnabled, dim == 0);
}

void myTamselBCHilite(NSTextField* field, HiliteFlag dim) {
    const bool active = dim == 0;
    // An absent field reads as tag 0, so it falls to the colour-only branch, where the send does
    // nothing.
    if (send(field, &NSTextField::tag) != 0) {
        send(field, &NSTextField::setEditable, active);
        send(field, &NSTextField::setSelectable, active);
        send(field, &NSTextField::setTextColor,
             active ? NSColor::blackColor() : NSColor::grayColor());
        // A field in no window skips the focus step.
        (void)send(send(field, &NSView::window), &NSWindow::makeFirstResponder,
                   active ? static_cast<NSResponder*>(field) : nullptr);
    } else {
        send(field, &NSTextField::setTextColor,
             active ? NSColor::blackColor() : NSColor::grayColor());
    }
}
