// Windows: the holder of a view tree and of the keyboard focus (the first responder).
#pragma once

#include "platform/toolkit/NSView.h"

class NSWindow : public NSResponder {
public:
    NSWindow();

    // The view that fills the window (owned by the window, made with it).
    [[nodiscard]] NSView* contentView() const noexcept { return contentView_.get(); }

    // The object that has the keyboard focus (not owned): a view of this window, or the window
    // itself when no view has it.
    [[nodiscard]] NSResponder* firstResponder() const noexcept { return firstResponder_; }
    // Gives the keyboard focus to `responder`, or to the window itself when `responder` is none.
    // Fails (false), leaving the focus where it was, when `responder` is neither this window nor
    // a view in it, or when it does not accept the focus.
    bool makeFirstResponder(NSResponder* responder);

    [[nodiscard]] bool acceptsFirstResponder() const override { return true; }

protected:
    ~NSWindow() override;

private:
    friend class NSView;
    // Called by a view that is leaving this window's tree.
    void viewWillLeave(const NSView* view) noexcept;

    Ref<NSView> contentView_;
    // Not owned: this window or a view of its tree, which the tree keeps alive; a view that
    // leaves the tree gives the focus back to the window first.
    NSResponder* firstResponder_ = this;
};
