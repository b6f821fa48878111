#include "platform/toolkit/NSWindow.h"

#include <utility>

NSWindow::NSWindow() : contentView_(makeRef<NSView>()) { contentView_->window_ = this; }

NSWindow::~NSWindow() {
    // The content view may outlive the window when someone else holds it.
    contentView_->window_ = nullptr;
}

namespace {
void tellFocusMoved(NSResponder* from, NSResponder* to) {
    if (from == to) return;
    Ref<NSResponder> keep(to);  // whoever observes the old view may move the focus again
    if (auto* view = kindCast<NSView>(from)) view->viewDidChange();
    if (auto* view = kindCast<NSView>(to)) view->viewDidChange();
}
}  // namespace

bool NSWindow::makeFirstResponder(NSResponder* responder) {
    if (!responder) {
        tellFocusMoved(std::exchange(firstResponder_, this), this);
        return true;
    }
    if (responder != this) {
        const NSView* view = kindCast<NSView>(responder);
        if (!view || view->window() != this) return false;
    }
    if (!responder->acceptsFirstResponder()) return false;
    tellFocusMoved(std::exchange(firstResponder_, responder), responder);
    return true;
}

void NSWindow::viewWillLeave(const NSView* view) noexcept {
    const NSView* focused = kindCast<NSView>(firstResponder_);
    // The leaving view is told nothing: its tree is about to change under it.
    if (focused && focused->isDescendantOf(view)) firstResponder_ = this;
}
