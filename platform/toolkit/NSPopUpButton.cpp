/*
 * Runs a pop-up's selection on top of its menu. The selection is a reference to the item itself,
 * and selectedSeenAt_ is only a hint that spares a search, so the selection follows its item when
 * removals shift positions.
 */
#include "platform/toolkit/NSPopUpButton.h"

void NSPopUpButton::addItemWithTitle(const NSString* title) {
    if (!title) return;
    Ref<NSMenuItem> item = NSMenuItem::initWithTitle(title, nullptr, nullptr);
    const Ref<NSMenuItem> removed = menu_->addItemReplacingTitle(item.get());
    // The selection stays while its item is in the menu: most often still where it was seen last.
    const bool kept =
        selected_ && selected_ != removed &&
        (menu_->itemAtIndex(selectedSeenAt_) == selected_.get() || indexOfSelectedItem() >= 0);
    // With no selection to keep, the new item takes over: this happens for a first item, and when
    // the new item replaced the selected one.
    if (!kept) {
        selected_ = item;
        // The new item was added at the end, so it is last even when an earlier item was removed.
        selectedSeenAt_ = menu_->numberOfItems() - 1;
    }
}

void NSPopUpButton::removeAllItems() {
    menu_->removeAllItems();
    selected_ = nullptr;
}

long NSPopUpButton::indexOfSelectedItem() const noexcept {
    return menu_->indexOfItem(selected_.get());
}

NSMenuItem* NSPopUpButton::selectedItem() const noexcept {
    // The reference can outlast the item's place in the menu, so the menu is asked before the item
    // is given out.
    return indexOfSelectedItem() < 0 ? nullptr : selected_.get();
}

void NSPopUpButton::selectItemAtIndex(long index) {
    // Only -1 clears the selection; another index outside the menu leaves it as it was.
    if (index == -1) {
        selected_ = nullptr;
    } else if (NSMenuItem* item = menu_->itemAtIndex(index)) {
        selected_ = Ref<NSMenuItem>(item);
        selectedSeenAt_ = index;
    }
}

void NSPopUpButton::performSelectItemAtIndex(long index) {
    if (!isEnabled() || !menu_->itemAtIndex(index)) return;
    selectItemAtIndex(index);
    sendAction(action(), target());
}
