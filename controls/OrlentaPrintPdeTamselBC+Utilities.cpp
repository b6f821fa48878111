// Title translation of the panel's `Utilities` group.
#include "platform/foundation/NSScanner.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSCell.h"
#include "platform/toolkit/NSTextField.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"

namespace {

// The text an object carries: a string itself, a text field's text, or the title of a box,
// button or cell. None for any other object.
const NSString* sourceText(Object* object, bool* accepted) {
    *accepted = true;
    if (auto* string = kindCast<NSString>(object)) return string;
    if (auto* field = kindCast<NSTextField>(object)) return field->stringValue();
    if (auto* box = kindCast<NSBox>(object)) return box->title();
    if (auto* button = kindCast<NSButton>(object)) return button->title();
    if (auto* cell = kindCast<NSCell>(object)) return cell->title();
    *accepted = false;
    return nullptr;
}

}  // namespace

// The key is the text after leading white space up to the first ":"; it is looked up in the
// bundle's strings and ":" is put back when the text had one. Whatever follows the first colon
// is dropped. An empty key gives the text unchanged.
Ref<NSString> OrlentaPrintPdeTamselBC::localizedStringValue(Object* object) {
    bool accepted = false;
    const NSString* text = sourceText(object, &accepted);
    if (!accepted || !text) return nullptr;
    Ref<NSString> fallback = NSString::fromUnits(text->units());

    Ref<NSScanner> scanner = NSScanner::scannerWithString(text);
    auto separator = NSString::fromUnits(u":");
    Ref<NSString> key;
    if (!scanner->scanUpToString(separator.get(), &key) || !key || key->length() == 0)
        return fallback;
    const std::u16string suffix = scanner->isAtEnd() ? u"" : u":";

    auto noDefault = NSString::fromUnits(u"");
    NSString* translated =
        send(pdeBundle, &NSBundle::localizedStringForKey, key.get(), noDefault.get(), nullptr);
    return NSString::fromUnits((translated ? translated->units() : key->units()) + suffix);
}
