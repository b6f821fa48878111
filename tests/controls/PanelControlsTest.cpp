// The billing-code controls on the panel's real interface file: enabling rules driven by clicks,
// the code-entry formatter through the toolkit's edit path, and the one-time set-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/MyTamselBCHilite.h"
#include "controls/OrlentaPrintPdeTamselBCMyRomanFilter.h"
#include "controls/SystemIcon.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSColor.h"
#include "platform/toolkit/NSImage.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "tests/support/PanelAccess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

namespace {

// Reads a field as UTF-8. A missing field and an unset value both give the empty text, so a
// comparison with "" proves something only for a field that exists, which the fixture asserts for
// the two code fields.
std::string text(const NSTextField* field) {
    return field && field->stringValue() ? field->stringValue()->utf8() : "";
}

// A panel whose view is loaded from the built bundle's interface file and shown in a window, as
// the host shows it. Without `setUp`, the controls are loaded but not yet set up.
class PanelFixture : public ::testing::Test {
protected:
    // The panel gets its bundle first, then the interface file is loaded with the panel as its
    // owner, after which the view and the controls are reachable through the panel. A failed
    // ASSERT ends the set-up here, and GoogleTest then skips the test body.
    void SetUp() override {
        bundle_ = NSBundle::bundleWithPath(BC_BUNDLE_DIR);
        ASSERT_NE(bundle_, nullptr);
        panel_ = OrlentaPrintPdeTamselBC::alloc();
        ASSERT_TRUE(panel_->initWithCallback(nullptr));
        fields(*panel_).pdeBundle = Ref<NSBundle>(bundle_);
        ASSERT_TRUE(bundle_->loadNibNamed(S("BillingCodeDL"), panel_.get(), nullptr));
        ASSERT_NE(fields(*panel_).panelView_, nullptr);
        // The focus belongs to a window, so the view must sit in one before a test can ask where
        // the focus is.
        window_ = makeRef<NSWindow>();
        window_->contentView()->addSubview(fields(*panel_).panelView_);
        pool_.drain();  // the window now holds the view, as the host does
        ASSERT_NE(fields(p()).mainCodeText, nullptr);
        ASSERT_NE(fields(p()).subCodeText, nullptr);
    }
    // Lets go of the window, and of its hold on the view, while the panel still exists, and only
    // then of the panel.
    void TearDown() override {
        window_ = nullptr;
        panel_ = nullptr;
    }

    OrlentaPrintPdeTamselBC& p() { return *panel_; }
    // When no field has the focus, the window is its own first responder, so the tests write "no
    // focus" as a comparison with the window.
    NSResponder* focus() const { return window_->firstResponder(); }

