#include "platform/toolkit/NSMenu.h"

Ref<NSMenuItem> NSMenuItem::initWithTitle(const NSString* title, SEL action,
                                          const NSString* keyEquivalent) {
    Ref<NSMenuItem> item = makeRef<NSMenuItem>();
    item->setTitle(title);
    item->action_ = action;
    if (keyEquivalent) item->keyEquivalent_ = keptText(keyEquivalent);
    return item;
}

NSMenuItem* NSMenu::itemAtIndex(long index) const noexcept {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

long NSMenu::indexOfItem(const NSMenuItem* item) const noexcept {
    for (std::size_t i = 0; item && i < items_.size(); ++i) {
        if (items_[i].get() == item) return static_cast<long>(i);
    }
    return -1;
}

long NSMenu::indexOfItemWithTitle(const NSString* title) const noexcept {
    for (std::size_t i = 0; title && i < items_.size(); ++i) {
        if (items_[i]->title()->isEqualToString(title)) return static_cast<long>(i);
    }
    return -1;
}

void NSMenu::removeItemAtIndex(long index) {
    if (index < 0 || index >= numberOfItems()) return;
    items_.erase(items_.begin() + index);
}
