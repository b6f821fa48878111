#include "platform/toolkit/NSWindow.h"

NSWindow::NSWindow() : contentView_(makeRef<NSView>()) { contentView_->window_ = this; }

NSWindow::~NSWindow() {
    // The content view may outlive the window when someone else holds it.
    contentView_->window_ = nullptr;
}

bool NSWindow::makeFirstResponder(NSResponder* responder) {
    if (!responder) {
        firstResponder_ = this;
        return true;
    }
    if (responder != this) {
        const NSView* view = kindCast<NSView>(responder);
        if (!view || view->window() != this) return false;
    }
    if (!responder->acceptsFirstResponder()) return false;
    firstResponder_ = responder;
    return true;
}

void NSWindow::viewWillLeave(const NSView* view) noexcept {
    const NSView* focused = kindCast<NSView>(firstResponder_);
    if (focused && focused->isDescendantOf(view)) firstResponder_ = this;
}
