// The plug-in's exported helpers for panels that present PPD options: lists of choice wrappers
// made from an option, look-ups by keyword, and filling a pop-up menu from a list.
//
// These take the platform's objects, so they are C++ functions with C++ linkage; the module
// exports each one under its C++ name beside the C functions of billingcode.h. A choice list is
// an NSArray of OrlentaPrintPdeTamselBCPDEChoice (ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h);
// the look-ups and the pop-up filling take any array, and an object in it that is not a wrapper
// matches nothing and gives no item. Keywords compare by exact text (case counts, nothing is
// trimmed). None of these reports an error.
#pragma once

#include "billingcode/billingcode.h"
#include "platform/foundation/Collections.h"
#include "platform/foundation/TextEncoding.h"

struct ppd_option_s;  // CUPS's option record (ppd_option_t)
class NSPopUpButton;
class OrlentaPrintPdeTamselBCPDEChoice;

// A new list owned by the caller with one wrapper per choice of `option`, in the option's order;
// empty when the option has no choices, none when `option` is absent. The wrappers point into
// the option's PPD file, so the list must go before the file is closed.
BC_EXPORT Ref<NSArray> ArrayFromPPDOption(ppd_option_s* option);

// The first wrapper of `list` whose PPD title equals `keyword` (not owned by the caller: the list
// holds it); none when no wrapper has it, or `keyword` or `list` is absent.
BC_EXPORT OrlentaPrintPdeTamselBCPDEChoice* FindChoiceForString(const NSString* keyword,
                                                                const NSArray* list);

// The position, from 0, of the first wrapper of `list` whose PPD title equals `keyword`; the
// number of objects in the list when none has it; 0 when `keyword` is absent or the list is
// absent or empty.
BC_EXPORT long GetIndexForString(const NSString* keyword, const NSArray* list);

// Empties `popUp` and gives its menu one item per wrapper of `list`, in list order: titled with
// the wrapper's user title in `encoding` (an object-level number), no action, the empty key
// equivalent, and the wrapper as represented object. Selects nothing. An item whose wrapper's
// user title cannot be made gets the empty title. An absent pop-up is left alone; an absent
// list leaves the pop-up empty.
BC_EXPORT void InitPopUpFromArray(NSPopUpButton* popUp, const NSArray* list,
                                  NSStringEncoding encoding);
