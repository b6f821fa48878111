// The panel's PPD selection: the position of an option's current choice in a PPD record that
// libcups has marked, and the choice a pop-up or a two-state button selects, with and without the
// host's constraint check.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "billingcode/ppdchoice.h"
#include "host/PlugInHost.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"
#include "tests/ppdutil/PPDFixtures.h"
#include "tests/support/PanelAccess.h"
#include "tests/support/Texts.h"

namespace {

using Choice = OrlentaPrintPdeTamselBCPDEChoice;

// A panel made by a dialog whose host hands over `ppd` when it checks constraints.
struct PanelUnderHost {
    // The PPD record is only lent, so the caller's PPDFile must outlive this object. With
    // checksConstraints false the panel ends up without a PPD record, although the host was given
    // one.
    PanelUnderHost(ppd_file_t* ppd, bool checksConstraints)
        : host(makeRef<HostCallback>(makeRef<PMPrintSession>(), makeRef<PMPrintSettings>(), ppd,
                                     checksConstraints)),
          panel(OrlentaPrintPdeTamselBC::alloc()) {
        panel->initWithCallback(host.get());
    }
    // Members are built in the order declared here: the host must come first, since the
    // constructor body hands it to the panel, and it is released after the panel.
    Ref<HostCallback> host;
    Ref<OrlentaPrintPdeTamselBC> panel;
};

// The two fallback texts tell an empty place from a wrapper whose keyword has no ASCII title.
std::string keyword(const Ref<Choice>& choice) {
    if (!choice) return "(none)";
    NSString* title = choice->ppdTitle();
    return title ? title->utf8() : "(no title)";
}

// The panel looks for a marked choice under the key and takes its position among the option's
// choices. If that yields nothing it falls back to the position of the option's default keyword,
// and to -1 when no choice has that keyword.
TEST(IndexOfMarkedOption, MarkedChoiceElseDefault) {
    struct Case {
        const char* why;
        // Without the record the panel cannot see marks at all. In the row that marks "Lower",
        // position 2, it therefore answers 1, the default "Middle".
        bool hostGivesPPD;  // a host that checks constraints hands the panel its PPD record
        bool markDefaults;
        const char* marked;  // "OPTION=CHOICE" marked after the defaults, or none
        const char* option;
        // The key is passed apart from the option so that the two can disagree or the key be
        // missing; either way the option's default decides.
        const char* key;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"the marked third choice", true, false, "QZTray=Lower", "QZTray", "QZTray", 2},
        {"nothing marked: the default, second", true, false, nullptr, "QZTray", "QZTray", 1},
        {"nothing marked: the default, first", true, false, nullptr, "QZSort", "QZSort", 0},
        {"defaults, then another choice", true, true, "QZSort=True", "QZSort", "QZSort", 1},
        {"the defaults marked", true, true, nullptr, "QZTray", "QZTray", 1},
        {"no choice has the default", true, true, nullptr, "QZFinisher", "QZFinisher", -1},
        {"marked, no default", true, false, "QZFinisher=Fold", "QZFinisher", "QZFinisher", 1},
        {"no PPD record: the default", false, true, "QZTray=Lower", "QZTray", "QZTray", 1},
        {"no PPD record, no default", false, true, nullptr, "QZFinisher", "QZFinisher", -1},
        // Another option's marked choice is not one of this option's: its default stands.
        {"the key of another option", true, true, "QZSort=True", "QZTray", "QZSort", 1},
        {"no key", true, false, "QZTray=Lower", "QZTray", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Marks stay in the record, so each row opens the file anew.
        PPDFile ppd = openFixture(kOptionsPPD);
        ASSERT_TRUE(ppd);
        // The defaults must be marked before the row's own choice: ppdMarkDefaults resets the
        // marks, and in the other order it would undo that choice.
        if (c.markDefaults) markDefaults(ppd);
        if (c.marked) {
            const std::string marked = c.marked;
            // For "QZSort=True" the sign is at index 6, so the option is the first six characters
            // and the choice starts at 7.
            const auto equals = marked.find('=');
            mark(ppd, marked.substr(0, equals).c_str(), marked.substr(equals + 1).c_str());
        }
        PanelUnderHost dialog(ppd.get(), c.hostGivesPPD);
        // The rows without a record mean something only if the panel really holds none, so this is
        // checked before the position is.
        ASSERT_EQ(fields(*dialog.panel).ppd, c.hostGivesPPD ? ppd.get() : nullptr);
        EXPECT_EQ(dialog.panel->indexOfMarkedOption(option(ppd, c.option), c.key), c.expected);
    }

    PPDFile ppd = openFixture(kOptionsPPD);
    PanelUnderHost dialog(ppd.get(), true);
    // With no option there is neither a list of choices nor a default to search, so even a valid
    // key gives -1.
    EXPECT_EQ(dialog.panel->indexOfMarkedOption(nullptr, "QZTray"), -1);
}

// The two forms of selection on one option each: a pop-up of QZTray's choices with its third
// ("Lower") selected, and a button over QZSort's two choices, on (the second, "True").
class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        ppd_ = openFixture(kOptionsPPD);
        ASSERT_TRUE(ppd_);
        trays_ = ArrayFromPPDOption(option(ppd_, "QZTray"));
        sorts_ = ArrayFromPPDOption(option(ppd_, "QZSort"));
        ASSERT_TRUE(trays_ && sorts_);
        // Filling the pop-up leaves nothing selected, so the selection must be made after it.
        InitPopUpFromArray(popUp_.get(), trays_.get(), getEncodingFromPPD(ppd_.get()));
        popUp_->selectItemAtIndex(2);
        button_->setButtonType(NSSwitchButton);
        button_->setState(NSOnState);
    }
    // This returns a new reference to the wrapper already in the list, so comparing it with a
    // selected choice tests for the same object and not merely the same keyword.
    Ref<Choice> tray(std::size_t index) {
        return Ref<Choice>(kindCast<Choice>(trays_->objectAtIndex(index)));
    }
    Ref<Choice> sort(std::size_t index) {
        return Ref<Choice>(kindCast<Choice>(sorts_->objectAtIndex(index)));
    }

    // Declared first and so destroyed last, because the wrappers in both lists point into this
    // record.
    PPDFile ppd_;
    Ref<NSArray> trays_;
    Ref<NSArray> sorts_;
    Ref<NSPopUpButton> popUp_ = makeRef<NSPopUpButton>();
    Ref<NSButton> button_ = makeRef<NSButton>();
};

