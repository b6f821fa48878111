// The panel under the host's calls, in the orders a host may choose: the view, show, restore,
// save, print and summary, with the bundle's interface-file loading offered, failing or counted.
#include <gtest/gtest.h>

#include <string>

#include "settings/RecordValues.h"
#include "tests/support/PanelHost.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

namespace {

using Loading = StandInBundle::Loading;

const RecordKeyStrings& keys() { return recordKeyStrings(); }

// An object that is absent or not a string gives "(none)", which keeps it apart from a string that
// is present but empty.
std::string textOf(Object* object) {
    auto* text = kindCast<NSString>(object);
    return text ? text->utf8() : "(none)";
}

class Lifecycle : public ::testing::Test {
protected:
    // The titles come from the language tables, so the language is fixed here and does not depend
    // on the user's environment. It is declared before the pool and so is still set while the pool
    // is emptied.
    ScopedEnv languages{"PDE_LANGUAGES", "en"};
    AutoreleasePool pool;
};

TEST_F(Lifecycle, TheViewIsLoadedOnceAndTheControlsSetUpOnce) {
    PanelHost host;
    NSView* view = host.panel().panelView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(host.f().hasInited);
    // Holding the title keeps its address from being used again for a new string, so the pointer
    // comparison below really shows that the title was not replaced.
    Ref<NSString> title(host.f().mainCodeCB->title());
    EXPECT_EQ(host.panel().panelView(), view);
    EXPECT_EQ(host.bundle().loads(), 1);
    EXPECT_EQ(host.f().mainCodeCB->title(), title.get()) << "set up only the first time";
    EXPECT_FALSE(host.f().isPanelViewRetain) << "the view is the host's to keep";
}

TEST_F(Lifecycle, WhileLoadingFailsEachCallTriesAgain) {
    PanelHost failing(true, Loading::Failing);
    EXPECT_EQ(failing.panel().panelView(), nullptr);
    EXPECT_EQ(failing.panel().panelView(), nullptr);
    // Failed attempts are counted too: a failure is not remembered, and each request for the view
    // goes back to the bundle.
    EXPECT_EQ(failing.bundle().loads(), 2);
    EXPECT_TRUE(failing.f().hasInited) << "the set-up runs, on absent controls";

    PanelHost notOffered(true, Loading::NotOffered);
    EXPECT_EQ(notOffered.panel().panelView(), nullptr);
    EXPECT_EQ(notOffered.bundle().loads(), 0);
    // Without controls every host call still succeeds and the summary is empty.
    Object* error = notOffered.settings();
    EXPECT_TRUE(notOffered.panel().restoreValuesAndReturnError(&error));
    EXPECT_TRUE(notOffered.panel().saveValuesAndReturnError(&error));
    // The pointer was preset to the settings object and not to null, so a write of null would be
    // noticed as well.
    EXPECT_EQ(error, notOffered.settings()) << "the error place is never written";
    EXPECT_TRUE(notOffered.panel().shouldPrint());
    EXPECT_EQ(notOffered.panel().summaryInfo()->count(), 0u);
}

TEST_F(Lifecycle, ARestoreBeforeTheViewLoadsAndHoldsItUntilTheEnd) {
    PanelHost host;
    host.set(keys().mainCodeSwitch, S("1"));
    // Codes are stored in the settings as the hexadecimal digits of their bytes: 41 is A and 42 is
    // B, so the text field has to show AB.
    host.set(keys().mainCode, S("4142"));
    ASSERT_TRUE(host.panel().restoreValuesAndReturnError(nullptr));
    EXPECT_TRUE(host.f().isPanelViewRetain);
    EXPECT_TRUE(host.f().callRestoreValuesFunction);
    Ref<NSView> view(host.f().panelView_);
    ASSERT_TRUE(view);
    EXPECT_EQ(host.f().mainCodeText->stringValue()->utf8(), "AB");
    EXPECT_EQ(host.panel().panelView(), view.get());
    EXPECT_EQ(host.bundle().loads(), 1) << "the later request does not load again";
    // References still waiting in the pool are given up before the count is taken. What changes
    // across dropPanel() is then the panel's own reference alone.
    pool.drain();
    const long held = view->retainCount();
    host.dropPanel();
    EXPECT_EQ(view->retainCount(), held - 1) << "destruction gives up the panel's reference";
}

TEST_F(Lifecycle, AViewTheHostLoadsAfterAFailedRestoreStaysTheHosts) {
    PanelHost host(true, Loading::Failing);
    ASSERT_TRUE(host.panel().restoreValuesAndReturnError(nullptr));
    EXPECT_TRUE(host.f().isPanelViewRetain) << "recorded even when no view could be loaded";
    // The same panel now gets its view through the host's request, with the retain flag already
    // set by the failed restore.
    host.bundle().setLoading(Loading::Offered);
    Ref<NSView> view(host.panel().panelView());
    ASSERT_TRUE(view);
    pool.drain();
    const long held = view->retainCount();
    host.dropPanel();
    // The flag alone does not prove that a reference is held. A release based on it would take
    // away one that belongs to the host, and the count would be one lower here.
    EXPECT_EQ(view->retainCount(), held) << "the panel never took a reference to this view";
}

TEST_F(Lifecycle, PrintingWithoutRestoreOrSaveRunsBoth) {
    PanelHost host;
    host.set(keys().mainCodeSwitch, S("1"));
    host.set(keys().mainCode, S("4142"));
    // Any value other than 0 would do: the preference hooks set the flag back to 0, which is how
    // the test sees that they ran.
    host.f().prefHoldButtonFlag = 3;
    EXPECT_TRUE(host.panel().shouldPrint());
    EXPECT_TRUE(host.f().hasInited);
    EXPECT_TRUE(host.f().isPanelViewRetain);
    EXPECT_TRUE(host.f().callRestoreValuesFunction);
    EXPECT_TRUE(host.f().callSaveValuesFunction);
    EXPECT_EQ(host.f().mainCodeText->stringValue()->utf8(), "AB") << "restored first";
    // This value was already 4142 before the call, so it shows only that the save kept it. The
    // next two values were not set by the test, and their presence shows that a save ran.
    EXPECT_EQ(host.value(keys().mainCode), "4142") << "then saved";
    EXPECT_EQ(host.value(keys().mainCode2).size(), 24u);
    EXPECT_EQ(host.value(keys().spoolTime).size(), 62u);
    EXPECT_EQ(host.f().prefHoldButtonFlag, 0u) << "the preference hooks ran";
}

TEST_F(Lifecycle, PrintingAfterTheHostRestoredAndSavedRepeatsNeither) {
    PanelHost host;
    ASSERT_NE(host.showView(), nullptr);
    ASSERT_TRUE(host.panel().restoreValuesAndReturnError(nullptr));
    host.f().mainCodeCB->performClick();
    // The saved form of this text is 6669727374, one pair of digits for each letter: 66 f, 69 i,
    // 72 r, 73 s, 74 t.
    host.f().mainCodeText->setStringValue(S("first"));
    ASSERT_TRUE(host.panel().saveValuesAndReturnError(nullptr));
    // The controls and the print settings change after both ran.
    host.f().mainCodeText->setStringValue(S("second"));
    host.set(keys().subCodeSwitch, S("1"));
    host.f().prefHoldButtonFlag = 3;
    EXPECT_TRUE(host.panel().shouldPrint());
    // A second save would have stored the digits of "second", and a second restore would have put
    // "first" back in the text field. The two checks together rule out both.
    EXPECT_EQ(host.value(keys().mainCode), "6669727374") << "no second save";
    EXPECT_EQ(host.f().mainCodeText->stringValue()->utf8(), "second") << "no second restore";
    EXPECT_EQ(host.f().prefHoldButtonFlag, 0u);

    // Without print settings the preference hooks do not run.
    PanelHost none(false);
    none.showView();
    // The flag is set again so that its staying at 3 shows the hooks were skipped, while printing
    // is still allowed.
    none.f().prefHoldButtonFlag = 3;
    EXPECT_TRUE(none.panel().shouldPrint());
    EXPECT_EQ(none.f().prefHoldButtonFlag, 3u);
}

TEST_F(Lifecycle, AShowSetsTheControlsUpAndTheOtherCallsChangeNothing) {
    PanelHost host;
    host.panel().willShow();
    EXPECT_TRUE(host.f().hasInited);
    // The set-up can therefore run before there are any controls, and the controls' absence must
    // not stop it.
    EXPECT_EQ(host.bundle().loads(), 0) << "showing does not load the view";

    PanelHost loaded;
    loaded.showView();
    loaded.f().mainCodeText->setStringValue(S("kept"));
    const std::size_t count = loaded.settings()->count();
    EXPECT_TRUE(loaded.panel().shouldHide());
    EXPECT_TRUE(loaded.panel().shouldShowHelp());
    // The first call names one of the panel's own option keys and the second passes nothing at
    // all. Neither may touch the settings or the text.
    loaded.panel().PPDOptionKeyValueDidChange(S("QZMainCode"), S("Other"));
    loaded.panel().PPDOptionKeyValueDidChange(nullptr, nullptr);
    EXPECT_EQ(loaded.settings()->count(), count);
    EXPECT_EQ(loaded.f().mainCodeText->stringValue()->utf8(), "kept");
}

TEST_F(Lifecycle, TheSummaryListsTitlesAndCodes) {
    PanelHost host;
    EXPECT_EQ(host.panel().summaryInfo()->count(), 0u) << "nothing before the set-up";
    host.showView();
    const std::string mainTitle = host.f().mainCodeCB->title()->utf8();
    const std::string subTitle = host.f().subCodeCB->title()->utf8();
    // The titles are the keys of the summary, so the counts below hold only while the two differ.
    ASSERT_NE(mainTitle, subTitle);
    host.f().subCodeText->setStringValue(S("S-1"));

    Ref<NSDictionary> summary = host.panel().summaryInfo();
    // Two entries for the codes and one for the display order make three.
    ASSERT_EQ(summary->count(), 3u);
    EXPECT_EQ(textOf(summary->objectForKey(host.f().mainCodeCB->title())), "")
        << "an empty code is shown as the empty text";
    EXPECT_EQ(textOf(summary->objectForKey(host.f().subCodeCB->title())), "S-1")
        << "whatever the check box says";
    // A dictionary gives no order to its entries, so the order of the titles travels in an array
    // of its own, main code first.
    auto* order = kindCast<NSArray>(summary->objectForKey(S("Summary Display Order")));
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->count(), 2u);
    EXPECT_EQ(textOf(order->objectAtIndex(0)), mainTitle);
    EXPECT_EQ(textOf(order->objectAtIndex(1)), subTitle);

    // Two equal titles: one entry, holding the sub code, and the title twice in the order.
    host.f().mainCodeText->setStringValue(S("M-1"));
    host.f().subCodeCB->setTitle(host.f().mainCodeCB->title());
    summary = host.panel().summaryInfo();
    // The shared title leaves one code entry, and the display order is the second. The sub code is
    // stored after the main code under the same key, so S-1 replaces M-1.
    EXPECT_EQ(summary->count(), 2u);
    EXPECT_EQ(textOf(summary->objectForKey(host.f().mainCodeCB->title())), "S-1");
    order = kindCast<NSArray>(summary->objectForKey(S("Summary Display Order")));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->count(), 2u);

    // An absent check box gives neither an entry nor a place in the order.
    host.f().subCodeCB = nullptr;
    summary = host.panel().summaryInfo();
    // What is left is the main code's entry and the display order, which now has a single title.
    EXPECT_EQ(summary->count(), 2u);
    order = kindCast<NSArray>(summary->objectForKey(S("Summary Display Order")));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->count(), 1u);
}

}  // namespace
