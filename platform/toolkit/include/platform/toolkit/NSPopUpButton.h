// Pop-up buttons: a control that shows the selected item of its menu and lets the user choose
// another.
#pragma once

#include "platform/toolkit/NSControl.h"
#include "platform/toolkit/NSMenu.h"

class NSPopUpButton : public NSControl {
public:
    NSPopUpButton() = default;

    // The menu of items (owned by the button, never none). Items may be changed through it: the
    // selection is the item itself, so it follows the item as others come and go, and ends when
    // the item leaves the menu.
    [[nodiscard]] NSMenu* menu() const noexcept { return menu_.get(); }

    // Adds an item titled `title` at the end, after removing any item with the same title. The
    // first item added to a button with no selection becomes the selected one. None adds nothing.
    void addItemWithTitle(const NSString* title);
    // Removes every item; nothing is selected afterwards.
    void removeAllItems();
    [[nodiscard]] long numberOfItems() const noexcept { return menu_->numberOfItems(); }
    // The item at `index` (not owned by the caller), none outside the items.
    [[nodiscard]] NSMenuItem* itemAtIndex(long index) const noexcept {
        return menu_->itemAtIndex(index);
    }

    // The index of the selected item, -1 when none is selected (or it left the menu).
    [[nodiscard]] long indexOfSelectedItem() const noexcept;
    // The selected item (not owned by the caller), none when there is none.
    [[nodiscard]] NSMenuItem* selectedItem() const noexcept;
    // A program's choice: selects the item at `index`; -1 selects nothing; any other index
    // outside the items changes nothing. No action is sent.
    void selectItemAtIndex(long index);
    // A user's choice from the open menu: nothing when the button is disabled or `index` is
    // outside the items; otherwise selects the item and then sends the action to the target.
    void performSelectItemAtIndex(long index);

private:
    Ref<NSMenu> menu_ = makeRef<NSMenu>();
    Ref<NSMenuItem> selected_;  // the selected item, while it is in the menu
    long selectedSeenAt_ = -1;  // where the selected item was last seen in the menu (a hint)
};
