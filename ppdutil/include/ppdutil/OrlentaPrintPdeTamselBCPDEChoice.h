// The wrapper of one choice of an open PPD file: the object that choice lists hold and that the
// items of a PPD option's pop-up menu carry. It gives the choice's two texts, each made once:
// the user title (the human-readable text in the PPD's text encoding) and the PPD title (the
// keyword, in ASCII).
//
// The wrapped choice belongs to the PPD file, which CUPS owns: the wrapper never frees it and
// may be used only while that file stays open.
#pragma once

#include <cups/ppd.h>

#include "platform/foundation/NSString.h"
#include "platform/foundation/TextEncoding.h"

class OrlentaPrintPdeTamselBCPDEChoice final : public Object {
public:
    // A new wrapper with every field empty; `initWithChoice` finishes creation.
    [[nodiscard]] static Ref<OrlentaPrintPdeTamselBCPDEChoice> alloc() {
        return Ref<OrlentaPrintPdeTamselBCPDEChoice>::adopt(new OrlentaPrintPdeTamselBCPDEChoice());
    }
    // A new wrapper of `choice`, made with `initWithChoice`, handed back without ownership (it
    // is in the current autorelease pool; a list or menu item that receives it keeps it).
    [[nodiscard]] static OrlentaPrintPdeTamselBCPDEChoice* choiceWithChoice(ppd_choice_t* choice);
    // Sets the wrapped choice (not owned; may be none) with both titles not yet made. Gives the
    // wrapper itself.
    OrlentaPrintPdeTamselBCPDEChoice* initWithChoice(ppd_choice_t* choice);

    // The user title (not owned by the caller): the choice's text up to its terminating zero,
    // decoded in `encoding` (an object-level number). The first request that succeeds fixes it
    // for the wrapper's life, whatever later requests name. When the bytes are not valid in
    // `encoding`, or there is no choice, none, and a later request tries again.
    [[nodiscard]] NSString* userTitle(NSStringEncoding encoding);
    // The PPD title (not owned by the caller): the choice's keyword in ASCII, made and kept as
    // the user title is; none while it cannot be made.
    [[nodiscard]] NSString* ppdTitle();
    // The wrapped choice (not owned).
    [[nodiscard]] ppd_choice_t* choice() const noexcept { return choice_; }

private:
    OrlentaPrintPdeTamselBCPDEChoice() = default;
    // Gives up the user title, then the PPD title; the wrapped choice is left alone.
    ~OrlentaPrintPdeTamselBCPDEChoice() override;

    // The fields, in order. The names carry "_" because the operations have the plain names.
    Ref<NSString> userTitle_;         // made by the first successful request; none until then
    Ref<NSString> ppdTitle_;          // likewise
    ppd_choice_t* choice_ = nullptr;  // the PPD file's; not owned
};
