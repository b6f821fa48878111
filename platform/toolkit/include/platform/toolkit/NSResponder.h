// Responders and actions: the base of everything that can hold keyboard focus, and the type of
// the operation a control sends to its target.
#pragma once

#include "platform/foundation/Object.h"

// An action: a member function of the target's class taking the control that sent it. A class
// derived from Object stores one of its own functions with a cast:
//     button->setAction(static_cast<SEL>(&Panel::holdButtonProc));
// The target is then called as `(target->*action)(sender)`, so it must be of that class.
using SEL = void (Object::*)(Object* sender);

// An object that can take the keyboard focus of a window.
class NSResponder : public Object {
public:
    // Whether a window may make this object its first responder. Nothing accepts by default.
    [[nodiscard]] virtual bool acceptsFirstResponder() const { return false; }
};
