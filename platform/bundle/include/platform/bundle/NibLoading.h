// The owner side of interface-file loading.
//
// An interface file names outlets and actions; the object that loads it (its owner) maps those
// names to its own fields and operations. Loading first checks every name, and only when all are
// known does it fill the outlets, so a bad file leaves every outlet as it was.
//
// NOTE: the top-level objects of a loaded file are handed to the current autorelease pool (in an
// array, which the caller may also ask for). Whoever needs them past the current event takes a
// reference of its own: a host keeps the view it is given, an owner that loads a view for itself
// retains it. Outlets do not own, as subviews are held by their superview. The object kept is the
// first top-level object, so every outlet must be that object or lie in its tree: a file with an
// outlet anywhere else is refused.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"
#include "platform/foundation/Collections.h"
#include "platform/toolkit/NSControl.h"

class NibOwner {
public:
    virtual ~NibOwner() = default;

    // Whether the owner has an outlet `name` that can hold `object` (checked before any is set).
    [[nodiscard]] virtual bool canSetOutlet(std::string_view name, Object* object) const = 0;
    // Fills outlet `name` with `object` (not owned: the view hierarchy holds its objects).
    virtual void setOutlet(std::string_view name, Object* object) = 0;
    // The action `name` (for example "holdButtonProc:"), none when the owner has no such action.
    [[nodiscard]] virtual SEL actionNamed(std::string_view name) const = 0;
    // The owner as the target of its actions.
    [[nodiscard]] virtual Object* actionTarget() = 0;
};

// Loads an interface file from its JSON text (what NAME.json holds, at most 1 MiB) with `owner`,
// as NSBundle::loadNibNamed does once it has read the file: the same checks, the same outlets
// and actions, the same top-level array. On any failure nothing is loaded, no outlet is set, and
// the result is the reason, which names the object and the field.
[[nodiscard]] Status loadNibFromText(std::string_view text, NibOwner* owner,
                                     NSArray** topLevelObjects);
