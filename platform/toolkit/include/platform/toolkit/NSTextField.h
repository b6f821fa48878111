// Text fields: a line of text a user edits, with the selection, the colour, and the formatter
// (held by the field's cell) that judges each edit before it is shown.
//
// Every user edit (typing, pasting, deleting) goes through one path: the field works out the
// text and the selection the edit would give, asks the formatter, and shows what it accepts.
// Ranges count UTF-16 units; a range never splits a surrogate pair, so an edit always removes or
// inserts whole characters.
#pragma once

#include <string_view>

#include "platform/toolkit/NSColor.h"
#include "platform/toolkit/NSControl.h"

class NSTextField : public NSControl {
public:
    NSTextField();

    // The text (not owned by the caller), kept in the cell; empty at first.
    [[nodiscard]] NSString* stringValue() const noexcept { return cell()->title(); }
    // A program's change: shown as given, without asking the formatter whether it is a valid
    // edit; the caret goes to the end. None leaves the old text.
    void setStringValue(const NSString* string);
    // The value of the text (not owned by the caller): what the formatter's getObjectValue makes
    // of it, none when it makes nothing of it; the text itself when there is no formatter.
    // Worked out again whenever the text or the formatter changes, through the field or behind
    // its back (the cell's setTitle and setFormatter); none when the formatter throws.
    [[nodiscard]] Object* objectValue() const noexcept;

    // A field that is editable is selectable too; one that is not selectable is not editable.
    // Both at first.
    [[nodiscard]] bool isEditable() const noexcept { return editable_; }
    void setEditable(bool editable);
    [[nodiscard]] bool isSelectable() const noexcept { return selectable_; }
    void setSelectable(bool selectable);

    // The colour of the text (not owned by the caller), black at first. None leaves it.
    [[nodiscard]] NSColor* textColor() const noexcept { return textColor_.get(); }
    void setTextColor(NSColor* color) {
        if (!color || color == textColor_.get()) return;
        textColor_ = Ref<NSColor>(color);
        viewDidChange();
    }

    // The selection, kept in the cell beside the text; a length of 0 is the caret. Setting
    // clamps the range to the text and widens it to whole characters. It stays inside the text
    // whatever changes the text: this field's edits and setters, the cell's setTitle, or a
    // formatter that sets the text while it judges an edit.
    [[nodiscard]] NSRange selectedRange() const noexcept { return cell()->selectedRange(); }
    void setSelectedRange(NSRange range) { cell()->setSelectedRange(range); }

    // User edits. Each is refused (false, nothing changes) unless the field is enabled and
    // editable. The result tells whether the text changed. They throw nothing: an edit that
    // cannot be made (out of memory, a formatter that throws) is refused.
    //
    // Typing or pasting `text` at the caret or over the selection; the caret ends after it.
    bool insertText(const NSString* text) noexcept;
    // Deleting the selection, else the character before the caret.
    bool deleteBackward() noexcept;
    // Deleting the selection, else the character after the caret.
    bool deleteForward() noexcept;

    // The field takes the keyboard focus while it is enabled and selectable.
    [[nodiscard]] bool acceptsFirstResponder() const override { return isEnabled() && selectable_; }

private:
    // Replaces `range` (clamped to whole characters of the text) with `replacement`, as a
    // user's edit.
    bool replaceCharacters(NSRange range, std::u16string_view replacement) noexcept;
    // Shows `text` with `selection` (clamped) and works out the value again.
    void show(const NSString* text, NSRange selection);

    // Works out the value of the cell's text as it is now.
    void workOutValue() const noexcept;

    // The value, and the cell's count of changes it was worked out at.
    mutable Ref<Object> objectValue_;
    mutable std::uint64_t valueChanges_ = 0;
    bool editable_ = true;
    bool selectable_ = true;
    Ref<NSColor> textColor_ = Ref<NSColor>(NSColor::blackColor());
};
