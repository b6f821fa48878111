// Buttons, pop-up buttons, menus, boxes and colours: state, clicks and the references they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "platform/toolkit/NSTextField.h"
#include "tests/support/Texts.h"

namespace {

// An action target that records, for each action it gets, the sender and the state the sender
// had at that moment.
class Recorder : public Object {
public:
    // Reads the sender's state and selection during the call, because a value read after the click
    // could not show whether the change came before or after the action. A call appends one entry
    // to all three vectors, so the same index describes the same action in each.
    void clicked(Object* sender) {
        senders.push_back(sender);
        states.push_back(send(kindCast<NSButton>(sender), &NSButton::state));
        selections.push_back(
            send(kindCast<NSPopUpButton>(sender), &NSPopUpButton::indexOfSelectedItem));
    }
    // Plain pointers without a reference, good only for comparing identity while the test still
    // holds the sender.
    std::vector<Object*> senders;
    std::vector<long> states;
    std::vector<long> selections;
};

// The cast to the general SEL type drops the Recorder class from the member pointer, so this
// action must be paired only with a target that really is a Recorder.
SEL clickedAction() { return static_cast<SEL>(&Recorder::clicked); }

TEST(Button, ClickChangesStateByTypeThenSendsTheAction) {
    struct Case {
        NSButtonType type;
        long before;
        long after;
    };
    // Two-state types go from off to on and from anything else to off, so 7 ends at off just as on
    // does. The momentary type keeps whatever state it had.
    const std::vector<Case> cases = {
        {NSSwitchButton, NSOffState, NSOnState},
        {NSSwitchButton, NSOnState, NSOffState},
        {NSSwitchButton, NSMixedState, NSOffState},  // a click clears a mixed box
        {NSSwitchButton, 7, NSOffState},             // any state but off counts as set
        {NSToggleButton, NSOffState, NSOnState},
        {NSPushOnPushOffButton, NSOnState, NSOffState},
        {NSMomentaryPushInButton, NSOffState, NSOffState},  // momentary: state stays
        {NSMomentaryPushInButton, NSOnState, NSOnState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " from " << c.before);
        // A new recorder and button for each row, so the count of one sender below belongs to this
        // row's click alone.
        auto recorder = makeRef<Recorder>();
        auto button = makeRef<NSButton>();
        button->setButtonType(c.type);
        button->setState(c.before);
        button->setTarget(recorder.get());
        button->setAction(clickedAction());

        button->performClick();
        EXPECT_EQ(button->state(), c.after);
        // Stops the test here if no action arrived, since the next two lines read element 0.
        ASSERT_EQ(recorder->senders.size(), 1u);
        EXPECT_EQ(recorder->senders[0], button.get());
        EXPECT_EQ(recorder->states[0], c.after) << "the target sees the state after the click";
    }
}

TEST(Button, DisabledOrUnboundButtons) {
    auto recorder = makeRef<Recorder>();
    auto box = makeRef<NSButton>();
    box->setButtonType(NSSwitchButton);
    box->setTarget(recorder.get());
    box->setAction(clickedAction());
    // Target and action are already bound, so only the disabled flag can explain why the click has
    // no effect.
    box->setEnabled(false);
    box->performClick();
    EXPECT_EQ(box->state(), NSOffState) << "a disabled box ignores the click";
    EXPECT_TRUE(recorder->senders.empty());

    // Without a target the state still changes and nothing is called.
    box->setEnabled(true);
    // Only the target goes; the action stays set. The box is still off from the ignored click, so
    // this click must turn it on while the recorder stays empty.
    box->setTarget(nullptr);
    box->performClick();
    EXPECT_EQ(box->state(), NSOnState);
    EXPECT_TRUE(recorder->senders.empty());
    EXPECT_FALSE(box->sendAction(clickedAction(), nullptr));

    // A value that is no button type is ignored.
    box->setButtonType(static_cast<NSButtonType>(42));
    // 42 matches no case of the type, and the box must keep the switch type it was given at the
    // start.
    EXPECT_EQ(box->buttonType(), NSSwitchButton);
}

TEST(Button, ShowsTheAlternateImageOnlyWhileOnAndHoldsBothImages) {
    auto button = makeRef<NSButton>();
    button->setButtonType(NSToggleButton);
    EXPECT_EQ(button->displayedImage(), nullptr);

    // Each image starts with the one reference held by its local Ref. The button adds its own when
    // the image is set, which gives the counts of 2 below.
    auto locked = makeRef<NSImage>("lock.png");
    auto unlocked = makeRef<NSImage>("ulck.png");
    button->setImage(unlocked.get());
    EXPECT_EQ(button->displayedImage(), unlocked.get()) << "on, but no alternate yet";
    button->setAlternateImage(locked.get());
    EXPECT_EQ(locked->retainCount(), 2);
    EXPECT_EQ(unlocked->retainCount(), 2);

    const std::vector<std::pair<long, NSImage*>> shown = {
        {NSOffState, unlocked.get()},
        {NSOnState, locked.get()},
        {NSMixedState, unlocked.get()},  // only exactly 1 shows the alternate
    };
    for (const auto& [state, image] : shown) {
        button->setState(state);
        EXPECT_EQ(button->displayedImage(), image) << "state " << state;
    }
    // Setting no alternate image is a real change, unlike setting no title: the button gives up
    // its reference and the count falls back to 1.
    button->setAlternateImage(nullptr);
    EXPECT_EQ(locked->retainCount(), 1);
}

TEST(Button, TitleKeepsTheObjectButCopiesMutableText) {
    auto button = makeRef<NSButton>();
    ASSERT_NE(button->title(), nullptr);
    EXPECT_EQ(button->title()->length(), 0u);

    // These checks compare pointers, not text: an immutable string is kept as the very object that
    // was passed in.
    auto title = S("Hold");
    button->setTitle(title);
    EXPECT_EQ(button->title(), title);
    button->setTitle(nullptr);
    EXPECT_EQ(button->title(), title) << "an absent title leaves the old one";

    // The text is changed after it was set. The button must still read "Main", because sharing the
    // mutable object would let the caller alter the title without going through the setter.
    auto mutableTitle = makeRef<NSMutableString>(u"Main");
    button->setTitle(mutableTitle.get());
    mutableTitle->appendUnits(u" code");
    EXPECT_EQ(button->title()->utf8(), "Main");
    EXPECT_EQ(button->cell()->title(), button->title());
}

// The checks go up through several base classes and also across to unrelated ones: a text field is
// a responder but no button, and a box is a view but no control.
TEST(Controls, ClassTestsAcceptDerivedClasses) {
    auto popUp = makeRef<NSPopUpButton>();
    auto field = makeRef<NSTextField>();
    auto box = makeRef<NSBox>();
    EXPECT_TRUE(isKindOf<NSControl>(popUp.get()));
    EXPECT_TRUE(isKindOf<NSResponder>(field.get()));
    EXPECT_FALSE(isKindOf<NSButton>(field.get()));
    EXPECT_TRUE(isKindOf<NSView>(box.get()));
    EXPECT_FALSE(isKindOf<NSControl>(box.get()));
}

TEST(Menu, ItemsAndTheReferencesTheyHold) {
    auto menu = makeRef<NSMenu>();
    auto item = NSMenuItem::initWithTitle(S("Weekly"), nullptr, nullptr);
    EXPECT_EQ(item->title()->utf8(), "Weekly");
    ASSERT_NE(item->keyEquivalent(), nullptr);
    EXPECT_EQ(item->keyEquivalent()->length(), 0u);
    EXPECT_EQ(item->action(), nullptr);

    auto represented = S("choice");
    item->setRepresentedObject(represented);
    EXPECT_EQ(represented->retainCount(), 2);

    // The absent item is skipped, so one item remains in the menu. Its count of 2 is the local Ref
    // plus the menu's own reference.
    menu->addItem(item.get());
    menu->addItem(nullptr);
    EXPECT_EQ(item->retainCount(), 2);
    EXPECT_EQ(menu->numberOfItems(), 1);
    EXPECT_EQ(menu->itemAtIndex(0), item.get());
    EXPECT_EQ(menu->itemAtIndex(1), nullptr);
    EXPECT_EQ(menu->itemAtIndex(-1), nullptr);
    EXPECT_EQ(menu->indexOfItemWithTitle(S("Weekly")), 0);
    EXPECT_EQ(menu->indexOfItemWithTitle(S("Daily")), -1);

    // An index past the end removes nothing. Emptying the menu then releases its reference and
    // leaves only the local one.
    menu->removeItemAtIndex(5);
    EXPECT_EQ(menu->numberOfItems(), 1);
    menu->removeAllItems();
    EXPECT_EQ(item->retainCount(), 1);
}

// Look-ups in a long menu (one with an index of its titles) answer as a search from the first
// item does, through every change the menu and its items see: duplicate titles and the same item
// twice (the first counts), removals that move the items after them, a title given to an item
// already in the menu, and an item added after such a change.
TEST(Menu, LookUpsInALongMenuAnswerAsASearchFromTheFirstItem) {
    auto menu = makeRef<NSMenu>();
    // Keeps a reference to the items after they leave the menu, so that check can still ask for
    // removed ones and expect -1.
    std::vector<Ref<NSMenuItem>> items;
    auto title = [](int i) { return NSString::fromUTF8("Item " + std::to_string(i % 30)); };
    for (int i = 0; i < 40; ++i) {  // titles 0 to 9 twice
        items.push_back(NSMenuItem::initWithTitle(title(i).get(), nullptr, nullptr));
        menu->addItem(items.back().get());
    }
    // The plain scan that the menu's answers are measured against: first match wins, -1 if there
    // is none. The literal is -1L because both returns of the lambda must deduce the same type,
    // long.
    auto searched = [&](const NSString* t, const NSMenuItem* item, bool byTitle) {
        for (long i = 0; i < menu->numberOfItems(); ++i)
            if (byTitle ? menu->itemAtIndex(i)->title()->isEqualToString(t)
                        : menu->itemAtIndex(i) == item)
                return i;
        return -1L;
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        // The titles wrap at 30, so 45 rounds ask for all thirty numbered titles and for the first
        // fifteen a second time. Titles no longer in the menu must give -1 on both sides.
        for (int i = 0; i < 45; ++i) {
            Ref<NSString> t = title(i);
            EXPECT_EQ(menu->indexOfItemWithTitle(t.get()), searched(t.get(), nullptr, true)) << i;
        }
        for (const Ref<NSMenuItem>& item : items)
            EXPECT_EQ(menu->indexOfItem(item.get()), searched(nullptr, item.get(), false));
    };
    check("filled");
    EXPECT_EQ(menu->indexOfItemWithTitle(S("Item 3")), 3);

    // The second entry for this item lands at index 40, but the look-up must go on answering 5.
    menu->addItem(items[5].get());
    check("an item twice");
    // The second index counts after the first removal: taking out index 2 drops "Item 2", and
    // index 3 then holds "Item 4". The first "Item 2" is now the one created at 32, moved to index
    // 30.
    menu->removeItemAtIndex(2);
    menu->removeItemAtIndex(3);
    check("two removed");
    // This item was created as the second "Item 0" and becomes a later duplicate of "Item 29".
    // Renaming items[7] leaves the second "Item 7" as the first match for that title, and the
    // renamed item sits at 5 after the two removals.
    items[30]->setTitle(S("Item 29"));
    items[7]->setTitle(S("Renamed"));
    check("titles changed");
    EXPECT_EQ(menu->indexOfItemWithTitle(S("Renamed")), 5);
    auto late = NSMenuItem::initWithTitle(S("Item 2"), nullptr, nullptr);
    menu->addItem(late.get());
    items.push_back(late);
    check("added after the changes");
    late->setTitle(S("Item 0"));
    // The temporary Ref ends with this statement, so the menu's own reference keeps the item
    // alive.
    menu->addItem(NSMenuItem::initWithTitle(S("Last"), nullptr, nullptr).get());
    check("added after a title changed");
    EXPECT_EQ(menu->indexOfItemWithTitle(S("Last")), menu->numberOfItems() - 1);
    menu->removeAllItems();
    check("emptied");
}

// Filling a pop-up title by title keeps one item per title, the later one at the end, in a long
// list as in a short one; the selection stays with its item.
TEST(PopUpButton, ALongListKeepsOneItemPerTitle) {
    auto popUp = makeRef<NSPopUpButton>();
    for (int i = 0; i < 50; ++i)
        popUp->addItemWithTitle(NSString::fromUTF8(std::to_string(i)).get());
    popUp->selectItemAtIndex(40);
    // Each title already exists, so each call moves one to the end and the count stays 50. Title
    // 10 comes twice and must end behind 45, which gives the tail 45, 10, 49, 0.
    for (int i : {10, 45, 10, 49, 0})
        popUp->addItemWithTitle(NSString::fromUTF8(std::to_string(i)).get());
    ASSERT_EQ(popUp->numberOfItems(), 50);
    std::vector<std::string> titles;
    for (long i = 0; i < popUp->numberOfItems(); ++i)
        titles.push_back(popUp->itemAtIndex(i)->title()->utf8());
    EXPECT_EQ(std::vector<std::string>(titles.end() - 4, titles.end()),
              (std::vector<std::string>{"45", "10", "49", "0"}));
    EXPECT_EQ(titles[0], "1");
    EXPECT_EQ(popUp->selectedItem()->title()->utf8(), "40");
    // Nine titles (1 to 9) and 29 more (11 to 39) stand before "40", so its index is 38.
    EXPECT_EQ(popUp->indexOfSelectedItem(), 38) << "after the removals of 0 and 10 before it";
}

TEST(PopUpButton, SelectionFollowsItsItem) {
    auto popUp = makeRef<NSPopUpButton>();
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    popUp->addItemWithTitle(S("Monthly"));
    popUp->addItemWithTitle(S("Weekly"));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0) << "the first item is selected";