    // Declared first, so it exists before the other members and is destroyed after them.
    AutoreleasePool pool_;
    NSBundle* bundle_ = nullptr;
    Ref<OrlentaPrintPdeTamselBC> panel_;
    Ref<NSWindow> window_;
};

// ---- enabling rules -------------------------------------------------------------------------

class EnablingRules : public PanelFixture {};

// Each case sets the three states directly, which runs no action, and then calls holdButtonProc
// once to work out the enabling from them. The cases share one panel, so each starts from what the
// last one left: a None row after a Sub row shows that dimming really gives up the focus.
TEST_F(EnablingRules, AllCombinationsOfHoldMainAndSub) {
    // Both code fields carry non-zero tags in the interface file: full dimming.
    ASSERT_NE(fields(p()).mainCodeText->tag(), 0);
    ASSERT_NE(fields(p()).subCodeText->tag(), 0);
    // None stands for the window itself being the first responder.
    enum Focus { None, Main, Sub };
    struct Case {
        long hold, main, sub;
        bool mainCBEnabled, mainTextActive, subCBEnabled, subTextActive;
        Focus focus;  // after holdButtonProc: the last text-field step wins
    };
    // A hold of exactly 1 locks everything but the hold button. Otherwise the main check box is
    // usable, a non-zero main state opens the main field and the sub check box, and a non-zero sub
    // state alone opens the sub field. That is why 0, 0, 1 gives an active sub field beside a
    // disabled sub check box.
    const Case cases[] = {
        {0, 0, 0, true, false, false, false, None},
        {0, 0, 1, true, false, false, true, Sub},  // not reachable by clicks
        {0, 1, 0, true, true, true, false, None},  // the sub field's dimming clears the focus
        {0, 1, 1, true, true, true, true, Sub},
        {1, 0, 0, false, false, false, false, None},
        {1, 0, 1, false, false, false, false, None},
        {1, 1, 0, false, false, false, false, None},
        {1, 1, 1, false, false, false, false, None},
        {-1, 1, 1, true, true, true, true, Sub},  // a hold in the mixed state counts as released
        {2, 1, 1, true, true, true, true, Sub},
        {0, -1, 2, true, true, true, true, Sub},  // any non-zero check-box state counts as ticked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "hold " << c.hold << " main " << c.main << " sub " << c.sub);
        fields(p()).holdButton->setState(c.hold);
        fields(p()).mainCodeCB->setState(c.main);
        fields(p()).subCodeCB->setState(c.sub);
        p().holdButtonProc(nullptr);

        EXPECT_TRUE(fields(p()).holdButton->isEnabled()) << "the hold button is never dimmed";
        EXPECT_EQ(fields(p()).mainCodeCB->isEnabled(), c.mainCBEnabled);
        EXPECT_EQ(fields(p()).subCodeCB->isEnabled(), c.subCBEnabled);
        for (auto [field, active] : {std::pair{fields(p()).mainCodeText, c.mainTextActive},
                                     std::pair{fields(p()).subCodeText, c.subTextActive}}) {
            EXPECT_EQ(field->isEditable(), active);
            EXPECT_EQ(field->isSelectable(), active);
            EXPECT_EQ(field->textColor(), active ? NSColor::blackColor() : NSColor::grayColor());
            EXPECT_TRUE(field->isEnabled()) << "a text field is never disabled";
        }
        // The casts give the three branches one common type; a conditional expression cannot mix
        // pointers to a text field and to a window.
        NSResponder* expected =
            c.focus == Main  ? static_cast<NSResponder*>(fields(p()).mainCodeText)
            : c.focus == Sub ? static_cast<NSResponder*>(fields(p()).subCodeText)
                             : static_cast<NSResponder*>(window_.get());
        EXPECT_EQ(focus(), expected);
        // The states themselves are never changed by the enabling operations.
        EXPECT_EQ(fields(p()).holdButton->state(), c.hold);
        EXPECT_EQ(fields(p()).mainCodeCB->state(), c.main);
        EXPECT_EQ(fields(p()).subCodeCB->state(), c.sub);
    }
}

// One continuous session on a single panel: each step relies on the ticks, texts and focus left by
// the step before, so the steps cannot be reordered. Unlike setState, performClick both changes
// the state and runs the control's action.
TEST_F(EnablingRules, ClicksTickClearAndLock) {
    p().holdButtonProc(nullptr);  // the state a restore leaves: everything off
    ASSERT_FALSE(fields(p()).subCodeCB->isEnabled());

    // Tick main: the sub check box becomes usable, the focus ends in the main field.
    fields(p()).mainCodeCB->performClick();
    ASSERT_EQ(fields(p()).mainCodeCB->state(), 1);
    EXPECT_TRUE(fields(p()).subCodeCB->isEnabled());
    EXPECT_TRUE(fields(p()).mainCodeText->isEditable());
    EXPECT_FALSE(fields(p()).subCodeText->isEditable());
    EXPECT_EQ(focus(), fields(p()).mainCodeText);

    ASSERT_TRUE(fields(p()).mainCodeText->insertText(S("M-100")));
    fields(p()).subCodeCB->performClick();
    ASSERT_EQ(fields(p()).subCodeCB->state(), 1);
    // Opening the sub field moves the focus on from the main field, where the first click had left
    // it.
    EXPECT_EQ(focus(), fields(p()).subCodeText);
    ASSERT_TRUE(fields(p()).subCodeText->insertText(S("S-7")));

    // Lock: everything dimmed or disabled, ticks and texts kept; a disabled box takes no click.
    fields(p()).holdButton->performClick();
    ASSERT_EQ(fields(p()).holdButton->state(), 1);
    EXPECT_FALSE(fields(p()).mainCodeCB->isEnabled());
    EXPECT_FALSE(fields(p()).subCodeCB->isEnabled());
    EXPECT_FALSE(fields(p()).mainCodeText->isEditable());
    EXPECT_EQ(focus(), window_.get());
    // Had this click been taken, the state would have gone from 1 to 0.
    fields(p()).mainCodeCB->performClick();
    EXPECT_EQ(fields(p()).mainCodeCB->state(), 1) << "a disabled check box takes no click";
    EXPECT_FALSE(fields(p()).subCodeText->insertText(S("x"))) << "a dimmed field takes no typing";
    EXPECT_EQ(text(fields(p()).mainCodeText), "M-100");
    EXPECT_EQ(text(fields(p()).subCodeText), "S-7");

    // Release: all active again with the codes intact; the focus ends in the sub field.
    fields(p()).holdButton->performClick();
    EXPECT_TRUE(fields(p()).mainCodeCB->isEnabled());
    EXPECT_TRUE(fields(p()).subCodeText->isEditable());
    EXPECT_EQ(focus(), fields(p()).subCodeText);
    EXPECT_EQ(text(fields(p()).subCodeText), "S-7");

    // Untick sub: only the sub field empties and dims.
    fields(p()).subCodeCB->performClick();
    EXPECT_EQ(text(fields(p()).subCodeText), "");
    EXPECT_FALSE(fields(p()).subCodeText->isEditable());
    EXPECT_EQ(text(fields(p()).mainCodeText), "M-100");
    EXPECT_TRUE(fields(p()).mainCodeText->isEditable());

    // Tick sub again, type, then untick main: both fields empty, sub unticked and disabled.
    fields(p()).subCodeCB->performClick();
    EXPECT_EQ(text(fields(p()).subCodeText), "") << "the earlier untick emptied it";
    ASSERT_TRUE(fields(p()).subCodeText->insertText(S("S-8")));
    fields(p()).mainCodeCB->performClick();
    EXPECT_EQ(fields(p()).mainCodeCB->state(), 0);
    EXPECT_EQ(text(fields(p()).mainCodeText), "");
    EXPECT_EQ(text(fields(p()).subCodeText), "");
    // Unticking main takes the sub tick with it and disables the sub check box. Clicks therefore
    // cannot lead to a sub tick without a main tick, the combination the table above can only
    // reach by setting states.
    EXPECT_EQ(fields(p()).subCodeCB->state(), 0);
    EXPECT_FALSE(fields(p()).subCodeCB->isEnabled());
    EXPECT_TRUE(fields(p()).mainCodeCB->isEnabled());
    EXPECT_FALSE(fields(p()).mainCodeText->isEditable());
    EXPECT_FALSE(fields(p()).subCodeText->isEditable());
}

// The same ticks can end with a different focus. A click on the main check box leaves the focus in
// the main field, while releasing the hold handles both fields in turn, main first, so the dimming
// of the unticked sub field comes last and clears it.
TEST_F(EnablingRules, ReleasingTheHoldWithOnlyMainTickedLeavesNoFocus) {
    fields(p()).mainCodeCB->setState(1);
    fields(p()).holdButton->setState(1);
    // The states were set without clicks, so this call is what brings the controls into the locked
    // condition the release starts from.
    p().holdButtonProc(nullptr);
    fields(p()).holdButton->performClick();  // release
    EXPECT_TRUE(fields(p()).mainCodeText->isEditable());
    EXPECT_TRUE(fields(p()).subCodeCB->isEnabled());
    EXPECT_EQ(focus(), window_.get()) << "the sub field's dimming came after the main took it";
}

// A field's tag decides how far the highlighting goes: with tag 0 only the text colour changes,
// while editing, selecting and the focus stay as they were. The field is still editable after the
// dimming because it came so from the interface file.
TEST_F(EnablingRules, FieldWithTagZeroIsOnlyGreyed) {
    fields(p()).mainCodeText->setTag(0);
    // The focus is placed in the other field, so that either a cleared focus or one moved to the
    // main field would show.
    ASSERT_TRUE(window_->makeFirstResponder(fields(p()).subCodeText));
    myTamselBCHilite(fields(p()).mainCodeText, kDimmed);
    EXPECT_TRUE(fields(p()).mainCodeText->isEditable());
    EXPECT_TRUE(fields(p()).mainCodeText->isSelectable());
    EXPECT_EQ(fields(p()).mainCodeText->textColor(), NSColor::grayColor());
    EXPECT_EQ(focus(), fields(p()).subCodeText) << "the focus does not move";
    myTamselBCHilite(fields(p()).mainCodeText, 5);  // any non-zero flag dims
    EXPECT_EQ(fields(p()).mainCodeText->textColor(), NSColor::grayColor());
    // Activating is limited in the same way: the colour returns to black, but the field does not
    // take the focus as one with a non-zero tag would.
    myTamselBCHilite(fields(p()).mainCodeText, kActive);
    EXPECT_EQ(fields(p()).mainCodeText->textColor(), NSColor::blackColor());
    EXPECT_EQ(focus(), fields(p()).subCodeText);
}

TEST_F(EnablingRules, ButtonHiliteKeepsStateTitleAndImages) {
    fields(p()).mainCodeCB->setState(1);
    // The title is held across both calls, and the later check compares the object itself, not
    // just its characters.
    Ref<NSString> title(fields(p()).mainCodeCB->title());
    myTamselBCHilite(fields(p()).mainCodeCB, kDimmed);
    EXPECT_FALSE(fields(p()).mainCodeCB->isEnabled());
    EXPECT_EQ(fields(p()).mainCodeCB->state(), 1);
    EXPECT_EQ(fields(p()).mainCodeCB->title(), title.get());
    myTamselBCHilite(fields(p()).mainCodeCB, kActive);
    EXPECT_TRUE(fields(p()).mainCodeCB->isEnabled());
}

// No interface file is loaded here, so every control pointer of the panel is null. The three
// actions and both highlighting functions must accept that, and must not create a control on the
// way.
TEST(EnablingRulesWithoutView, OperationsOnAbsentControlsDoNothing) {
    Ref<OrlentaPrintPdeTamselBC> panel = OrlentaPrintPdeTamselBC::alloc();
    ASSERT_TRUE(panel->initWithCallback(nullptr));
    panel->holdButtonProc(nullptr);
    panel->mainCodeCBProc(nullptr);
    panel->subCodeCBProc(nullptr);
    // The cast picks the overload; a bare nullptr would fit both the button and the text field
    // version.
    myTamselBCHilite(static_cast<NSButton*>(nullptr), kDimmed);
    myTamselBCHilite(static_cast<NSTextField*>(nullptr), kActive);
    EXPECT_EQ(fields(*panel).mainCodeCB, nullptr);
}

TEST(EnablingRulesWithoutWindow, FieldOutsideAWindowSkipsTheFocusStep) {
    auto field = makeRef<NSTextField>();
    // A non-zero tag selects the full treatment, including the focus step, which has no window to
    // work on here. The other steps must still be carried out.
    field->setTag(1);
    myTamselBCHilite(field.get(), kActive);
    EXPECT_TRUE(field->isEditable());
    EXPECT_EQ(field->textColor(), NSColor::blackColor());
}

// ---- code-entry formatter -------------------------------------------------------------------

// A field with the set-up's formatter (maximum 32), driven through the toolkit's edit path.
class CodeEntry : public ::testing::Test {
protected:
    // The local reference to the formatter ends with this method; from then on the field's cell
    // keeps it alive.
    void SetUp() override {
        field_ = makeRef<NSTextField>();
        auto formatter = makeRef<OrlentaPrintPdeTamselBCMyRomanFilter>();
        formatter->SetmaxCharactersCount(32);
        field_->cell()->setFormatter(formatter.get());
    }
    // Puts `count` letters into the field and then places the selection, which refers to the new
    // text. Setting the value from code is not held to the maximum, so cases can start from 33, 34
    // or 40 characters.
    void fill(std::size_t count, NSRange selection) {
        field_->setStringValue(U(std::u16string(count, u'a')));
        field_->setSelectedRange(selection);
    }
    // Counts UTF-16 units, not characters: a surrogate pair adds 2.
    std::size_t length() const { return field_->stringValue()->length(); }

