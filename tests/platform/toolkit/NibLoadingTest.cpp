// Interface-file loading: a good file fills the owner's outlets and binds its actions; every bad
// file is refused whole, leaving every outlet as it was.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle/NSBundle.h"
#include "platform/bundle/NibLoading.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

// An owner with the outlets and actions of a billing-code panel. Its actions record the state
// of the check box at the moment they run.
class PanelOwner : public Object, public NibOwner {
public:
    // Checks the name and the object's kind together and changes nothing, so it can be asked
    // before an outlet is set. panelView asks just for a view, while mainCodeCB asks for a button,
    // so a text field there gives false, as in OutletOfWrongKind below.
    bool canSetOutlet(std::string_view name, Object* object) const override {
        if (name == "panelView") return isKindOf<NSView>(object);
        if (name == "holdButton" || name == "mainCodeCB") return isKindOf<NSButton>(object);
        if (name == "billingCodeBox") return isKindOf<NSBox>(object);
        if (name == "mainCodeText") return isKindOf<NSTextField>(object);
        if (name == "periodPopUp") return isKindOf<NSPopUpButton>(object);
        return false;
    }
    // Stores plain pointers and takes no reference, so the owner does not keep its views alive.
    // The counter goes up at each call whatever the name, so a count of 0 after a refused file
    // shows that no outlet was even tried.
    void setOutlet(std::string_view name, Object* object) override {
        if (name == "panelView") panelView = kindCast<NSView>(object);
        if (name == "holdButton") holdButton = kindCast<NSButton>(object);
        if (name == "mainCodeCB") mainCodeCB = kindCast<NSButton>(object);
        if (name == "billingCodeBox") billingCodeBox = kindCast<NSBox>(object);
        if (name == "mainCodeText") mainCodeText = kindCast<NSTextField>(object);
        if (name == "periodPopUp") periodPopUp = kindCast<NSPopUpButton>(object);
        ++outletsSet;
    }
    // The cast turns a pointer to a PanelOwner method into the general action type, so the action
    // may be called only on an object that really is a PanelOwner; actionTarget() supplies it.
    // Null for an unknown name makes the loader refuse the file.
    SEL actionNamed(std::string_view name) const override {
        if (name == "mainCodeCBProc:") return static_cast<SEL>(&PanelOwner::mainCodeCBProc);
        if (name == "holdButtonProc:") return static_cast<SEL>(&PanelOwner::holdButtonProc);
        return nullptr;
    }
    Object* actionTarget() override { return this; }

    void mainCodeCBProc(Object* sender) {
        EXPECT_EQ(sender, mainCodeCB);
        // The state is read while the action runs, so each entry shows what the check box had
        // become by then. This needs the mainCodeCB outlet, which a good load has set before a
        // click can come.
        mainCodeStates.push_back(send(mainCodeCB, &NSButton::state));
    }
    void holdButtonProc(Object*) { ++holdClicks; }

    NSView* panelView = nullptr;
    NSButton* holdButton = nullptr;
    NSButton* mainCodeCB = nullptr;
    NSBox* billingCodeBox = nullptr;
    NSTextField* mainCodeText = nullptr;
    NSPopUpButton* periodPopUp = nullptr;
    int outletsSet = 0;
    std::vector<long> mainCodeStates;
    int holdClicks = 0;
};

class NibLoading : public testing::Test {
protected:
    Ref<NSBundle> bundle = makeRef<NSBundle>(std::string(BC_TEST_DATA) + "/toolkit/Nib.plugin",
                                             NSDictionary::dictionary());
    Ref<PanelOwner> owner = makeRef<PanelOwner>();
    // Declared last, so it is destroyed first: objects the loads left in the pool are released
    // while the owner and the bundle still exist.
    AutoreleasePool pool;
};

