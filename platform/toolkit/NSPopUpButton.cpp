#include "platform/toolkit/NSPopUpButton.h"

void NSPopUpButton::addItemWithTitle(const NSString* title) {
    if (!title) return;
    menu_->removeItemAtIndex(menu_->indexOfItemWithTitle(title));
    Ref<NSMenuItem> item = NSMenuItem::initWithTitle(title, nullptr, nullptr);
    menu_->addItem(item.get());
    if (indexOfSelectedItem() < 0) selected_ = item;
}

void NSPopUpButton::removeAllItems() {
    menu_->removeAllItems();
    selected_ = nullptr;
}

long NSPopUpButton::indexOfSelectedItem() const noexcept {
    return menu_->indexOfItem(selected_.get());
}

NSMenuItem* NSPopUpButton::selectedItem() const noexcept {
    return indexOfSelectedItem() < 0 ? nullptr : selected_.get();
}

void NSPopUpButton::selectItemAtIndex(long index) {
    if (index == -1) {
        selected_ = nullptr;
    } else if (NSMenuItem* item = menu_->itemAtIndex(index)) {
        selected_ = Ref<NSMenuItem>(item);
    }
}

void NSPopUpButton::performSelectItemAtIndex(long index) {
    if (!isEnabled() || !menu_->itemAtIndex(index)) return;
    selectItemAtIndex(index);
    sendAction(action(), target());
}