    Ref<NSTextField> field_;
};

TEST_F(CodeEntry, TypingPastingAndDeleting) {
    // Selections are written as location and length, so {4, 0} is a caret after the fourth unit
    // and {0, 32} selects a whole full field.
    struct Case {
        const char* what;
        std::size_t before;  // characters in the field before the edit
        NSRange selection;   // before the edit
        const char* typed;   // inserted text; none: a backspace
        std::size_t after;   // characters after the edit
        NSRange shown;       // selection after the edit
    };
    // The place where the caret would end decides, not the new length. Pasting 15 at the end of 20
    // would put it at 35, past 32, so the text is cut to 32 and selected whole. Pasting 10 at the
    // start of 30 puts it at 10, so all 40 stay. Text typed into a field that already holds 32 is
    // refused even where it would replace everything, and the old text and selection stay.
    const Case cases[] = {
        {"type into a short field", 10, {3, 0}, "x", 11, {4, 0}},
        {"type at the end of a full field", 32, {32, 0}, "x", 32, {0, 32}},
        {"type inside a full field: refused", 32, {5, 0}, "x", 32, {5, 0}},
        {"type over the whole text of a full field: refused", 32, {0, 32}, "x", 32, {0, 32}},
        {"paste 15 at the end of 20", 20, {20, 0}, "bbbbbbbbbbbbbbb", 32, {0, 32}},
        {"paste 10 at the start of 30: accepted whole", 30, {0, 0}, "bbbbbbbbbb", 40, {10, 0}},
        {"backspace at the end of 34: the caret stays past 32, cut",
         34,
         {34, 0},
         nullptr,
         32,
         {0, 32}},
        {"backspace at the end of 33: the caret ends at 32", 33, {33, 0}, nullptr, 32, {32, 0}},
        {"backspace inside 40: accepted", 40, {10, 0}, nullptr, 39, {9, 0}},
        {"backspace at the end of 32", 32, {32, 0}, nullptr, 31, {31, 0}},
        {"delete a selection of a full field", 32, {4, 6}, nullptr, 26, {4, 0}},
        {"letters, spaces and punctuation alike", 0, {0, 0}, "A b-7/,.", 8, {8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.before, c.selection);
        // The edit's return value is left aside, since the table mixes accepted, cut and refused
        // edits; length and selection tell them apart.
        if (c.typed)
            field_->insertText(S(c.typed));
        else
            field_->deleteBackward();
        EXPECT_EQ(length(), c.after);
        EXPECT_EQ(field_->selectedRange(), c.shown);
    }
}

TEST_F(CodeEntry, ForwardDeleteIsAcceptedWhereverTheCaretEnds) {
    // A forward delete does not move the caret. It stays at 20, within the maximum, so the
    // remaining 34 characters are kept although they exceed 32.
    fill(35, {20, 0});
    EXPECT_TRUE(field_->deleteForward());
    EXPECT_EQ(length(), 34u);
    // Here 34 characters remain with the caret at 34, which is past 32, so two more are cut.
    fill(35, {34, 0});
    field_->deleteForward();
    EXPECT_EQ(length(), 32u) << "the caret stays beyond 32: cut";
}

TEST_F(CodeEntry, SurrogatePairAtTheLimitIsNotSplit) {
    const std::u16string clef = u"\U0001D11E";  // one character, two UTF-16 units

    // The pair would end at unit 33: the cut to 32 units would split it, so it stops before it.
    field_->setStringValue(U(std::u16string(31, u'a')));
    field_->setSelectedRange({31, 0});
    field_->insertText(U(clef));
    EXPECT_EQ(field_->stringValue()->units(), std::u16string(31, u'a'));
    // The selection covers what is left, 31 units, not the nominal 32. NSMakeRange is used because
    // the comma of a braced range would split the macro's arguments.
    EXPECT_EQ(field_->selectedRange(), NSMakeRange(0, 31));

    // A pair that ends exactly at 32 is accepted, and kept whole when the next character is cut.
    field_->setStringValue(U(std::u16string(30, u'a')));
    field_->setSelectedRange({30, 0});
    field_->insertText(U(clef));
    EXPECT_EQ(length(), 32u);
    // The "z" would be unit 33 and put the caret at 33. Cutting at 32 falls just behind the pair,
    // so only the "z" is lost.
    field_->insertText(S("z"));
    EXPECT_EQ(field_->stringValue()->units(), std::u16string(30, u'a') + clef);
    EXPECT_EQ(field_->selectedRange(), NSMakeRange(0, 32));
}

// Calls the formatter directly, without a field, to show its starting maximum of 0 and how it
// converts between texts and values.
TEST(CodeFormatter, UnsetMaximumAndTheValueConversions) {
    OrlentaPrintPdeTamselBCMyRomanFilter formatter;
    EXPECT_EQ(formatter.maxValue, 0);
    Ref<NSString> partial(S("x"));
    NSRange proposed{1, 0};
    // Text and selection are both input and output: on false they hold the replacement to show.
    // With a maximum of 0, the proposed caret at 1 is already past the limit, so the cut leaves
    // nothing. No error text is asked for, hence the null last argument.
    EXPECT_FALSE(formatter.isPartialStringValid(&partial, &proposed, S(""), {0, 0}, nullptr));
    EXPECT_EQ(partial->length(), 0u) << "every typed character becomes an empty text";
    EXPECT_EQ(proposed, NSMakeRange(0, 0));

    auto code = S("Ab 1:");
    Ref<Object> value;
    Ref<NSString> error;
    EXPECT_TRUE(formatter.getObjectValue(&value, code, &error));
    EXPECT_EQ(error, nullptr) << "the error is never written";
    // The round trip must return the code unchanged, with its capitals, blank and colon. A null
    // value gives no text at all, and a value that is not a text, such as a number, is written out
    // as one.
    Ref<NSString> back = formatter.stringForObjectValue(value.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqualToString(code));
    EXPECT_EQ(formatter.stringForObjectValue(nullptr), nullptr);
    EXPECT_EQ(formatter.stringForObjectValue(NSNumber::numberWithLongLong(42).get())->utf8(), "42");
}

// ---- control set-up -------------------------------------------------------------------------

class ControlSetUp : public PanelFixture {};

TEST_F(ControlSetUp, IconsTitlesAndOneFormatterPerField) {
    // Set before initializeUI, because the titles are translated during that call.
    ScopedEnv languages("PDE_LANGUAGES", "ja");
    p().initializeUI();
    ASSERT_TRUE(fields(p()).hasInited);

    NSImage* image = fields(p()).holdButton->image();
    NSImage* alternate = fields(p()).holdButton->alternateImage();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(alternate, nullptr);
    EXPECT_NE(image, alternate);
    EXPECT_EQ(image->size(), NSMakeSize(18, 18));
    EXPECT_EQ(alternate->size(), NSMakeSize(18, 18));

    EXPECT_EQ(fields(p()).billingCodeBox->title()->utf8(), "\u8acb\u6c42\u30b3\u30fc\u30c9");
    EXPECT_EQ(fields(p()).mainCodeCB->title()->utf8(), "\u30e1\u30a4\u30f3\u30b3\u30fc\u30c9:");
    EXPECT_EQ(fields(p()).subCodeCB->title()->utf8(), "\u30b5\u30d6\u30b3\u30fc\u30c9:");

    // The cast gives null for an object of another kind, so the null checks below also prove that
    // each field has this formatter and not some other one.
    auto* mainFormatter = kindCast<OrlentaPrintPdeTamselBCMyRomanFilter>(
        fields(p()).mainCodeText->cell()->formatter());
    auto* subFormatter = kindCast<OrlentaPrintPdeTamselBCMyRomanFilter>(
        fields(p()).subCodeText->cell()->formatter());
    ASSERT_NE(mainFormatter, nullptr);
    ASSERT_NE(subFormatter, nullptr);
    EXPECT_NE(mainFormatter, subFormatter) << "the fields never share a formatter";
    EXPECT_EQ(mainFormatter->maxValue, 32);
    EXPECT_EQ(mainFormatter->format()->utf8(), "##0");
    EXPECT_EQ(mainFormatter->retainCount(), 1) << "the cell holds the only reference";
}

// The repeat is recognised by hasInited. Comparing pointers shows that the second call neither
// loads another icon nor makes another formatter, and that the title object itself stays in place.
TEST_F(ControlSetUp, SecondRunChangesNothing) {
    ScopedEnv languages("PDE_LANGUAGES", "en");
    p().initializeUI();
    NSImage* image = fields(p()).holdButton->image();
    NSFormatter* formatter = fields(p()).mainCodeText->cell()->formatter();
    Ref<NSString> title(fields(p()).mainCodeCB->title());
    // A title that would translate differently if it were translated again.
    ScopedEnv japanese("PDE_LANGUAGES", "ja");
    p().initializeUI();
    EXPECT_EQ(fields(p()).holdButton->image(), image);
    EXPECT_EQ(fields(p()).mainCodeText->cell()->formatter(), formatter);
    EXPECT_EQ(fields(p()).mainCodeCB->title(), title.get());
    EXPECT_EQ(fields(p()).mainCodeCB->title()->utf8(), "Main Code:");
}

// The starting values contradict the enabling rules on purpose: with the hold released, a ticked
// main check box would make its field editable. If the set-up ran those rules, or reset a state or
// text, one of the checks would fail.
TEST_F(ControlSetUp, LeavesStatesTextsAndEnablingAlone) {
    fields(p()).mainCodeCB->setState(1);
    fields(p()).mainCodeText->setStringValue(S("K"));
    fields(p()).mainCodeText->setEditable(false);
    p().initializeUI();
    EXPECT_EQ(fields(p()).mainCodeCB->state(), 1);
    EXPECT_EQ(text(fields(p()).mainCodeText), "K");
    EXPECT_FALSE(fields(p()).mainCodeText->isEditable());
}

// The set-up counts as done even when there was no control to work on, so hasInited says that it
// ran, not that a view was loaded.
TEST(ControlSetUpWithoutView, RunsOnceEvenWithoutControls) {
    AutoreleasePool pool;
    Ref<OrlentaPrintPdeTamselBC> panel = OrlentaPrintPdeTamselBC::alloc();
    ASSERT_TRUE(panel->initWithCallback(nullptr));
    panel->initializeUI();
    EXPECT_TRUE(fields(*panel).hasInited);
}

TEST(SystemIcons, LockIconsFromTheBundleAtEighteenPoints) {
    AutoreleasePool pool;
    // The built bundle is opened before the first look-up, as the icon function itself takes only
    // a code and no bundle.
    ASSERT_NE(NSBundle::bundleWithPath(BC_BUNDLE_DIR), nullptr);
    for (uint32_t code : {kLockedIcon, kUnlockedIcon}) {
        NSImage* image = initWithSystemIconType(code);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), NSMakeSize(18, 18));
    }
    // A code without an icon gives null, not a substitute image.
    EXPECT_EQ(initWithSystemIconType(fourCharCode("zzzz")), nullptr);
}

