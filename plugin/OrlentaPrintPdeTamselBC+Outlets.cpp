// The panel as the owner of its interface file: the outlets and actions the file may name.
#include <array>

#include "platform/toolkit/NSBox.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"

namespace {

using Panel = OrlentaPrintPdeTamselBC;

// One outlet: its name, whether an object is of the kind it holds, and where it goes.
struct Outlet {
    std::string_view name;
    // Both members are plain function pointers, which works because the lambdas put here capture
    // nothing.
    bool (*accepts)(const Object*);
    void (*store)(Panel&, Object*);
};

// The field is a template argument, not a run-time value, so each instantiation gets its own pair
// of lambdas and the entry can be a compile-time constant.
template <class T, T* Panel::*field>
constexpr Outlet outlet(std::string_view name) {
    return {name, [](const Object* object) { return isKindOf<T>(object); },
            [](Panel& panel, Object* object) { panel.*field = kindCast<T>(object); }};
}

}  // namespace

// Being nested in the panel class is what lets the table name private fields such as panelView_.
struct OrlentaPrintPdeTamselBC::Outlets {
    static constexpr std::array kAll = {
        outlet<NSView, &Panel::panelView_>("panelView"),
        outlet<NSButton, &Panel::holdButton>("holdButton"),
        outlet<NSBox, &Panel::billingCodeBox>("billingCodeBox"),
        outlet<NSButton, &Panel::mainCodeCB>("mainCodeCB"),
        outlet<NSTextField, &Panel::mainCodeText>("mainCodeText"),
        outlet<NSButton, &Panel::subCodeCB>("subCodeCB"),
        outlet<NSTextField, &Panel::subCodeText>("subCodeText"),
    };

    static const Outlet* find(std::string_view name) {
        for (const Outlet& o : kAll)
            if (o.name == name) return &o;
        return nullptr;
    }
};

// True only for a listed name together with an object of that outlet's kind; nothing is stored
// here.
bool OrlentaPrintPdeTamselBC::canSetOutlet(std::string_view name, Object* object) const {
    const Outlet* o = Outlets::find(name);
    return o && o->accepts(object);
}

void OrlentaPrintPdeTamselBC::setOutlet(std::string_view name, Object* object) {
    // The check is repeated here, so a caller that skipped canSetOutlet still cannot change a
    // field with an unknown name or an object of another kind.
    if (const Outlet* o = Outlets::find(name); o && o->accepts(object)) o->store(*this, object);
}

SEL OrlentaPrintPdeTamselBC::actionNamed(std::string_view name) const {
    // The match is exact and includes the trailing colon; another name gives a null action.
    if (name == "holdButtonProc:") return static_cast<SEL>(&Panel::holdButtonProc);
    if (name == "mainCodeCBProc:") return static_cast<SEL>(&Panel::mainCodeCBProc);
    if (name == "subCodeCBProc:") return static_cast<SEL>(&Panel::subCodeCBProc);
    return nullptr;
}