    popUp->selectItemAtIndex(1);
    // Kept to compare identity later: after "Monthly" is replaced, the selection must be this same
    // item at its new index, not just one with an equal title.
    NSMenuItem* weekly = popUp->selectedItem();
    ASSERT_NE(weekly, nullptr);
    EXPECT_EQ(weekly->title()->utf8(), "Weekly");
    popUp->selectItemAtIndex(2);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1) << "an index past the end changes nothing";

    // Adding an existing title replaces that item; the selection stays with its item.
    popUp->addItemWithTitle(S("Monthly"));
    EXPECT_EQ(popUp->numberOfItems(), 2);
    EXPECT_EQ(popUp->itemAtIndex(1)->title()->utf8(), "Monthly");
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
    EXPECT_EQ(popUp->selectedItem(), weekly);

    // Goes through the menu, not the pop-up button. "Monthly" is still there, yet the selection
    // does not pass to it.
    popUp->menu()->removeItemAtIndex(0);
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1) << "the selected item left the menu";
    EXPECT_EQ(popUp->selectedItem(), nullptr);

    popUp->selectItemAtIndex(0);
    // -1 clears the selection, whereas an index past the end leaves it alone.
    popUp->selectItemAtIndex(-1);
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    popUp->selectItemAtIndex(0);
    popUp->removeAllItems();
    EXPECT_EQ(popUp->numberOfItems(), 0);
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);

    // A selected item that moved (an item before it taken out through the menu) stays selected
    // as titles are added; once it left the menu, the next title added is the selection.
    for (const char* title : {"Monthly", "Weekly", "Daily"}) popUp->addItemWithTitle(S(title));
    popUp->selectItemAtIndex(1);
    popUp->menu()->removeItemAtIndex(0);
    popUp->addItemWithTitle(S("Yearly"));
    EXPECT_EQ(popUp->selectedItem()->title()->utf8(), "Weekly");
    // "Weekly" goes while selected, leaving "Daily" and "Yearly" with no selection. The next add
    // must select the new item at index 2, not the first in the list.
    popUp->menu()->removeItemAtIndex(0);
    popUp->addItemWithTitle(S("Hourly"));
    ASSERT_NE(popUp->selectedItem(), nullptr);
    EXPECT_EQ(popUp->selectedItem()->title()->utf8(), "Hourly");
    EXPECT_EQ(popUp->indexOfSelectedItem(), popUp->numberOfItems() - 1);
}

