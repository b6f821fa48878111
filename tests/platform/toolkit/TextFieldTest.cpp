// Text fields: user edits at the caret and over the selection, whole surrogate pairs, and the
// formatter's verdict on each edit (accept, refuse, replace).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Collections.h"
#include "platform/toolkit/NSTextField.h"
#include "tests/support/Texts.h"

namespace {

// A formatter whose verdict the test chooses. It records what the field asked last, and makes
// the value of a text its length.
class FormatterDouble : public NSFormatter {
public:
    enum class Verdict {
        accept,
        refuse,           // false, nothing replaced
        replaceText,      // false, *partial becomes `replacement`, range `replacementRange`
        replaceSameText,  // false, *partial becomes a new object with the proposed text
        moveSelection,    // false, text kept, range becomes `replacementRange`
        clearPartial,     // false, *partial becomes none
    };

    bool isPartialStringValid(Ref<NSString>* partial, NSRange* proposedSelRange,
                              const NSString* original, NSRange originalSelRange,
                              Ref<NSString>* error) override {
        ++calls;
        askedPartial = (*partial)->units();
        askedRange = *proposedSelRange;
        askedOriginal = original->units();
        askedOriginalRange = originalSelRange;
        switch (verdict) {
        case Verdict::accept:
            return true;
        case Verdict::refuse:
            *error = NSString::fromUnits(u"no");
            return false;
        case Verdict::replaceText:
            *partial = NSString::fromUnits(replacement);
            *proposedSelRange = replacementRange;
            return false;
        case Verdict::replaceSameText:
            *partial = NSString::fromUnits((*partial)->units());
            return false;
        case Verdict::moveSelection:
            *proposedSelRange = replacementRange;
            return false;
        case Verdict::clearPartial:
            *partial = nullptr;
            *proposedSelRange = replacementRange;
            return false;
        }
        return false;
    }

    bool getObjectValue(Ref<Object>* object, const NSString* string, Ref<NSString>*) override {
        *object = NSNumber::numberWithLongLong(static_cast<long long>(string->length()));
        return true;
    }

    Verdict verdict = Verdict::accept;
    std::u16string replacement;
    NSRange replacementRange;

    int calls = 0;
    std::u16string askedPartial;
    NSRange askedRange;
    std::u16string askedOriginal;
    NSRange askedOriginalRange;
};

enum class Edit { type, backspace, forwardDelete };

bool apply(NSTextField* field, Edit edit, const char16_t* typed) {
    switch (edit) {
    case Edit::type:
        return field->insertText(U(typed));
    case Edit::backspace:
        return field->deleteBackward();
    case Edit::forwardDelete:
        return field->deleteForward();
    }
    return false;
}

// A field holding `text` with `selection`, judged by a formatter double.
class TextFieldEdit : public testing::Test {
protected:
    void start(const char16_t* text, NSRange selection) {
        field->setStringValue(U(text));
        field->setSelectedRange(selection);
        formatter->calls = 0;
    }
    void expectShown(const std::u16string& text, NSRange selection) {
        EXPECT_EQ(field->stringValue()->units(), text);
        EXPECT_EQ(field->selectedRange(), selection);
    }