TEST_F(NibLoading, GoodFileFillsOutletsAndBindsActions) {
    NSArray* topLevel = nullptr;
    ASSERT_TRUE(bundle->loadNibNamed(NSString::fromUnits(u"Panel").get(), owner.get(), &topLevel));
    EXPECT_EQ(owner->outletsSet, 6);

    ASSERT_NE(topLevel, nullptr);
    ASSERT_EQ(topLevel->count(), 2u);
    // Outlets must lie in the tree of the first top-level object, so the panel view has to be at
    // index 0.
    EXPECT_EQ(topLevel->objectAtIndex(0), owner->panelView);
    EXPECT_EQ(owner->panelView->frame(), NSMakeRect(0, 0, 420, 160));

    ASSERT_NE(owner->billingCodeBox, nullptr);
    EXPECT_EQ(owner->panelView->viewWithIdentifier("mainCodeText"), owner->mainCodeText)
        << "a view that fills an outlet is known by the outlet's name";
    EXPECT_EQ(owner->panelView->viewWithIdentifier("panelView"), owner->panelView);
    EXPECT_EQ(owner->panelView->viewWithIdentifier("noSuchOutlet"), nullptr);
    EXPECT_EQ(owner->panelView->viewWithIdentifier(""), nullptr);
    EXPECT_EQ(owner->billingCodeBox->title()->utf8(), "Billing code");
    EXPECT_EQ(owner->billingCodeBox->superview(), owner->panelView);
    ASSERT_EQ(owner->billingCodeBox->subviews().size(), 4u);

    NSButton* checkBox = owner->mainCodeCB;
    ASSERT_NE(checkBox, nullptr);
    EXPECT_EQ(checkBox->buttonType(), NSSwitchButton);
    EXPECT_EQ(checkBox->title()->utf8(), "Main code");
    EXPECT_EQ(checkBox->tag(), 1);
    EXPECT_EQ(checkBox->target(), owner.get());
    EXPECT_TRUE(checkBox->isDescendantOf(owner->billingCodeBox));
    ASSERT_NE(owner->holdButton, nullptr);
    EXPECT_EQ(owner->holdButton->buttonType(), NSPushOnPushOffButton);

    ASSERT_NE(owner->mainCodeText, nullptr);
    // Editable, selectable and enabled are separate flags: this field is disabled and cannot be
    // edited, yet its text can be selected. The label below cannot even be selected.
    EXPECT_FALSE(owner->mainCodeText->isEditable());
    EXPECT_TRUE(owner->mainCodeText->isSelectable());
    EXPECT_FALSE(owner->mainCodeText->isEnabled());
    EXPECT_EQ(owner->mainCodeText->tag(), 2);
    auto* label = kindCast<NSTextField>(owner->billingCodeBox->subviews()[2].get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->stringValue()->utf8(), "Sub code");
    EXPECT_FALSE(label->isSelectable());

    ASSERT_NE(owner->periodPopUp, nullptr);
    EXPECT_EQ(owner->periodPopUp->numberOfItems(), 2);
    EXPECT_EQ(owner->periodPopUp->indexOfSelectedItem(), 0);

    // A user's clicks on the loaded controls reach the owner's actions.
    checkBox->performClick();
    checkBox->performClick();
    // The first click turns the box on and the second off. Recording 1 and then 0 shows that the
    // state changes before the action runs; the other order would give 0 and 1.
    EXPECT_EQ(owner->mainCodeStates, (std::vector<long>{1, 0}));
    owner->holdButton->performClick();
    EXPECT_EQ(owner->holdClicks, 1);
}