TEST(PopUpButton, UserChoiceSelectsThenSendsTheAction) {
    auto recorder = makeRef<Recorder>();
    auto popUp = makeRef<NSPopUpButton>();
    popUp->addItemWithTitle(S("Monthly"));
    popUp->addItemWithTitle(S("Weekly"));
    popUp->setTarget(recorder.get());
    popUp->setAction(clickedAction());

    popUp->performSelectItemAtIndex(1);
    ASSERT_EQ(recorder->selections.size(), 1u);
    EXPECT_EQ(recorder->selections[0], 1) << "the target sees the new selection";

    // An index past the end is tried while the control is enabled, then a good index while it is
    // disabled, so each refusal has a single cause. The selection must stay at 1 through both.
    popUp->performSelectItemAtIndex(2);
    popUp->setEnabled(false);
    popUp->performSelectItemAtIndex(0);
    EXPECT_EQ(recorder->selections.size(), 1u) << "no action for a bad index or when disabled";
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
}

TEST(Box, Title) {
    auto box = makeRef<NSBox>();
    EXPECT_EQ(box->title()->length(), 0u);
    auto title = S("Billing code");
    box->setTitle(title);
    // An absent title is ignored, so the box still returns the same object as before.
    box->setTitle(nullptr);
    EXPECT_EQ(box->title(), title);
}

TEST(Color, SharedColoursAndClampedComponents) {
    // Compares pointers: repeated calls must return one shared object, which lets other tests
    // check a colour by identity.
    EXPECT_EQ(NSColor::blackColor(), NSColor::blackColor());
    EXPECT_NE(NSColor::blackColor(), NSColor::grayColor());
    EXPECT_EQ(NSColor::grayColor()->redComponent(), 0.5);
    EXPECT_EQ(NSColor::blackColor()->alphaComponent(), 1.0);

    // The arguments are red, green, blue and alpha. 2.0 is cut to 1.0 and -1.0 to 0.0, while 0.25
    // is in range and stays. NaN compares false with both bounds, so a plain clamp could let it
    // through.
    auto odd = makeRef<NSColor>(2.0, -1.0, std::nan(""), 0.25);
    EXPECT_EQ(odd->redComponent(), 1.0);
    EXPECT_EQ(odd->greenComponent(), 0.0);
    EXPECT_EQ(odd->blueComponent(), 0.0) << "not a number reads as 0";
    EXPECT_EQ(odd->alphaComponent(), 0.25);
}

}  // namespace
