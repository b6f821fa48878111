// Views tell their observers of each change of what they show, so a renderer can follow the
// model: which setters tell, which repeat values stay silent, focus moves, and observers that
// change the model or the observer list while they are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"

namespace {

// In the calls below the returned Ref is a temporary that lives to the end of the full expression,
// so it keeps the pointer from .get() valid for the length of the setter call.
Ref<NSString> text(const char16_t* units) { return NSString::fromUnits(units); }

// A window with a box holding a button and a text field, each observed, counting what each is
// told.
class Observed : public testing::Test {
protected:
    // The tree is built before the views are observed, so adding the subviews leaves nothing in
    // `heard`. The casts give the braced list one element type, without which the loop would not
    // compile.
    void SetUp() override {
        window->contentView()->addSubview(box.get());
        box->addSubview(button.get());
        box->addSubview(field.get());
        for (NSView* view : {static_cast<NSView*>(box.get()), static_cast<NSView*>(button.get()),
                             static_cast<NSView*>(field.get())})
            (void)view->addObserver([this](NSView* told) { heard.push_back(told); });
    }
    long told(NSView* view) const { return std::count(heard.begin(), heard.end(), view); }

    Ref<NSWindow> window = makeRef<NSWindow>();
    Ref<NSBox> box = makeRef<NSBox>();
    Ref<NSButton> button = makeRef<NSButton>();
    Ref<NSTextField> field = makeRef<NSTextField>();
    std::vector<NSView*> heard;
};

TEST_F(Observed, EverySetterOfWhatAViewShowsTellsOnceAndRepeatsAreSilent) {
    auto image = makeRef<NSImage>("/nowhere/lock.png");
    auto red = makeRef<NSColor>(1, 0, 0);
    struct Case {
        const char* what;
        NSView* view;
        std::function<void()> change;
        bool repeatTells;  // text setters tell at every call
    };
    // The cases share the views and run in this order, so each value must differ from what the
    // earlier cases left, or the first call would be silent. The text case puts three units in the
    // field before the selection case selects the first two.
    const Case cases[] = {
        {"state", button.get(), [&] { button->setState(NSMixedState); }, false},
        {"enabled", button.get(), [&] { button->setEnabled(false); }, false},
        {"button type", button.get(), [&] { button->setButtonType(NSSwitchButton); }, false},
        {"image", button.get(), [&] { button->setImage(image.get()); }, false},
        {"alternate image", button.get(), [&] { button->setAlternateImage(image.get()); }, false},
        {"title", button.get(), [&] { button->setTitle(text(u"Hold").get()); }, true},
        {"frame", button.get(), [&] { button->setFrame(NSMakeRect(1, 2, 3, 4)); }, false},
        {"box title", box.get(), [&] { box->setTitle(text(u"Billing").get()); }, true},
        {"text", field.get(), [&] { field->setStringValue(text(u"ABC").get()); }, true},
        {"selection", field.get(),
         [&] {
             field->setSelectedRange({0, 2});
         },
         false},
        {"editable", field.get(), [&] { field->setEditable(false); }, false},
        {"selectable", field.get(), [&] { field->setSelectable(false); }, false},
        {"colour", field.get(), [&] { field->setTextColor(red.get()); }, false},
        {"cell text", field.get(), [&] { field->cell()->setTitle(text(u"XY").get()); }, true},
    };
    for (const Case& c : cases) {
        heard.clear();
        c.change();
        // The whole list is compared, so a second telling, or one from the box around a changed
        // control, fails too. In the cell-text case the field must tell, though the setter is
        // called on its cell.
        EXPECT_EQ(heard, std::vector<NSView*>{c.view}) << c.what;
        heard.clear();
        c.change();
        EXPECT_EQ(heard.size(), c.repeatTells ? 1u : 0u) << c.what << " again";
    }
}

TEST_F(Observed, ClicksAndEditsTellWhatTheyChangedAndRefusalsTellNothing) {
    button->setButtonType(NSSwitchButton);
    heard.clear();
    button->performClick();
    EXPECT_EQ(told(button.get()), 1) << "the state turned on";

    field->setStringValue(text(u"AB").get());
    heard.clear();
    // The result ABC shows that setting the text left the insertion point at its end. The count
    // has only a lower bound here, while the click above must tell exactly once.
    EXPECT_TRUE(field->insertText(text(u"C").get()));
    EXPECT_GE(told(field.get()), 1);
    EXPECT_EQ(field->stringValue()->utf8(), "ABC");

    field->setEditable(false);
    heard.clear();
    EXPECT_FALSE(field->insertText(text(u"D").get()));
    button->setEnabled(false);
    heard.clear();
    button->performClick();
    EXPECT_TRUE(heard.empty()) << "a refused edit and an ignored click change nothing";
}

TEST_F(Observed, FocusMovesTellTheViewLeftAndTheViewReached) {
    auto other = makeRef<NSTextField>();
    box->addSubview(other.get());
    (void)other->addObserver([this](NSView* told) { heard.push_back(told); });

    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    EXPECT_EQ(heard, std::vector<NSView*>{field.get()});
    heard.clear();
    ASSERT_TRUE(window->makeFirstResponder(other.get()));
    // The order is part of the check: the view that loses focus is told first, then the one that
    // gains it.
    EXPECT_EQ(heard, (std::vector<NSView*>{field.get(), other.get()}));
    heard.clear();
    ASSERT_TRUE(window->makeFirstResponder(other.get()));
    // The refused move to the button leaves focus with `other`, which is why clearing the focus
    // below tells `other`.
    ASSERT_FALSE(window->makeFirstResponder(button.get()));
    EXPECT_TRUE(heard.empty()) << "no move, no refusal told";
    ASSERT_TRUE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(heard, std::vector<NSView*>{other.get()});
}

TEST(ChangeNotification, ObserversMayChangeTheModelAndTheListWhileTheyAreTold) {
    auto button = makeRef<NSButton>();
    std::vector<std::string> calls;
    // Declared ahead of the first observer, which captures it by reference and reads the id only
    // when told of a change, after the assignment below.
    std::size_t second = 0;
    const std::size_t first = button->addObserver([&](NSView*) {
        calls.push_back("first");
        button->removeObserver(second);                 // the second is not called for this change
        if (button->state() == 1) button->setState(2);  // told in turn, to whoever is left
    });
    second = button->addObserver([&](NSView*) { calls.push_back("second"); });

    // This calls the first observer, which removes the second and sets the state to 2. That change
    // calls the first again, and with the state no longer 1 the recursion ends: two entries, and
    // no call of the second.
    button->setState(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(button->state(), 2);

    button->removeObserver(first);
    button->removeObserver(12345);
    calls.clear();
    // Going from 2 to 0 is a real change, so the silence comes from the empty list and not from a
    // repeated value.
    button->setState(0);
    EXPECT_TRUE(calls.empty()) << "removed observers hear nothing";
}

}  // namespace
