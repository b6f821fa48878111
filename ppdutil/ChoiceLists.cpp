// Choice lists: wrapping an option's choices, looking a keyword up, filling a pop-up menu.
#include <cups/ppd.h>

#include <algorithm>

#include "billingcode/ppdchoice.h"
#include "platform/toolkit/NSPopUpButton.h"
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"

namespace {

// The wrapper at `object` whose PPD title is `keyword`; none for another object or title.
OrlentaPrintPdeTamselBCPDEChoice* matching(Object* object, const NSString* keyword) {
    // The keyword is used without a null check, so callers must rule out null first, as both
    // lookups below do.
    auto* wrapper = kindCast<OrlentaPrintPdeTamselBCPDEChoice>(object);
    return wrapper && keyword->isEqualToString(wrapper->ppdTitle()) ? wrapper : nullptr;
}

}  // namespace

// No option gives null, whereas an option without choices gives an empty list.
BC_EXPORT Ref<NSArray> ArrayFromPPDOption(ppd_option_s* option) {
    if (!option) return nullptr;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // capacity.
    Ref<NSArray> list =
        NSArray::arrayWithCapacity(static_cast<std::size_t>(std::max(option->num_choices, 0)));
    for (int index = 0; index < option->num_choices; ++index)
        list->addObject(
            OrlentaPrintPdeTamselBCPDEChoice::choiceWithChoice(&option->choices[index]));
    return list;
}

BC_EXPORT OrlentaPrintPdeTamselBCPDEChoice* FindChoiceForString(const NSString* keyword,
                                                                const NSArray* list) {
    if (!keyword || !list) return nullptr;
    // With duplicate titles the first wrapper in list order wins.
    for (const Ref<Object>& object : list->objects())
        if (auto* wrapper = matching(object.get(), keyword)) return wrapper;
    return nullptr;
}

// A keyword that is not found gives the list's length, for example 3 for three entries, so compare
// the result with the count before indexing. A null argument gives 0, which looks the same as a
// match at the first position.
BC_EXPORT long GetIndexForString(const NSString* keyword, const NSArray* list) {
    if (!keyword || !list) return 0;
    const auto& objects = list->objects();
    long index = 0;
    for (; index < static_cast<long>(objects.size()); ++index)
        if (matching(objects[index].get(), keyword)) break;
    return index;
}

BC_EXPORT void InitPopUpFromArray(NSPopUpButton* popUp, const NSArray* list,
                                  NSStringEncoding encoding) {
    if (!popUp) return;
    // Emptied before the list is checked, so a null list leaves a cleared menu.
    popUp->removeAllItems();
    if (!list) return;
    NSMenu* menu = popUp->menu();
    for (const Ref<Object>& object : list->objects()) {
        auto* wrapper = kindCast<OrlentaPrintPdeTamselBCPDEChoice>(object.get());
        // A skipped object shifts later items: if list position 1 holds no wrapper, the wrapper at
        // position 2 becomes menu item 1, and list and menu positions no longer agree.
        if (!wrapper) continue;
        // No key equivalent: the item's is the empty text.
        Ref<NSMenuItem> item =
            NSMenuItem::initWithTitle(wrapper->userTitle(encoding), nullptr, nullptr);
        // The pop-up form of getSelection reads the wrapper back from here.
        item->setRepresentedObject(wrapper);
        menu->addItem(item.get());
    }
}
