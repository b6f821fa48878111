// Menus and their items: the list a pop-up button shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/toolkit/KeptText.h"
#include "platform/toolkit/NSResponder.h"

class NSMenuItem : public Object {
public:
    NSMenuItem() = default;

    // A new item (`initWithTitle:action:keyEquivalent:`). An absent title or key equivalent is
    // taken as empty; `action` may be none.
    [[nodiscard]] static Ref<NSMenuItem> initWithTitle(const NSString* title, SEL action,
                                                       const NSString* keyEquivalent);

    // The title (not owned by the caller), empty at first.
    [[nodiscard]] NSString* title() const noexcept { return title_.get(); }
    // Keeps `title` (see KeptText.h); none leaves the old title.
    void setTitle(const NSString* title) {
        if (!title) return;
        title_ = keptText(title);
        titleChanges.fetch_add(1, std::memory_order_relaxed);
    }
    // How many titles any item has been given since the program began: a menu's index of titles
    // holds while this stays the same.
    static inline std::atomic<std::uint64_t> titleChanges{0};
    [[nodiscard]] SEL action() const noexcept { return action_; }
    // The key that chooses the item (not owned by the caller), empty for none.
    [[nodiscard]] NSString* keyEquivalent() const noexcept { return keyEquivalent_.get(); }

    // An object the program attaches to the item (not owned by the caller); the item holds a
    // reference to it. None clears it.
    [[nodiscard]] Object* representedObject() const noexcept { return representedObject_.get(); }
    void setRepresentedObject(Object* object) { representedObject_ = Ref<Object>(object); }

private:
    Ref<NSString> title_ = NSString::fromUnits({});
    SEL action_ = nullptr;
    Ref<NSString> keyEquivalent_ = NSString::fromUnits({});
    Ref<Object> representedObject_;
};

class NSMenu : public Object {
public:
    NSMenu() = default;

    [[nodiscard]] long numberOfItems() const noexcept { return static_cast<long>(items_.size()); }
    // The item at `index` (not owned by the caller), none outside [0, numberOfItems).
    [[nodiscard]] NSMenuItem* itemAtIndex(long index) const noexcept;
    // The index of `item`, or of the first item titled `title`; -1 when there is none.
    [[nodiscard]] long indexOfItem(const NSMenuItem* item) const noexcept;
    [[nodiscard]] long indexOfItemWithTitle(const NSString* title) const noexcept;

    // Adds `item` at the end, taking a reference to it; none is not added.
    void addItem(NSMenuItem* item);
    // Adds `item` at the end and removes the first other item of the same title, as a pop-up
    // button's addItemWithTitle does; gives the item removed, none when there was none or `item`
    // is none. In a long menu a title not yet there is looked for and entered in one step.
    Ref<NSMenuItem> addItemReplacingTitle(NSMenuItem* item);
    // Removes the item at `index`; an index outside the items changes nothing.
    void removeItemAtIndex(long index);
    void removeAllItems();

private:
    // Where each title first appears, so that look-ups in a long menu, and filling
    // one title by title, take constant time. Made at the first look-up in a menu of more than
    // kIndexedFrom items and kept up as items are added at the end; a removal or a new title of
    // any item drops it, and the next look-up makes it again. Titles are read in place: the items
    // keep their title texts, which never change (KeptText.h), while the index holds.
    static constexpr std::size_t kIndexedFrom = 16;
    struct TitleHash {
        std::size_t operator()(std::u16string_view title) const noexcept {
            return std::hash<std::u16string_view>{}(title);
        }
    };
    struct Index {
        bool made = false;
        std::uint64_t titleChanges = 0;  // NSMenuItem::titleChanges when it was made
        std::unordered_map<std::u16string_view, long, TitleHash> firstByTitle;
    };
    // The index, made or made again as needed; none for a short menu.
    const Index* index() const;
    void dropIndex() const noexcept { index_.made = false; }
    void addToIndex(const NSMenuItem* item, long position) const;

    std::vector<Ref<NSMenuItem>> items_;
    mutable Index index_;
};
