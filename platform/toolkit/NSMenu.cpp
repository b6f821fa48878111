/*
 * Keeps a menu's items in order and finds them by title or by identity. Once there are more than
 * kIndexedFrom items, a lookup builds an index from each title to its first position; smaller
 * menus are searched item by item. The index is a cache: adding an item extends it, while removing
 * one, or a change in the title count that the items share, drops it until a later lookup builds
 * it again.
 */
#include "platform/toolkit/NSMenu.h"

#include <new>

Ref<NSMenuItem> NSMenuItem::initWithTitle(const NSString* title, SEL action,
                                          const NSString* keyEquivalent) {
    Ref<NSMenuItem> item = makeRef<NSMenuItem>();
    // A new item is in no menu yet: no index needs to hear of its title.
    if (title) item->title_ = keptText(title);
    item->action_ = action;
    if (keyEquivalent) item->keyEquivalent_ = keptText(keyEquivalent);
    return item;
}

NSMenuItem* NSMenu::itemAtIndex(long index) const noexcept {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

// Gives an index that matches the present titles, or none, in which case the caller must go
// through the items itself.
const NSMenu::Index* NSMenu::index() const {
    if (index_.made &&
        index_.titleChanges != NSMenuItem::titleChanges.load(std::memory_order_relaxed))
        dropIndex();
    if (index_.made) return &index_;
    if (items_.size() <= kIndexedFrom) return nullptr;
    index_.firstByTitle.clear();
    // The count is noted before the titles are read, so a title change counted later makes the
    // index stale.
    index_.titleChanges = NSMenuItem::titleChanges.load(std::memory_order_relaxed);
    index_.made = true;
    for (std::size_t i = 0; i < items_.size(); ++i)
        addToIndex(items_[i].get(), static_cast<long>(i));
    return &index_;
}

void NSMenu::addToIndex(const NSMenuItem* item, long position) const {
    // The first appearance counts: a later item of the same title adds none.
    index_.firstByTitle.try_emplace(item->title()->units(), position);
}

long NSMenu::indexOfItem(const NSMenuItem* item) const noexcept {
    if (!item) return -1;
    // The first item of the item's title is most often the item itself; when it is not (titles
    // given twice), or the item is not in the menu, the search goes through the items.
    if (const Index* made = index()) {
        auto found = made->firstByTitle.find(item->title()->units());
        // Each item in the menu has its title in the index, so a missing title proves that the
        // item is absent and spares the search.
        if (found == made->firstByTitle.end()) return -1;
        if (items_[static_cast<std::size_t>(found->second)].get() == item) return found->second;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) return static_cast<long>(i);
    }
    return -1;
}

long NSMenu::indexOfItemWithTitle(const NSString* title) const noexcept {
    if (!title) return -1;
    if (const Index* made = index()) {
        auto found = made->firstByTitle.find(title->units());
        return found == made->firstByTitle.end() ? -1 : found->second;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->title()->isEqualToString(title)) return static_cast<long>(i);
    }
    return -1;
}

void NSMenu::addItem(NSMenuItem* item) {
    if (!item) return;
    items_.emplace_back(item);
    if (index_.made) {
        // The item is already in the menu, so running out of memory here costs only the index. An
        // index whose title count is out of date is dropped, not extended.
        try {
            if (index_.titleChanges == NSMenuItem::titleChanges.load(std::memory_order_relaxed))
                addToIndex(item, static_cast<long>(items_.size() - 1));
            else
                dropIndex();
        } catch (const std::bad_alloc&) {
            dropIndex();
        }
    }
}

Ref<NSMenuItem> NSMenu::addItemReplacingTitle(NSMenuItem* item) {
    if (!item) return nullptr;
    // The index is brought up to date before the item goes in; an index built afterwards would
    // already hold the new item's title and report the item as its own earlier duplicate.
    const bool indexed = index() != nullptr;
    items_.emplace_back(item);
    const long added = static_cast<long>(items_.size() - 1);
    long earlier = -1;  // the first item before `item` of its title
    bool searched = false;
    if (indexed) {
        try {
            // One call both looks up the title and enters it. With titles A, B, C and a new B,
            // `added` is 3 and the entry found says 1; the old B is then removed and the new one
            // ends at position 2.
            auto [found, entered] = index_.firstByTitle.try_emplace(item->title()->units(), added);
            if (entered) return nullptr;
            earlier = found->second;
            searched = true;
        } catch (const std::bad_alloc&) {
            dropIndex();
        }
    }
    if (!searched) {
        // Stopping short of `added` keeps the new item from matching itself.
        for (long i = 0; i < added && earlier < 0; ++i)
            if (items_[static_cast<std::size_t>(i)]->title()->isEqualToString(item->title()))
                earlier = i;
    }
    if (earlier < 0) return nullptr;
    // This reference keeps the item alive for the caller once the menu has given up its own.
    Ref<NSMenuItem> removed = items_[static_cast<std::size_t>(earlier)];
    removeItemAtIndex(earlier);
    return removed;
}

void NSMenu::removeItemAtIndex(long index) {
    if (index < 0 || index >= numberOfItems()) return;
    items_.erase(items_.begin() + index);
    // The items behind the gap move down by one, so the positions in the index no longer hold.
    dropIndex();
}

void NSMenu::removeAllItems() {
    items_.clear();
    dropIndex();
    index_.firstByTitle.clear();
}
