// `myTamselBCHilite:`: dims or activates one control. The system adds it to the toolkit's button
// (group MySetState) and text field (group MySetEnabled); here it is a free function overloaded
// on the control type. An absent control is left alone.
#pragma once

class NSButton;
class NSTextField;

// The dim flag is one byte read as a truth value: 0 activates, any other value dims. The
// enabling operations pass kDimmed (all bits set) and kActive.
using HiliteFlag = signed char;
inline constexpr HiliteFlag kDimmed = -1;
inline constexpr HiliteFlag kActive = 0;

// A button is enabled when active and disabled when dimmed; its state, title and images stay.
void myTamselBCHilite(NSButton* button, HiliteFlag dim);
// A text field with a non-zero tag becomes editable, selectable, black and takes the keyboard
// focus when active, and the opposite (the focus leaving every control) when dimmed. A field
// whose tag is 0 only changes colour. Its text is never touched and it is never disabled.
void myTamselBCHilite(NSTextField* field, HiliteFlag dim);
