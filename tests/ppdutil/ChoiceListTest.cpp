// The choice wrapper and the choice lists: titles made once, lists of an option's choices through
// libcups, look-ups by keyword and filling a pop-up menu.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "billingcode/ppdchoice.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"
#include "tests/ppdutil/PPDFixtures.h"
#include "tests/support/Texts.h"

namespace {

using Choice = OrlentaPrintPdeTamselBCPDEChoice;

// A choice record whose keyword and text bytes the test sets.
ppd_choice_t record(const char* keyword, const char* text) {
    ppd_choice_t choice{};
    // snprintf cuts a longer text to the field and ends it with a zero, so both fields of a record
    // made here are terminated.
    std::snprintf(choice.choice, sizeof choice.choice, "%s", keyword);
    std::snprintf(choice.text, sizeof choice.text, "%s", text);
    return choice;
}

// The wrapper keeps the pointer and not a copy, so the record must outlive it: the tests declare
// the record before the wrapper. A null record is allowed too.
Ref<Choice> wrap(ppd_choice_t* choice) {
    Ref<Choice> wrapper = Choice::alloc();
    EXPECT_EQ(wrapper->initWithChoice(choice), wrapper.get());
    return wrapper;
}

// A missing text reads as "(none)", which keeps it apart from an empty title, read as "".
std::string utf8(const NSString* text) { return text ? text->utf8() : "(none)"; }

// The pointer is borrowed. The list holds the reference, so the list must live on while the
// pointer is in use.
Choice* at(const NSArray& list, std::size_t index) {
    return kindCast<Choice>(list.objectAtIndex(index));
}

// Each row asks one wrapper twice, in two encodings. The first decoding that succeeds is cached
// and answers both calls; a failure is not cached, so the second call tries again with its own
// encoding.
TEST(ChoiceWrapper, UserTitleIsMadeOnceAndRetriedAfterAFailure) {
    struct Case {
        const char* why;
        const char* text;  // the choice's text bytes
        NSStringEncoding first;
        const char* firstTitle;  // UTF-8; "(none)" when no title results
        NSStringEncoding second;
        const char* secondTitle;
    };
    // The bytes C3 A9 74 C3 A9 make three characters in UTF-8 but five in Latin-1, so the title
    // shows which encoding fixed it. In "Caf\xE9" the last byte opens a multi-byte sequence that
    // nothing continues: UTF-8 rejects it, while Latin-1 reads one accented letter.
    const Case cases[] = {
        {"valid in both: the first fixes it", "\xC3\xA9t\xC3\xA9", NSUTF8StringEncoding,
         "\u00E9t\u00E9", NSISOLatin1StringEncoding, "\u00E9t\u00E9"},
        {"valid in both, the other way round", "\xC3\xA9t\xC3\xA9", NSISOLatin1StringEncoding,
         "\u00C3\u00A9t\u00C3\u00A9", NSUTF8StringEncoding, "\u00C3\u00A9t\u00C3\u00A9"},
        {"the first stays when the second could not decode it", "Caf\xE9",
         NSISOLatin1StringEncoding, "Caf\u00E9", NSUTF8StringEncoding, "Caf\u00E9"},
        {"invalid UTF-8, then Latin-1", "Caf\xE9", NSUTF8StringEncoding, "(none)",
         NSISOLatin1StringEncoding, "Caf\u00E9"},
        {"Shift_JIS bytes fail in ASCII, then decode", "\x83\x4E\x83\x8A\x83\x41",
         NSASCIIStringEncoding, "(none)", NSShiftJISStringEncoding, "\u30AF\u30EA\u30A2"},
        {"no encoding numbered 0, then ASCII", "Off", 0, "(none)", NSASCIIStringEncoding, "Off"},
        {"a number without a converter, then Mac Roman", "Off", 0x80000A01, "(none)",
         NSMacOSRomanStringEncoding, "Off"},
        {"invalid in both", "\xFF", NSUTF8StringEncoding, "(none)", NSASCIIStringEncoding,
         "(none)"},
        {"the empty text is a title", "", NSASCIIStringEncoding, "", NSUTF8StringEncoding, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each row needs its own wrapper, because a title cached in one row would answer the calls
        // of the next.
        ppd_choice_t choice = record("Key", c.text);
        Ref<Choice> wrapper = wrap(&choice);
        NSString* first = wrapper->userTitle(c.first);
        EXPECT_EQ(utf8(first), c.firstTitle);
        NSString* second = wrapper->userTitle(c.second);
        EXPECT_EQ(utf8(second), c.secondTitle);
        // Equal text would not prove the caching, since a second decoding can give the same
        // characters; the same pointer does. After a failed first call there is no pointer to hold
        // the second to.
        if (first) {
            EXPECT_EQ(second, first);  // the cached text itself
        }
        EXPECT_EQ(wrapper->choice(), &choice);
    }
}

TEST(ChoiceWrapper, PPDTitleIsTheKeywordInASCII) {
    ppd_choice_t plain = record("Upper", "Upper Tray");
    Ref<Choice> wrapper = wrap(&plain);
    NSString* title = wrapper->ppdTitle();
    EXPECT_EQ(utf8(title), "Upper");
    std::strcpy(plain.choice, "Lower");  // made once: later changes of the record do not show
    EXPECT_EQ(wrapper->ppdTitle(), title);
    EXPECT_EQ(utf8(title), "Upper");

    // Byte E9 is above 7F, so it has no meaning in ASCII. The keyword is then not shortened or
    // decoded some other way: there is no title at all.
    ppd_choice_t accented = record("Caf\xE9", "Caf\xE9");
    Ref<Choice> unnamed = wrap(&accented);
    EXPECT_EQ(unnamed->ppdTitle(), nullptr);
    EXPECT_EQ(unnamed->ppdTitle(), nullptr);  // tried again, and still not ASCII

    // Initialising with no record still yields a wrapper, and both of its titles are null in any
    // case, whatever the encoding.
    EXPECT_EQ(wrap(nullptr)->ppdTitle(), nullptr);
    EXPECT_EQ(wrap(nullptr)->userTitle(NSUTF8StringEncoding), nullptr);
}

TEST(ChoiceWrapper, FieldsWithoutTheirZeroAreReadToTheirEndOnly) {
    ppd_choice_t full{};
    // record() cannot build this case, as snprintf always leaves a zero. In ppd_choice_t the text
    // follows the keyword directly, so a read that ran past the keyword's last K would pick up Ts
    // and fail the first comparison.
    std::memset(full.choice, 'K', sizeof full.choice);
    std::memset(full.text, 'T', sizeof full.text);
    full.code = nullptr;
    Ref<Choice> wrapper = wrap(&full);
    EXPECT_EQ(utf8(wrapper->ppdTitle()), std::string(sizeof full.choice, 'K'));
    EXPECT_EQ(utf8(wrapper->userTitle(NSASCIIStringEncoding)), std::string(sizeof full.text, 'T'));
}

TEST(ChoiceWrapper, ChoiceWithChoiceHandsBackAnAutoreleasedWrapper) {
    ppd_choice_t choice = record("One", "One");
    Ref<Choice> kept;
    {
        AutoreleasePool pool;
        Choice* wrapper = Choice::choiceWithChoice(&choice);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->choice(), &choice);
        EXPECT_EQ(wrapper->retainCount(), 1);  // the pool's
        // This second reference raises the count to 2 and must be taken inside the block: the
        // draining pool then gives up its own and leaves 1. Without it the wrapper would go with
        // the pool.
        kept = Ref<Choice>(wrapper);
    }
    EXPECT_EQ(kept->retainCount(), 1);  // ours alone once the pool has drained
}

TEST(ChoiceList, ArrayFromPPDOptionWrapsEveryChoiceInOrder) {
    PPDFile ppd = openFixture(kShiftJISPPD);
    ppd_option_t* staple = option(ppd, "QZStaple");
    ASSERT_NE(staple, nullptr);
    // libcups hands the texts over in UTF-8 and says so, and the panel decodes them so.
    const NSStringEncoding encoding = getEncodingFromPPD(ppd.get());
    EXPECT_EQ(encoding, NSUTF8StringEncoding);

    Ref<NSArray> list;
    {
        // The pool drains before the counts are read below. A wrapper autoreleased while the list
        // was built would otherwise still carry the pool's reference and count 2.
        AutoreleasePool pool;
        list = ArrayFromPPDOption(staple);
    }
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3u);
    const char* keywords[] = {"None", "One", "Two"};
    const char* titles[] = {"\u306A\u3057", "\u5DE6\u4E0A 1 \u304B\u6240", "\u5DE6 2 \u304B\u6240"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(keywords[i]);
        Choice* wrapper = at(*list, i);
        ASSERT_NE(wrapper, nullptr);
        // The wrappers point into the option's own array of choices, so the PPD record must stay
        // open as long as they are used. Here it is declared before the list and so closes after
        // it.
        EXPECT_EQ(wrapper->choice(), &staple->choices[i]);
        EXPECT_EQ(wrapper->retainCount(), 1);  // the list's reference only
        EXPECT_EQ(utf8(wrapper->ppdTitle()), keywords[i]);
        EXPECT_EQ(utf8(wrapper->userTitle(encoding)), titles[i]);
    }
}

