// Menus and their items: the list a pop-up button shows.
#pragma once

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
        if (title) title_ = keptText(title);
    }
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
    void addItem(NSMenuItem* item) {
        if (item) items_.emplace_back(item);
    }
    // Removes the item at `index`; an index outside the items changes nothing.
    void removeItemAtIndex(long index);
    void removeAllItems() { items_.clear(); }

private:
    std::vector<Ref<NSMenuItem>> items_;
};
