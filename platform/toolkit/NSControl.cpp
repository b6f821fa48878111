/*
 * Calls the action on the target with this control as its argument, or returns false when either
 * is missing.
 */
#include "platform/toolkit/NSControl.h"

bool NSControl::sendAction(SEL action, Object* target) {
    if (!action || !target) return false;
    (target->*action)(this);
    return true;
}
