// A code field under any sequence of edits: a text field whose cell holds the panel's code
// formatter (maximum 32), worked by a user's typing and pasting of any units (lone surrogates
// and zero included), deletions both ways and selections, and by the program's own changes of
// its text through the field and through its cell, with the field now and then disabled or
// read-only.
//
// After every step the field is checked against what the toolkit and the formatter document,
// worked out here on its own: the text and selection each edit gives (an edit whose caret ends
// past the maximum leaves only the first 32 units, less a pair that the cut would split; an
// insertion before the end of a text shorter than the maximum is taken whole, a deletion
// always, anything else refused), whether it says it changed the text, and that the value is
// the text. Whatever the steps, the selection lies inside the text and never splits a surrogate
// pair, and while every unit given forms whole characters the field holds no lone surrogate.
#include <algorithm>
#include <cstdint>
#include <string>

#include "controls/OrlentaPrintPdeTamselBCMyRomanFilter.h"
#include "fuzz/FuzzInput.h"
#include "platform/toolkit/NSTextField.h"

namespace {

constexpr std::size_t kMaximum = 32;

bool splits(const std::u16string& text, std::size_t at) {
    return at > 0 && at < text.size() && isLeadSurrogate(text[at - 1]) &&
           isTrailSurrogate(text[at]);
}

bool wellFormed(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLeadSurrogate(text[i]) && i + 1 < text.size() && isTrailSurrogate(text[i + 1]))
            ++i;
        else if (isLeadSurrogate(text[i]) || isTrailSurrogate(text[i]))
            return false;
    }
    return true;
}

// A range clamped to `text`, widened to whole characters; a caret inside a pair moves before it.
NSRange clamp(const std::u16string& text, NSRange range) {
    std::size_t start = std::min(range.location, text.size());
    std::size_t end = start + std::min(range.length, text.size() - start);
    const bool caret = start == end;
    if (splits(text, start)) --start;
    if (caret) return {start, 0};
    if (splits(text, end)) ++end;
    return {start, end - start};
}

// The field as the documentation says it is.
struct Model {
    std::u16string text;
    NSRange selection{0, 0};
    bool enabled = true, editable = true;

    void setText(std::u16string value) {
        text = std::move(value);
        selection = clamp(text, selection);
    }
    void show(std::u16string value, NSRange range) {
        setText(std::move(value));
        selection = clamp(text, range);
    }
    // A user's replacement of `range` by `units`; whether the text changed.
    bool replace(NSRange range, const std::u16string& units) {
        if (!enabled || !editable) return false;
        const std::u16string before = text;
        range = clamp(text, range);
        if (range.length == 0 && units.empty()) return false;
        std::u16string proposed =
            text.substr(0, range.location) + units + text.substr(range.location + range.length);
        const std::size_t caret = range.location + units.size();
        if (caret > kMaximum) {
            std::size_t cut = std::min(kMaximum, proposed.size());
            if (splits(proposed, cut)) --cut;
            show(proposed.substr(0, cut), {0, cut});
        } else if (caret <= selection.location || before.size() < kMaximum) {
            show(std::move(proposed), {caret, 0});
        }
        return text != before;
    }
    bool deleteBackward() {
        if (selection.length > 0) return replace(selection, {});
        const std::size_t caret = selection.location;
        if (caret == 0 || caret > text.size()) return false;
        const std::size_t width = splits(text, caret - 1) ? 2 : 1;
        return replace({caret - width, width}, {});
    }
    bool deleteForward() {
        if (selection.length > 0) return replace(selection, {});
        const std::size_t caret = selection.location;
        if (caret >= text.size()) return false;
        const std::size_t width = splits(text, caret + 1) ? 2 : 1;
        return replace({caret, width}, {});
    }
};

void checkField(const NSTextField& field, const Model& model, bool wholeCharacters) {
    const std::u16string& text = field.stringValue()->units();
    const NSRange selection = field.selectedRange();
    FUZZ_CHECK(selection.location <= text.size() &&
               selection.length <= text.size() - selection.location);
    FUZZ_CHECK(!splits(text, selection.location) &&
               !splits(text, selection.location + selection.length));
    FUZZ_CHECK(!wholeCharacters || wellFormed(text));
    FUZZ_CHECK(text == model.text);
    FUZZ_CHECK(selection == model.selection);
    auto* value = kindCast<NSString>(field.objectValue());
    FUZZ_CHECK(value && value->units() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    FuzzInput in(data, size);
    Ref<NSTextField> field = makeRef<NSTextField>();
    auto formatter = makeRef<OrlentaPrintPdeTamselBCMyRomanFilter>();
    formatter->SetmaxCharactersCount(static_cast<std::int64_t>(kMaximum));
    field->cell()->setFormatter(formatter.get());
    Model model;
    bool wholeCharacters = true;  // every unit given so far forms whole characters

    while (!in.empty()) {
        const std::uint8_t step = in.byte();
        switch (step % 9) {
        case 0:
        case 1: {
            const std::u16string units = in.units();
            wholeCharacters = wholeCharacters && wellFormed(units);
            Ref<NSString> text = NSString::fromUnits(units);
            const NSRange selection = model.selection;
            const bool editing = model.enabled && model.editable;
            const bool expected = model.replace(selection, units);
            const std::u16string before = field->stringValue()->units();
            const bool changed = field->insertText(text.get());
            FUZZ_CHECK(changed == expected && changed == (field->stringValue()->units() != before));
            // An edit whose caret ends past the maximum never leaves more than the maximum.
            if (editing && (selection.length > 0 || !units.empty()) &&
                selection.location + units.size() > kMaximum)
                FUZZ_CHECK(field->stringValue()->length() <= kMaximum);
            break;
        }
        case 2:
            FUZZ_CHECK(field->deleteBackward() == model.deleteBackward());
            break;
        case 3:
            FUZZ_CHECK(field->deleteForward() == model.deleteForward());
            break;
        case 4: {
            NSRange range{in.byte(), in.byte()};
            if (step & 0x80) range.length = ~std::size_t{0} - range.length;
            field->setSelectedRange(range);
            model.selection = clamp(model.text, range);
            break;
        }
        case 5: {
            const std::u16string units = in.units();
            wholeCharacters = wholeCharacters && wellFormed(units);
            field->setStringValue(NSString::fromUnits(units).get());
            model.show(units, {units.size(), 0});
            break;
        }
        case 6: {
            const std::u16string units = in.units();
            wholeCharacters = wholeCharacters && wellFormed(units);
            field->cell()->setTitle(NSString::fromUnits(units).get());
            model.setText(units);
            break;
        }
        case 7:
            model.editable = !model.editable;
            field->setEditable(model.editable);
            break;
        default:
            model.enabled = !model.enabled;
            field->setEnabled(model.enabled);
            break;
        }
        checkField(*field, model, wholeCharacters);
    }
    return 0;
}