TEST(ChoiceList, ArrayFromPPDOptionOfNoOrAnEmptyOption) {
    // No option gives no list, whereas an option without choices gives an empty list, so callers
    // can tell the two apart.
    EXPECT_FALSE(ArrayFromPPDOption(nullptr));
    // A negative count is taken as zero. The choices pointer of this option is null, so even one
    // step into the array would fail.
    for (int count : {0, -1}) {
        ppd_option_t empty{};
        empty.num_choices = count;
        Ref<NSArray> list = ArrayFromPPDOption(&empty);
        ASSERT_TRUE(list) << count;
        EXPECT_EQ(list->count(), 0u) << count;
    }
}

TEST(ChoiceList, LookUpsByKeyword) {
    PPDFile ppd = openFixture(kOptionsPPD);
    ppd_option_t* tray = option(ppd, "QZTray");
    ASSERT_NE(tray, nullptr);
    Ref<NSArray> list = ArrayFromPPDOption(tray);  // Upper, Middle, Lower
    struct Case {
        const NSString* keyword;
        // A miss returns the number of objects, here 3, but a null keyword returns 0, the same as
        // a hit on the first choice. A caller that may hold a null keyword cannot tell these apart
        // by the index.
        long index;  // GetIndexForString
        int found;   // the position FindChoiceForString finds, -1 for none
    };
    const Case cases[] = {
        {S("Upper"), 0, 0},        {S("Middle"), 1, 1},
        {S("Lower"), 2, 2},        {S("Side"), 3, -1},  // no wrapper has it: the count
        {S("middle"), 3, -1},                           // case counts
        {S(" Middle"), 3, -1},                          // nothing is trimmed
        {S("Middle Tray"), 3, -1},                      // the user title is not the keyword
        {nullptr, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.keyword));
        EXPECT_EQ(GetIndexForString(c.keyword, list.get()), c.index);
        EXPECT_EQ(FindChoiceForString(c.keyword, list.get()),
                  c.found < 0 ? nullptr : at(*list, c.found));
    }

    Ref<NSArray> empty = NSArray::array();
    // With nothing in the list the count returned for a miss is 0, so this too looks like a hit at
    // the first position. Only the null from FindChoiceForString is unambiguous.
    EXPECT_EQ(GetIndexForString(S("Upper"), empty.get()), 0);
    EXPECT_EQ(FindChoiceForString(S("Upper"), empty.get()), nullptr);
    EXPECT_EQ(GetIndexForString(S("Upper"), nullptr), 0);
    EXPECT_EQ(FindChoiceForString(S("Upper"), nullptr), nullptr);
}