// ---- title translation ----------------------------------------------------------------------

class TitleTranslation : public PanelFixture {};

TEST_F(TitleTranslation, TitlesInEnglishAndJapanese) {
    struct Case {
        const char* title;
        const char* english;
        const char* japanese;
    };
    // Leading blanks and line breaks are skipped, and the text before the first colon is the key.
    // The translation gets the colon back and whatever followed it is dropped, so "Sub Code:
    // (optional)" becomes "Sub Code:" in English. Without a colon the whole title is the key and
    // none is added. If no key is left, the title comes back as it was, its blanks included.
    const Case cases[] = {
        {"Main Code:", "Main Code:", "\u30e1\u30a4\u30f3\u30b3\u30fc\u30c9:"},
        {"Billing Code", "Billing Code", "\u8acb\u6c42\u30b3\u30fc\u30c9"},          // no colon
        {"Sub Code: (optional)", "Sub Code:", "\u30b5\u30d6\u30b3\u30fc\u30c9:"},    // tail dropped
        {"  \n Main Code:", "Main Code:", "\u30e1\u30a4\u30f3\u30b3\u30fc\u30c9:"},  // blanks
        {"Unknown:", "Unknown:", "Unknown:"},           // no translation: the key and its colon
        {"", "", ""},                                   // empty: unchanged
        {"   ", "   ", "   "},                          // blanks only: unchanged
        {":Main Code", ":Main Code", ":Main Code"},     // leading colon: unchanged
        {"Main Code :", "Main Code :", "Main Code :"},  // the blank before the colon is in the key
    };
    for (const char* languages : {"en", "ja"}) {
        // One panel answers in both languages within the test, so the variable has to take effect
        // at the call and not once when the panel is made.
        ScopedEnv env("PDE_LANGUAGES", languages);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << languages << ": '" << c.title << "'");
            Ref<NSString> result = p().localizedStringValue(S(c.title));
            // Even the empty title gives a text, not null; null is kept for objects that have no
            // title to translate.
            ASSERT_TRUE(result);
            EXPECT_EQ(result->utf8(), languages[0] == 'e' ? c.english : c.japanese);
        }
    }
}

