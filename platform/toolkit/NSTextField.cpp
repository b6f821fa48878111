#include "platform/toolkit/NSTextField.h"

#include <string>

NSTextField::NSTextField() { workOutValue(); }

Object* NSTextField::objectValue() const noexcept {
    if (valueChanges_ != cell()->changes()) workOutValue();
    return objectValue_.get();
}

void NSTextField::setStringValue(const NSString* string) {
    if (string) show(string, {string->length(), 0});
}

void NSTextField::setEditable(bool editable) {
    const bool was[] = {editable_, selectable_};
    editable_ = editable;
    if (editable) selectable_ = true;
    if (was[0] != editable_ || was[1] != selectable_) viewDidChange();
}

void NSTextField::setSelectable(bool selectable) {
    const bool was[] = {editable_, selectable_};
    selectable_ = selectable;
    if (!selectable) editable_ = false;
    if (was[0] != editable_ || was[1] != selectable_) viewDidChange();
}

bool NSTextField::insertText(const NSString* text) noexcept {
    if (!text) return false;
    return replaceCharacters(selectedRange(), text->units());
}

bool NSTextField::deleteBackward() noexcept {
    const NSRange selection = selectedRange();
    if (selection.length > 0) return replaceCharacters(selection, {});
    const std::u16string& text = stringValue()->units();
    const std::size_t caret = selection.location;
    if (caret == 0 || caret > text.size()) return false;
    const std::size_t width = splitsSurrogatePair(text, caret - 1) ? 2 : 1;
    return replaceCharacters({caret - width, width}, {});
}

bool NSTextField::deleteForward() noexcept {
    const NSRange selection = selectedRange();
    if (selection.length > 0) return replaceCharacters(selection, {});
    const std::u16string& text = stringValue()->units();
    const std::size_t caret = selection.location;
    if (caret >= text.size()) return false;
    const std::size_t width = splitsSurrogatePair(text, caret + 1) ? 2 : 1;
    return replaceCharacters({caret, width}, {});
}

bool NSTextField::replaceCharacters(NSRange range, std::u16string_view replacement) noexcept {
    if (!isEnabled() || !editable_) return false;
    try {
        // References of our own: the text and formatter stay valid whatever the formatter does
        // to the field.
        Ref<NSString> original(stringValue());
        const std::u16string& units = original->units();
        // The range is the selection or lies next to the caret, and both lie in the text; it
        // is clamped all the same, so that no range can take the edit outside the text.
        range = wholeCharacterRange(units, range);
        if (range.length == 0 && replacement.empty()) return false;
        const NSRange originalSelection = selectedRange();

        std::u16string edited(units, 0, range.location);
        edited.append(replacement);
        edited.append(units, range.location + range.length, std::u16string::npos);
        Ref<NSString> proposed = NSString::fromUnits(std::move(edited));
        const NSRange proposedSelection{range.location + replacement.size(), 0};

        Ref<NSFormatter> formatter(cell()->formatter());
        Ref<NSString> partial = proposed;
        NSRange selection = proposedSelection;
        Ref<NSString> error;
        if (!formatter || formatter->isPartialStringValid(&partial, &selection, original.get(),
                                                          originalSelection, &error)) {
            show(proposed.get(), proposedSelection);
        } else {
            // Refused: the formatter's replacement is shown when it gave one.
            const bool replaced = partial.get() != proposed.get() || selection != proposedSelection;
            if (!partial || !replaced) return stringValue()->units() != units;
            show(partial.get(), selection);
        }
        return stringValue()->units() != units;
    } catch (...) {
        // Out of memory, or a formatter that threw: the edit is not made. Whatever the
        // formatter set meanwhile went through the cell, which kept the selection inside it.
        return false;
    }
}

void NSTextField::show(const NSString* text, NSRange selection) {
    cell()->setTitle(text, selection);
    workOutValue();
}

void NSTextField::workOutValue() const noexcept {
    valueChanges_ = cell()->changes();
    Ref<Object> value;
    if (NSFormatter* formatter = cell()->formatter()) {
        try {
            Ref<NSString> error;
            if (!formatter->getObjectValue(&value, stringValue(), &error)) value = nullptr;
        } catch (...) {
            value = nullptr;
        }
    } else {
        value = Ref<Object>(stringValue());
    }
    objectValue_ = std::move(value);
}
