#include "platform/toolkit/NSButton.h"

void NSButton::setButtonType(NSButtonType type) noexcept {
    switch (type) {
    case NSPushOnPushOffButton:
    case NSToggleButton:
    case NSSwitchButton:
    case NSMomentaryPushInButton:
        type_ = type;
        break;
    }
}

NSImage* NSButton::displayedImage() const noexcept {
    if (state_ == NSOnState && alternateImage_) return alternateImage_.get();
    return image_.get();
}

void NSButton::performClick() {
    if (!isEnabled()) return;
    if (isTwoState()) state_ = state_ == NSOffState ? NSOnState : NSOffState;
    sendAction(action(), target());
}
