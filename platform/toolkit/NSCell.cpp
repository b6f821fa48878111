/*
 * Replaces a cell's title and selection, fitting the selection to the text now held, and tells the
 * control's view when there is one.
 */
#include "platform/toolkit/NSCell.h"

#include "platform/toolkit/NSView.h"

void NSCell::setTitle(const NSString* title) {
    if (!title) return;
    title_ = keptText(title);
    selection_ = wholeCharacterRange(title_->units(), selection_);
    // NSTextField compares this count with the one it last used to see whether its value is stale,
    // so it must move before observers read the field.
    ++changes_;
    if (controlView_) controlView_->viewDidChange();
}

void NSCell::setTitle(const NSString* title, NSRange selection) {
    if (!title) return;
    title_ = keptText(title);
    selection_ = wholeCharacterRange(title_->units(), selection);
    ++changes_;
    if (controlView_) controlView_->viewDidChange();
}

void NSCell::setSelectedRange(NSRange range) {
    const NSRange clamped = wholeCharacterRange(title_->units(), range);
    if (clamped == selection_) return;
    selection_ = clamped;
    if (controlView_) controlView_->viewDidChange();
}