// A text field is translated by its string value, the box, the button and the cell by their
// titles. A number, or no object at all, gives null.
TEST_F(TitleTranslation, EachAcceptedKindAndAnUnacceptedOne) {
    ScopedEnv env("PDE_LANGUAGES", "ja");
    const std::string japanese = "\u30e1\u30a4\u30f3\u30b3\u30fc\u30c9:";
    auto field = makeRef<NSTextField>();
    field->setStringValue(S("Main Code:"));
    auto box = makeRef<NSBox>();
    box->setTitle(S("Main Code:"));
    auto button = makeRef<NSButton>();
    button->setTitle(S("Main Code:"));
    auto cell = makeRef<NSCell>();
    cell->setTitle(S("Main Code:"));
    // The element type is spelled out because the four pointers have different types, from which a
    // braced list could not deduce one. The local references above keep the objects alive
    // throughout the loop.
    for (Object* object :
         std::initializer_list<Object*>{field.get(), box.get(), button.get(), cell.get()}) {
        Ref<NSString> result = p().localizedStringValue(object);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->utf8(), japanese);
    }
    EXPECT_EQ(p().localizedStringValue(NSNumber::numberWithLongLong(1).get()), nullptr);
    EXPECT_EQ(p().localizedStringValue(nullptr), nullptr);
}

}  // namespace