    Ref<NSTextField> field = makeRef<NSTextField>();
    Ref<FormatterDouble> formatter = makeRef<FormatterDouble>();
    void SetUp() override { field->cell()->setFormatter(formatter.get()); }
};

TEST_F(TextFieldEdit, AcceptedEditsPutTheCaretAfterTheChange) {
    struct Case {
        const char* name;
        const char16_t* text;
        NSRange selection;
        Edit edit;
        const char16_t* typed;
        std::u16string after;
        NSRange caret;
    };
    const std::vector<Case> cases = {
        {"type at the end", u"12", {2, 0}, Edit::type, u"3", u"123", {3, 0}},
        {"type over a selection", u"1234", {1, 2}, Edit::type, u"x", u"1x4", {2, 0}},
        {"paste at the caret", u"14", {1, 0}, Edit::type, u"23", u"1234", {3, 0}},
        {"paste nothing over a selection", u"1234", {0, 2}, Edit::type, u"", u"34", {0, 0}},
        {"backspace", u"123", {2, 0}, Edit::backspace, nullptr, u"13", {1, 0}},
        {"backspace a selection", u"1234", {1, 2}, Edit::backspace, nullptr, u"14", {1, 0}},
        {"forward delete", u"123", {1, 0}, Edit::forwardDelete, nullptr, u"13", {1, 0}},
        {"forward delete a selection",
         u"1234",
         {2, 2},
         Edit::forwardDelete,
         nullptr,
         u"12",
         {2, 0}},
        // A character outside the BMP is two units; deletes take both.
        {"backspace a pair", u"a\U0001F600", {3, 0}, Edit::backspace, nullptr, u"a", {1, 0}},
        {"forward delete a pair",
         u"\U0001F600b",
         {0, 0},
         Edit::forwardDelete,
         nullptr,
         u"b",
         {0, 0}},
        {"type a pair", u"ab", {1, 0}, Edit::type, u"\U0001F600", u"a\U0001F600b", {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.text, c.selection);
        EXPECT_TRUE(apply(field.get(), c.edit, c.typed));
        expectShown(c.after, c.caret);
        EXPECT_EQ(formatter->calls, 1);
        EXPECT_EQ(formatter->askedPartial, c.after);
        EXPECT_EQ(formatter->askedRange, c.caret);
        EXPECT_EQ(formatter->askedOriginal, c.text);
        EXPECT_EQ(formatter->askedOriginalRange, c.selection);
        auto* value = kindCast<NSNumber>(field->objectValue());
        ASSERT_NE(value, nullptr) << "the value comes from the formatter";
        EXPECT_EQ(value->longLongValue(), static_cast<long long>(c.after.size()));
    }
}

TEST_F(TextFieldEdit, EditsWithNothingToDoAskNoOne) {
    start(u"12", {0, 0});
    EXPECT_FALSE(field->deleteBackward());
    start(u"12", {2, 0});
    EXPECT_FALSE(field->deleteForward());
    EXPECT_FALSE(field->insertText(U(u"")));
    EXPECT_FALSE(field->insertText(nullptr));
    EXPECT_EQ(formatter->calls, 0);
    expectShown(u"12", {2, 0});
}

TEST_F(TextFieldEdit, TheFormatterRefusesOrReplaces) {
    struct Case {
        const char* name;
        FormatterDouble::Verdict verdict;
        bool changed;
        std::u16string shown;
        NSRange selection;
    };
    using V = FormatterDouble::Verdict;
    // Each row types "x" into "12" with the caret at 1; the replacement is "AB" with {2, 0},
    // the moved selection {0, 3}.
    const std::vector<Case> cases = {
        {"refused", V::refuse, false, u"12", {1, 0}},
        {"replaced", V::replaceText, true, u"AB", {2, 0}},
        // A different object with the proposed text counts as a replacement and is shown.
        {"replaced by equal text", V::replaceSameText, true, u"1x2", {2, 0}},
        {"selection moved", V::moveSelection, true, u"1x2", {0, 3}},
        // Without a text there is nothing to show: refused, whatever the range says.
        {"partial cleared", V::clearPartial, false, u"12", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formatter->verdict = c.verdict;
        formatter->replacement = u"AB";
        formatter->replacementRange = c.verdict == V::replaceText ? NSRange{2, 0} : NSRange{0, 3};
        start(u"12", {1, 0});
        EXPECT_EQ(field->insertText(U(u"x")), c.changed);
        expectShown(c.shown, c.selection);
    }
}

TEST_F(TextFieldEdit, ReplacementRangeIsClampedAndAMoveAloneIsNoTextChange) {
    formatter->verdict = FormatterDouble::Verdict::replaceText;
    formatter->replacement = u"7";
    formatter->replacementRange = {5, 9};
    start(u"12", {2, 0});
    EXPECT_TRUE(field->insertText(U(u"3")));
    expectShown(u"7", {1, 0});

    // The formatter replaces the edit by the same text as before: only the selection moves.
    formatter->replacement = u"7";
    formatter->replacementRange = {0, 1};
    EXPECT_FALSE(field->deleteBackward());
    expectShown(u"7", {0, 1});
}

TEST_F(TextFieldEdit, NonEditableOrDisabledFieldsRefuseEveryEdit) {
    for (bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "disabled" : "not editable");
        auto other = makeRef<NSTextField>();
        other->cell()->setFormatter(formatter.get());
        other->setStringValue(U(u"12"));
        other->setSelectedRange({1, 0});
        if (disable)
            other->setEnabled(false);
        else
            other->setEditable(false);
        formatter->calls = 0;
        EXPECT_FALSE(other->insertText(U(u"3")));
        EXPECT_FALSE(other->deleteBackward());
        EXPECT_FALSE(other->deleteForward());
        EXPECT_EQ(other->stringValue()->units(), u"12");
        EXPECT_EQ(formatter->calls, 0);
    }
}

TEST_F(TextFieldEdit, ProgramSetsAreNotJudged) {
    formatter->verdict = FormatterDouble::Verdict::refuse;
    auto text = U(u"abc");
    field->setStringValue(text);
    EXPECT_EQ(formatter->calls, 0);
    EXPECT_EQ(field->stringValue(), text);
    EXPECT_EQ(field->selectedRange(), (NSRange{3, 0})) << "the caret goes to the end";
    auto* value = kindCast<NSNumber>(field->objectValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->longLongValue(), 3);

    field->setStringValue(nullptr);
    EXPECT_EQ(field->stringValue(), text) << "an absent text leaves the old one";
}

TEST_F(TextFieldEdit, TextSetBehindTheFieldsBackKeepsTheSelectionInside) {
    struct Case {
        const char* name;
        const char16_t* text;
        NSRange selection;
        const char16_t* title;  // set through the cell, as a button's title is
        NSRange clamped;        // the selection right after
        Edit edit;
        const char16_t* typed;
        std::u16string after;
        NSRange caret;
    };
    // Every row but the last threw std::out_of_range out of the edit while the field kept a
    // selection of its own that the cell's setter did not see.
    const std::vector<Case> cases = {
        {"caret past a shorter text, typing",
         u"abcdef",
         {6, 0},
         u"ab",
         {2, 0},
         Edit::type,
         u"x",
         u"abx",
         {3, 0}},
        {"caret past a shorter text, backspace",
         u"abcdef",
         {6, 0},
         u"ab",
         {2, 0},
         Edit::backspace,
         nullptr,
         u"a",
         {1, 0}},
        {"selection across the new end, typing",
         u"abcdef",
         {3, 2},
         u"a",
         {1, 0},
         Edit::type,
         u"x",
         u"ax",
         {2, 0}},
        {"selection past the new end, backspace",
         u"abcdef",
         {4, 2},
         u"abcde",
         {4, 1},
         Edit::backspace,
         nullptr,
         u"abcd",
         {4, 0}},
        {"text emptied, typing", u"abc", {1, 1}, u"", {0, 0}, Edit::type, u"7", u"7", {1, 0}},
        // This one split a pair: the typed text went between its halves.
        {"caret inside a pair of the new text",
         u"abc",
         {1, 0},
         u"\U0001F600",
         {0, 0},
         Edit::type,
         u"x",
         u"x\U0001F600",
         {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.text, c.selection);
        field->cell()->setTitle(U(c.title));
        EXPECT_EQ(field->selectedRange(), c.clamped);
        bool changed = false;
        EXPECT_NO_THROW(changed = apply(field.get(), c.edit, c.typed));
        EXPECT_TRUE(changed);
        expectShown(c.after, c.caret);
    }

    // With nothing left to delete, the deletes do nothing (they threw as well).
    for (Edit edit : {Edit::backspace, Edit::forwardDelete}) {
        start(u"abcdef", {2, 4});
        field->cell()->setTitle(U(u"ab"));
        bool changed = true;
        EXPECT_NO_THROW(changed = apply(field.get(), edit, nullptr));
        EXPECT_EQ(changed, edit == Edit::backspace);
    }
}

// A formatter that, while it judges an edit, sets the text through the field's cell and refuses.
class CellRewritingFormatter : public NSFormatter {
public:
    bool isPartialStringValid(Ref<NSString>*, NSRange*, const NSString*, NSRange,
                              Ref<NSString>*) override {
        cell->setTitle(NSString::fromUnits(u"").get());
        return false;
    }
    NSCell* cell = nullptr;  // not owned: the cell owns this formatter
};

TEST(TextField, AFormatterThatSetsTheTextLeavesTheSelectionInside) {
    auto field = makeRef<NSTextField>();
    auto formatter = makeRef<CellRewritingFormatter>();
    formatter->cell = field->cell();
    field->cell()->setFormatter(formatter.get());
    field->setStringValue(U(u"abc"));
    EXPECT_NO_THROW((void)field->insertText(U(u"x")));
    EXPECT_EQ(field->stringValue()->units(), u"");
    EXPECT_EQ(field->selectedRange(), (NSRange{0, 0}));
    bool changed = true;
    EXPECT_NO_THROW(changed = field->deleteBackward());  // threw: the caret stayed at 3
    EXPECT_FALSE(changed);
}

TEST(TextField, SelectionIsClampedToWholeCharacters) {
    auto field = makeRef<NSTextField>();
    field->setStringValue(U(u"ab\U0001F600"));  // four units: a, b, and a pair at 2-3
    struct Case {
        NSRange asked;
        NSRange kept;
    };
    const std::vector<Case> cases = {
        {{1, 1}, {1, 1}},  {{10, 5}, {4, 0}},  // past the end: the caret at the end
        {{1, 10}, {1, 3}},                     // too long: to the end
        {{3, 0}, {2, 0}},                      // inside the pair: before it
        {{2, 1}, {2, 2}},                      // half a pair: the whole pair
    };
    for (const Case& c : cases) {
        field->setSelectedRange(c.asked);
        EXPECT_EQ(field->selectedRange(), c.kept) << c.asked.location << "," << c.asked.length;
    }
}

TEST_F(TextFieldEdit, TheValueFollowsTextAndFormatterSetBehindTheFieldsBack) {
    field->setStringValue(U(u"ab"));
    // The cell's own setter changes the text without the field.
    field->cell()->setTitle(U(u"abcde"));
    auto* value = kindCast<NSNumber>(field->objectValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->longLongValue(), 5);

    // Without its formatter the value is the text itself, and with it again the formatter's.
    field->cell()->setFormatter(nullptr);
    EXPECT_EQ(field->objectValue(), field->stringValue());
    field->cell()->setFormatter(formatter.get());
    field->cell()->setTitle(U(u"x"));
    value = kindCast<NSNumber>(field->objectValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->longLongValue(), 1);
}

TEST(TextField, StateAndTheReferencesItHolds) {
    auto field = makeRef<NSTextField>();
    EXPECT_TRUE(field->isEditable());
    EXPECT_TRUE(field->isSelectable());
    EXPECT_EQ(field->textColor(), NSColor::blackColor());
    EXPECT_EQ(field->objectValue(), field->stringValue()) << "no formatter: the value is the text";

    field->setSelectable(false);
    EXPECT_FALSE(field->isEditable()) << "a field that cannot be selected cannot be edited";
    field->setEditable(true);
    EXPECT_TRUE(field->isSelectable()) << "an editable field can be selected";

    field->setTextColor(NSColor::grayColor());
    field->setTextColor(nullptr);
    EXPECT_EQ(field->textColor(), NSColor::grayColor());

    field->setTag(3);
    EXPECT_EQ(field->tag(), 3);

    // The cell takes its own reference to the formatter; the caller may give up its own.
    Ref<NSNumberFormatter> formatter = makeRef<NSNumberFormatter>();
    NSNumberFormatter* raw = formatter.get();
    field->cell()->setFormatter(formatter.get());
    EXPECT_EQ(raw->retainCount(), 2);
    formatter = nullptr;
    EXPECT_EQ(field->cell()->formatter(), raw);
    EXPECT_EQ(raw->retainCount(), 1);

    raw->setFormat(U(u"0000"));
    raw->setFormat(nullptr);
    EXPECT_EQ(raw->format()->units(), u"0000");
    field->cell()->setFormatter(nullptr);
    EXPECT_EQ(field->cell()->formatter(), nullptr);
}

}  // namespace
