/*
 * Changes a button's type, images and state, and picks the image to show. A setter given the value
 * already held returns early, so observers hear only of real changes.
 */
#include "platform/toolkit/NSButton.h"

void NSButton::setButtonType(NSButtonType type) {
    switch (type) {
    case NSPushOnPushOffButton:
    case NSToggleButton:
    case NSSwitchButton:
    case NSMomentaryPushInButton:
        if (type == type_) return;
        type_ = type;
        viewDidChange();
        break;
    }
}

void NSButton::setImageOf(Ref<NSImage>& slot, NSImage* image) {
    if (image == slot.get()) return;
    // The slot holds the new image before observers are told, so an observer that asks for the
    // image reads the new one.
    slot = Ref<NSImage>(image);
    viewDidChange();
}

NSImage* NSButton::displayedImage() const noexcept {
    if (state_ == NSOnState && alternateImage_) return alternateImage_.get();
    return image_.get();
}

void NSButton::performClick() {
    if (!isEnabled()) return;
    if (isTwoState()) setState(state_ == NSOffState ? NSOnState : NSOffState);
    sendAction(action(), target());
}