TEST_F(NibLoading, TopLevelObjectsLiveInThePoolUnlessKept) {
    Ref<NSView> kept;
    {
        // The innermost pool takes the loaded objects, so they are released when this block ends
        // and not with the fixture's pool.
        AutoreleasePool event;
        ASSERT_TRUE(
            bundle->loadNibNamed(NSString::fromUnits(u"Panel").get(), owner.get(), nullptr));
        ASSERT_NE(owner->panelView, nullptr);
        // This reference has to be taken before the block ends; afterwards panelView would point
        // to a freed view.
        kept = Ref<NSView>(owner->panelView);
    }
    EXPECT_EQ(kept->retainCount(), 1) << "only the owner's own reference is left";
    // mainCodeCB can still be read because the kept view holds its subviews. The owner's other
    // plain pointers depend on `kept` in the same way.
    EXPECT_EQ(owner->mainCodeCB->window(), nullptr);
    EXPECT_TRUE(owner->mainCodeCB->isDescendantOf(kept.get()));
}

TEST_F(NibLoading, BadFilesSetNoOutlet) {
    struct Case {
        const char16_t* name;
        const char* why;
    };
    const std::vector<Case> cases = {
        {u"Missing", "no such file"},
        {u"../Resources/Panel", "a name that is a path"},
        {u"Malformed", "a trailing comma and an unclosed object"},
        {u"UnknownOutlet", "the owner has no outlet noSuchOutlet"},
        {u"OutletOfWrongKind", "a text field for the check-box outlet"},
        {u"UnknownAction", "the owner has no action noSuchProc:"},
        {u"WrongKind", "a kind that does not exist"},
        {u"WrongFieldType", "a tag given as a string"},
        {u"FieldOfAnotherKind", "an action on a box"},
        {u"OutletTwice", "two objects for one outlet"},
        {u"TooDeep", "40 levels of subviews"},
        // Every name and kind is valid, but the field is a second top-level object, which the
        // pool frees once the owner has kept the first.
        {u"OutletOutsideView", "an outlet outside the kept view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new owner for each case starts with null outlets and a count of 0, so the checks below
        // speak of this load alone.
        auto fresh = makeRef<PanelOwner>();
        Ref<NSArray> stale = NSArray::array();
        NSArray* topLevel = stale.get();  // a value left from before: the load must reset it
        EXPECT_FALSE(
            bundle->loadNibNamed(NSString::fromUnits(c.name).get(), fresh.get(), &topLevel));
        EXPECT_EQ(topLevel, nullptr);
        EXPECT_EQ(fresh->outletsSet, 0);
        EXPECT_EQ(fresh->panelView, nullptr);
    }
}

TEST_F(NibLoading, ARefusedFileSaysWhyToTheCallerOrTheReasonChannel) {
    struct Case {
        const char16_t* name;
        // Pieces of the reason and not its full text: the file name with the .json the loader
        // adds, a place such as objects[0].subviews[0], the name or rule concerned. The words
        // around them are left free.
        std::vector<std::string> named;  // what the reason must name
    };
    const std::vector<Case> cases = {
        {u"OutletOutsideView",
         {"OutletOutsideView.json", "objects[1]", "\"mainCodeText\"", "outside objects[0]"}},
        {u"UnknownOutlet", {"objects[0].subviews[0]", "no outlet \"noSuchOutlet\""}},
        {u"WrongFieldType", {"\"tag\" must be an integer"}},
        {u"Malformed", {"Malformed.json", "parse error"}},
        {u"Missing", {"Missing.json", "no such interface file"}},
    };
    std::vector<std::string> reported;
    // The handler copies the reason, since a string_view need not outlive the call. It also refers
    // to `reported`, so it must be taken out before this test returns.
    DiagnosticHandler old = setDiagnosticHandler(
        [&reported](std::string_view reason) { reported.emplace_back(reason); });
    for (const Case& c : cases) {
        auto name = NSString::fromUnits(c.name);
        SCOPED_TRACE(name->utf8());
        std::string error;
        auto fresh = makeRef<PanelOwner>();
        EXPECT_FALSE(bundle->loadNibNamed(name.get(), fresh.get(), nullptr, &error));
        EXPECT_EQ(error.rfind("interface file ", 0), 0u) << error;
        for (const std::string& part : c.named)
            EXPECT_NE(error.find(part), std::string::npos) << error;
        EXPECT_TRUE(reported.empty()) << "a caller that asks for the reason gets it alone";

        // Without `error`, the same reason goes to the reason channel, and nothing to stderr.
        testing::internal::CaptureStderr();
        // The same owner serves again because the refused load left it unchanged. The comparison
        // with a one-element list below checks that the reason arrives once and in the same words.
        EXPECT_FALSE(bundle->loadNibNamed(name.get(), fresh.get(), nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(reported, std::vector<std::string>{error});
        reported.clear();
        EXPECT_EQ(fresh->outletsSet, 0);
    }
    // The checks in the loop are EXPECTs, which carry on after a failure, so this line is reached.
    // An ASSERT there would return with the handler still referring to a dead vector, and for the
    // same reason this stands before the ASSERT below.
    setDiagnosticHandler(std::move(old));

    std::string error = "stale";
    ASSERT_TRUE(
        bundle->loadNibNamed(NSString::fromUnits(u"Panel").get(), owner.get(), nullptr, &error));
    EXPECT_EQ(error, "stale") << "a load that works leaves the caller's text alone";
}

TEST_F(NibLoading, TheTextOfAFileLoadsAsTheFileDoes) {
    // The same rule as for files: an outlet lies in the first top-level object's tree.
    const std::string inside = R"({"objects": [
        {"kind": "view", "outlet": "panelView", "subviews": [
            {"kind": "box", "subviews": [{"kind": "textField", "outlet": "mainCodeText"}]}]},
        {"kind": "button", "action": "holdButtonProc:"}]})";
    NSArray* topLevel = nullptr;
    Status loaded = loadNibFromText(inside, owner.get(), &topLevel);
    ASSERT_TRUE(loaded) << loaded.reason();
    ASSERT_NE(topLevel, nullptr);
    // The button stands outside the first tree and is still accepted: the rule is for outlets, and
    // it has only an action.
    EXPECT_EQ(topLevel->count(), 2u);
    ASSERT_NE(owner->mainCodeText, nullptr);
    EXPECT_TRUE(owner->mainCodeText->isDescendantOf(owner->panelView));

    auto fresh = makeRef<PanelOwner>();
    const std::string outside = R"({"objects": [{"kind": "view"},
        {"kind": "view", "subviews": [{"kind": "textField", "outlet": "mainCodeText"}]}]})";
    loaded = loadNibFromText(outside, fresh.get(), &topLevel);
    EXPECT_FALSE(loaded);
    // The earlier load left its array in topLevel, so the null shows that a refused load resets
    // it.
    EXPECT_EQ(topLevel, nullptr);
    EXPECT_NE(loaded.reason().find("objects[1].subviews[0]"), std::string::npos) << loaded.reason();
    EXPECT_FALSE(loadNibFromText("", fresh.get(), &topLevel));
    // The shift binds before the or, so the length is 1048576 | 1 = 1048577 spaces, one more than
    // 2^20. The reason must speak of the size and not of a parse error.
    loaded = loadNibFromText(std::string(std::size_t{1} << 20 | 1, ' '), fresh.get(), &topLevel);
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.reason().find("larger than"), std::string::npos) << loaded.reason();
    EXPECT_EQ(fresh->outletsSet, 0);
}

