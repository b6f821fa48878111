// Controls: views a user acts on. A control can be disabled, carries a tag, owns a cell and sends
// an action to a target when the user acts.
#pragma once

#include "platform/toolkit/NSCell.h"
#include "platform/toolkit/NSView.h"

class NSControl : public NSView {
public:
    NSControl() { cell_->setControlView(this); }

    // A disabled control ignores the user: clicks and edits do nothing.
    [[nodiscard]] bool isEnabled() const noexcept { return enabled_; }
    void setEnabled(bool enabled) {
        if (enabled == enabled_) return;
        enabled_ = enabled;
        viewDidChange();
    }

    // A number the program gives the control to tell it apart; 0 at first.
    [[nodiscard]] long tag() const noexcept { return tag_; }
    void setTag(long tag) noexcept { tag_ = tag; }

    // The object the action goes to (not owned: it must outlive the control or be reset).
    [[nodiscard]] Object* target() const noexcept { return target_; }
    void setTarget(Object* target) noexcept { target_ = target; }
    // The operation sent to the target, none at first.
    [[nodiscard]] SEL action() const noexcept { return action_; }
    void setAction(SEL action) noexcept { action_ = action; }

    // The control's cell (owned by the control, never none). Its changes are told as the
    // control's.
    [[nodiscard]] NSCell* cell() const noexcept { return cell_.get(); }

    // Calls `action` on `target` with this control as the sender. False, calling nothing, when
    // either is none: there is no responder chain to look further.
    bool sendAction(SEL action, Object* target);

private:
    bool enabled_ = true;
    long tag_ = 0;
    Object* target_ = nullptr;  // not owned
    SEL action_ = nullptr;
    Ref<NSCell> cell_ = makeRef<NSCell>();
};