TEST(ChoiceList, LookUpsFindTheFirstOfTwinsAndSkipWhatIsNoWrapper) {
    ppd_choice_t records[] = {record("Dup", "first"), record("Dup", "second"),
                              record("Caf\xE9", "no keyword in ASCII")};
    Ref<NSArray> list = NSArray::array();
    // The text takes position 0 and the three wrappers positions 1 to 3. An index counts all
    // objects, so the first "Dup" wrapper is found at 1 and a miss gives 4.
    list->addObject(S("Dup"));  // a text, not a wrapper: matches nothing
    for (ppd_choice_t& r : records) list->addObject(wrap(&r).get());

    EXPECT_EQ(FindChoiceForString(S("Dup"), list.get()), at(*list, 1));
    EXPECT_EQ(GetIndexForString(S("Dup"), list.get()), 1);
    // The third record has no ASCII title, so no keyword can match it, not even one spelling the
    // same letters.
    EXPECT_EQ(FindChoiceForString(S("Caf\u00E9"), list.get()), nullptr);
    EXPECT_EQ(GetIndexForString(S("Caf\u00E9"), list.get()), 4);
}

TEST(ChoiceList, InitPopUpFromArrayReplacesTheItems) {
    PPDFile ppd = openFixture(kShiftJISPPD);
    ppd_option_t* staple = option(ppd, "QZStaple");
    ASSERT_NE(staple, nullptr);
    auto popUp = makeRef<NSPopUpButton>();
    popUp->addItemWithTitle(S("Old 1"));
    popUp->addItemWithTitle(S("Old 2"));
    // The old second item is selected, so the checks below also show that filling the menu drops
    // the selection instead of carrying position 1 over.
    popUp->selectItemAtIndex(1);

    std::vector<Object*> wrappers;
    {
        AutoreleasePool pool;
        Ref<NSArray> list = ArrayFromPPDOption(staple);
        ASSERT_TRUE(list);
        // Plain pointers are noted here because a Ref would add a reference of its own and spoil
        // the count of 1 checked below.
        for (const Ref<Object>& object : list->objects()) wrappers.push_back(object.get());
        InitPopUpFromArray(popUp.get(), list.get(), getEncodingFromPPD(ppd.get()));
    }  // the list and the pool are gone: the items alone hold the wrappers

    const char* titles[] = {"\u306A\u3057", "\u5DE6\u4E0A 1 \u304B\u6240", "\u5DE6 2 \u304B\u6240"};
    ASSERT_EQ(popUp->numberOfItems(), 3);
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    for (long i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        NSMenuItem* item = popUp->menu()->itemAtIndex(i);
        EXPECT_EQ(utf8(item->title()), titles[i]);
        EXPECT_EQ(item->action(), nullptr);
        EXPECT_EQ(utf8(item->keyEquivalent()), "");
        EXPECT_EQ(item->representedObject(), wrappers[i]);
        EXPECT_EQ(item->representedObject()->retainCount(), 1);
        EXPECT_EQ(kindCast<Choice>(item->representedObject())->choice(), &staple->choices[i]);
    }

    Ref<NSArray> empty = NSArray::array();
    // An empty list still clears the menu; it does not mean "leave the items alone".
    InitPopUpFromArray(popUp.get(), empty.get(), NSUTF8StringEncoding);
    EXPECT_EQ(popUp->numberOfItems(), 0);
}