TEST_F(NibLoading, TextThatIsNoJsonIsRefusedAtItsPlace) {
    const struct {
        // A std::string, so that the case with a NUL keeps it: its length of 17 covers 15
        // characters of JSON, a space and the NUL, which is therefore reported at column 17.
        std::string text;
        // Places count from 1 and name the first character that does not fit. In the first case
        // the comma is character 15 and the brace after it 16, hence column 16. In the second, the
        // 0 is in column 5 and the 1 that may not follow it in column 6.
        const char* place;  // what the reason must say
    } cases[] = {
        {"{\"objects\": [],}", "line 1, column 16"},            // a trailing comma
        {"{\n  \"objects\": [\n    01]}", "line 3, column 6"},  // a leading zero
        {"{\"objects\": []} x", "line 1, column 17: text after the value"},
        {std::string("{\"objects\": []} \0", 17), "line 1, column 17: text after the value"},
        {"{\"objects\": [\"\xed\xa0\x80\"]}", "ill-formed UTF-8"},  // an encoded surrogate
        {"{\"objects\": [\"\\ud800\"]}", "surrogate"},
        {"{\"objects\": [\"a\tb\"]}", "control character"},
        {"{\"objects\": [1e400]}", "too large"},
        {"{\"objects\": [", "the text ends"},
        {"", "line 1, column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto fresh = makeRef<PanelOwner>();
        Status loaded = loadNibFromText(c.text, fresh.get(), nullptr);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.reason().rfind("parse error at ", 0), 0u) << loaded.reason();
        EXPECT_NE(loaded.reason().find(c.place), std::string::npos) << loaded.reason();
        EXPECT_EQ(fresh->outletsSet, 0);
    }
    // A byte-order mark before the text, a field named twice (the last one counts) and numbers
    // of every form are JSON the loader reads.
    auto fresh = makeRef<PanelOwner>();
    // The later kind makes this a view and not a box, and the frame reads as -0, 15, 2 and 0.25.
    Status loaded = loadNibFromText(
        "\xEF\xBB\xBF{\"objects\": [{\"kind\": \"box\", \"kind\": \"view\", "
        "\"frame\": [-0, 1.5e1, 2E0, 0.25]}]}",
        fresh.get(), nullptr);
    EXPECT_TRUE(loaded) << loaded.reason();
}

