#include "platform/toolkit/NSTextField.h"

#include <algorithm>
#include <string>

namespace {

// `range` clamped to `text` and widened so that it does not split a pair at either end; a caret
// inside a pair moves before it.
NSRange wholeCharacters(const std::u16string& text, NSRange range) {
    std::size_t start = std::min(range.location, text.size());
    std::size_t end = start + std::min(range.length, text.size() - start);
    bool caret = start == end;
    if (splitsSurrogatePair(text, start)) --start;
    if (caret) return {start, 0};
    if (splitsSurrogatePair(text, end)) ++end;
    return {start, end - start};
}

}  // namespace

NSTextField::NSTextField() : objectValue_(stringValue()) {}

void NSTextField::setStringValue(const NSString* string) {
    if (string) show(string, {string->length(), 0});
}

void NSTextField::setEditable(bool editable) noexcept {
    editable_ = editable;
    if (editable) selectable_ = true;
}

void NSTextField::setSelectable(bool selectable) noexcept {
    selectable_ = selectable;
    if (!selectable) editable_ = false;
}

void NSTextField::setSelectedRange(NSRange range) {
    selection_ = wholeCharacters(stringValue()->units(), range);
}

bool NSTextField::insertText(const NSString* text) {
    if (!text) return false;
    return replaceCharacters(selection_, text->units());
}

bool NSTextField::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, {});
    const std::u16string& text = stringValue()->units();
    std::size_t caret = selection_.location;
    if (caret == 0) return false;
    std::size_t width = splitsSurrogatePair(text, caret - 1) ? 2 : 1;
    return replaceCharacters({caret - width, width}, {});
}

bool NSTextField::deleteForward() {
    if (selection_.length > 0) return replaceCharacters(selection_, {});
    const std::u16string& text = stringValue()->units();
    std::size_t caret = selection_.location;
    if (caret >= text.size()) return false;
    std::size_t width = splitsSurrogatePair(text, caret + 1) ? 2 : 1;
    return replaceCharacters({caret, width}, {});
}

bool NSTextField::replaceCharacters(NSRange range, std::u16string_view replacement) {
    if (!isEnabled() || !editable_) return false;
    if (range.length == 0 && replacement.empty()) return false;

    // References of our own: the text and formatter stay valid whatever the formatter does to
    // the field.
    Ref<NSString> original(stringValue());
    const std::u16string& units = original->units();
    std::u16string edited = units.substr(0, range.location);
    edited.append(replacement);
    edited.append(units, range.location + range.length);
    Ref<NSString> proposed = NSString::fromUnits(std::move(edited));
    NSRange proposedSelection{range.location + replacement.size(), 0};

    Ref<NSFormatter> formatter(cell()->formatter());
    Ref<NSString> partial = proposed;
    NSRange selection = proposedSelection;
    Ref<NSString> error;
    if (!formatter ||
        formatter->isPartialStringValid(&partial, &selection, original.get(), selection_, &error)) {
        show(proposed.get(), proposedSelection);
    } else {
        // Refused: the formatter's replacement is shown when it gave one.
        bool replaced = partial.get() != proposed.get() || selection != proposedSelection;
        if (!partial || !replaced) return false;
        show(partial.get(), selection);
    }
    return stringValue()->units() != original->units();
}

void NSTextField::show(const NSString* text, NSRange selection) {
    cell()->setTitle(text);
    selection_ = wholeCharacters(stringValue()->units(), selection);

    Ref<Object> value;
    if (NSFormatter* formatter = cell()->formatter()) {
        Ref<NSString> error;
        if (!formatter->getObjectValue(&value, stringValue(), &error)) value = nullptr;
    } else {
        value = Ref<Object>(stringValue());
    }
    objectValue_ = std::move(value);
}