TEST(ChoiceList, InitPopUpFromArrayTitlesAnUndecodableChoiceEmpty) {
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and the d would be one of them.
    ppd_choice_t records[] = {record("Good", "Good"), record("Bad",
                                                             "B\xFF"
                                                             "d")};
    Ref<NSArray> list = NSArray::array();
    for (ppd_choice_t& r : records) list->addObject(wrap(&r).get());
    list->addObject(S("not a wrapper"));
    auto popUp = makeRef<NSPopUpButton>();
    InitPopUpFromArray(popUp.get(), list.get(), NSUTF8StringEncoding);
    // Three objects make two items: the text is skipped, while the undecodable choice keeps its
    // place and its wrapper under an empty title. Item and list positions therefore agree only up
    // to the first object that is no wrapper.
    ASSERT_EQ(popUp->numberOfItems(), 2);
    EXPECT_EQ(utf8(popUp->itemAtIndex(0)->title()), "Good");
    EXPECT_EQ(utf8(popUp->itemAtIndex(1)->title()), "");
    EXPECT_EQ(popUp->itemAtIndex(1)->representedObject(), list->objectAtIndex(1));

    // A null list clears the menu just as an empty one does.
    InitPopUpFromArray(popUp.get(), nullptr, NSUTF8StringEncoding);
    EXPECT_EQ(popUp->numberOfItems(), 0);
}

}  // namespace