TEST_F(NibLoading, TextNestedPastTheLimitIsRefusedAsSuch) {
    // 64 levels of arrays and objects hold a value; one more is refused for its depth, whether
    // the value is a number, a key or an empty array. Brackets inside a string are no levels.
    auto within = [](int levels, const std::string& inner) {
        return std::string(static_cast<std::size_t>(levels), '[') + inner +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    // An escaped quote and then 100 brackets, all in one string. A reader that took the escaped
    // quote for the end of the string would count the brackets as levels and refuse it for depth.
    const std::string deepString = "\"\\\"" + std::string(100, '[') + "\"";
    struct Case {
        std::string text;
        bool tooDeep;
    };
    // An empty array or object may be the 65th level, as it holds nothing: within(65, "") and 64
    // arrays around {} pass. A key inside that object, or a 66th bracket, goes over.
    const std::vector<Case> cases = {
        {within(64, "1"), false},        {within(65, "1"), true},
        {within(64, "{}"), false},       {within(64, "{\"k\": 1}"), true},
        {within(65, ""), false},         {within(66, ""), true},
        {within(64, deepString), false}, {"{\"objects\": " + deepString + "}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto fresh = makeRef<PanelOwner>();
        Status loaded = loadNibFromText(c.text, fresh.get(), nullptr);
        // Even the texts within the limit are refused, since they hold no list of objects to load:
        // they are bare arrays, or their "objects" field is a string. So the reason tells the
        // cases apart, not the result.
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.reason().find("nested deeper than 64 levels") != std::string::npos,
                  c.tooDeep)
            << loaded.reason();
        // Depth has wording of its own, and the texts within the limit are well-formed JSON, so
        // neither sort may be reported as a parse error.
        EXPECT_EQ(loaded.reason().find("parse error"), std::string::npos) << loaded.reason();
    }
}

TEST_F(NibLoading, AbsentArgumentsLoadNothing) {
    NSArray* topLevel = nullptr;
    // A null name or a null owner makes the load return false, and in the first call the owner,
    // though valid, is left untouched.
    EXPECT_FALSE(bundle->loadNibNamed(nullptr, owner.get(), &topLevel));
    EXPECT_FALSE(bundle->loadNibNamed(NSString::fromUnits(u"Panel").get(), nullptr, &topLevel));
    EXPECT_EQ(owner->outletsSet, 0);
}

}  // namespace