TEST_F(Selection, HostAcceptsRefusesOrIsNotAsked) {
    struct Case {
        const char* why;
        bool checksConstraints;
        bool refuses;
        bool startsFull;  // the place holds the option's first choice on entry, else none
        bool takesSelection;
        // The number of questions one getSelection call puts to the host. Each row makes two calls
        // on one host, so the count is checked again at twice this value.
        int checks;
    };
    const Case cases[] = {
        {"no constraint handling, empty place", false, false, false, true, 0},
        {"no constraint handling, full place", false, false, true, true, 0},
        // A host that does not check constraints is never asked, refusing or not.
        {"no constraint handling, a refusing host", false, true, true, true, 0},
        {"the host accepts", true, false, false, true, 1},
        {"the host accepts over a full place", true, false, true, true, 1},
        {"the host refuses: the place stays empty", true, true, false, false, 1},
        {"the host refuses: the place keeps its choice", true, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new host for each row starts its count of checks at zero.
        PanelUnderHost dialog(ppd_.get(), c.checksConstraints);
        dialog.host->setRefuseChanges(c.refuses);

        Ref<Choice> fromPopUp = c.startsFull ? tray(0) : nullptr;
        dialog.panel->getSelection(fromPopUp, popUp_.get(), S("QZTray"));
        // When the host refuses, the place is left exactly as it was: a full one still holds
        // choice 0, an empty one stays empty. The new choice is never stored first and taken back.
        EXPECT_EQ(fromPopUp, c.takesSelection ? tray(2) : (c.startsFull ? tray(0) : nullptr));
        EXPECT_EQ(dialog.host->constraintChecks(), c.checks);

        Ref<Choice> fromButton = c.startsFull ? sort(0) : nullptr;
        dialog.panel->getSelection(fromButton, sorts_.get(), button_.get(), S("QZSort"));
        EXPECT_EQ(fromButton, c.takesSelection ? sort(1) : (c.startsFull ? sort(0) : nullptr));
        EXPECT_EQ(dialog.host->constraintChecks(), 2 * c.checks);
    }
}

// The button's state serves as the position in the list: off is 0, "False", and on is 1, "True".
// The same place is used for all three calls, so each result has to replace the one before it.
TEST_F(Selection, ButtonOffTakesTheFirstChoiceAndOnTheSecond) {
    PanelUnderHost dialog(ppd_.get(), true);
    Ref<Choice> selected;
    button_->setState(NSOffState);
    dialog.panel->getSelection(selected, sorts_.get(), button_.get(), S("QZSort"));
    EXPECT_EQ(keyword(selected), "False");
    button_->performClick();
    dialog.panel->getSelection(selected, sorts_.get(), button_.get(), S("QZSort"));
    EXPECT_EQ(keyword(selected), "True");
    // An absent button reads as off.
    dialog.panel->getSelection(selected, sorts_.get(), nullptr, S("QZSort"));
    EXPECT_EQ(keyword(selected), "False");
    // One question for each call, the call without a button included: it selects a choice like any
    // other and is not skipped.
    EXPECT_EQ(dialog.host->constraintChecks(), 3);
}

// A host that records what it is asked.
class RecordingHost final : public PDEPlugInCallbackProtocol {
public:
    // Selecting needs neither session, settings nor PPD record, so this host hands over none of
    // them.
    PMPrintSession* printSession() override { return nullptr; }
    PMPrintSettings* printSettings() override { return nullptr; }
    ppd_file_s* ppdFile() override { return nullptr; }
    // This answer is what makes the panel ask; with false the list below would stay empty.
    bool respondsToWillChangePPDOptionKeyValue() const override { return true; }
    bool willChangePPDOptionKeyValue(const NSString* option, const NSString* choice) override {
        // The texts are copied, so the record does not depend on how long the panel's strings
        // live.
        asked.emplace_back(option ? option->utf8() : "(none)", choice ? choice->utf8() : "(none)");
        return true;
    }
    std::vector<std::pair<std::string, std::string>> asked;
};

TEST_F(Selection, TheHostIsAskedForTheOptionKeyAndTheChoiceKeyword) {
    auto host = makeRef<RecordingHost>();
    Ref<OrlentaPrintPdeTamselBC> panel = OrlentaPrintPdeTamselBC::alloc();
    panel->initWithCallback(host.get());
    Ref<Choice> selected;
    panel->getSelection(selected, popUp_.get(), S("QZTray"));
    panel->getSelection(selected, sorts_.get(), button_.get(), S("QZSort"));
    using Asked = std::vector<std::pair<std::string, std::string>>;
    // The pairs are in call order. The second half is the choice's PPD keyword, not the title
    // shown in the menu.
    EXPECT_EQ(host->asked, (Asked{{"QZTray", "Lower"}, {"QZSort", "True"}}));
}

TEST_F(Selection, NoWrapperAtThePositionLeavesThePlaceAndAsksNothing) {
    PanelUnderHost dialog(ppd_.get(), true);
    // "Middle" is a choice that none of the calls below would pick if a bad position were bent to
    // the first, second or last choice of its list, so any store into the place shows.
    const Ref<Choice> before = tray(1);

    auto unselected = makeRef<NSPopUpButton>();
    InitPopUpFromArray(unselected.get(), trays_.get(), NSUTF8StringEncoding);  // selects nothing
    auto plainItem = makeRef<NSPopUpButton>();
    // The first item added to an empty pop-up becomes the selected one, so this case gets past the
    // test for a selection and fails only for want of a wrapper.
    plainItem->addItemWithTitle(S("No choice behind me"));  // selected, no represented object
    ASSERT_EQ(plainItem->indexOfSelectedItem(), 0);
    struct PopUpCase {
        const char* why;
        NSPopUpButton* popUp;
    };
    for (const PopUpCase& c : {PopUpCase{"no selected item", unselected.get()},
                               PopUpCase{"an item without a wrapper", plainItem.get()},
                               PopUpCase{"no pop-up", nullptr}}) {
        SCOPED_TRACE(c.why);
        Ref<Choice> place = before;
        dialog.panel->getSelection(place, c.popUp, S("QZTray"));
        EXPECT_EQ(place, before);
    }

    // State on asks for position 1. This list ends at 0, and the next one has a text there, so
    // neither offers a wrapper.
    Ref<NSArray> one = NSArray::array();
    one->addObject(sorts_->objectAtIndex(0));
    Ref<NSArray> textSecond = NSArray::array();
    textSecond->addObject(sorts_->objectAtIndex(0));
    textSecond->addObject(S("True"));
    struct ButtonCase {
        const char* why;
        long state;
        const NSArray* list;
    };
    // A state is used only if it is 0 or 1. State 2 is refused although the tray list has a third
    // choice, and 1L << 40 has only zeros in its low 32 bits, so narrowing it to int before the
    // test would turn it into a valid 0.
    const ButtonCase buttonCases[] = {
        {"mixed state", NSMixedState, sorts_.get()},
        {"state 2, even with a third choice", 2, trays_.get()},
        {"a large state", 1L << 40, trays_.get()},
        {"on, with one choice", NSOnState, one.get()},
        {"on, with a text second", NSOnState, textSecond.get()},
        {"off, with no list", NSOffState, nullptr},
    };
    for (const ButtonCase& c : buttonCases) {
        SCOPED_TRACE(c.why);
        button_->setState(c.state);
        Ref<Choice> place = before;
        dialog.panel->getSelection(place, c.list, button_.get(), S("QZSort"));
        EXPECT_EQ(place, before);
    }
    // This host does check constraints, so zero after nine calls shows that the wrapper is looked
    // up before the host is asked.
    EXPECT_EQ(dialog.host->constraintChecks(), 0);
}

}  // namespace
