// Interface files with the billing-code panel as their owner. Each input is loaded as the text of
// an interface file into a fresh panel. When it loads, the harness does what a host and a user
// do: it keeps the first top-level object (the panel's view) and lets the pool drain, puts the
// view in a window, runs the panel's set-up, clicks every button and types into every text field
// of the view, through the actions and the fields' edit paths, and then gives everything up.
//
// Checked on every input: a refused file gives a reason and sets no outlet; a loaded file hands
// back its top-level objects; a field's selection always lies inside its text. The sanitizers
// catch any use of an object the pool has freed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/PanelBundle.h"
#include "platform/bundle/NibLoading.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "tests/support/PanelAccess.h"

namespace {

using Panel = OrlentaPrintPdeTamselBC;

// Larger inputs teach nothing the small ones do not, and slow the run.
constexpr std::size_t kMaxInput = 64 * 1024;
// Enough for any tree the seeds hint at; a deep or wide file need not be walked whole.
constexpr std::size_t kMaxVisited = 256;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool anyOutletSet(const Panel& panel) {
    return fields(const_cast<Panel&>(panel)).panelView_ ||
           fields(const_cast<Panel&>(panel)).holdButton ||
           fields(const_cast<Panel&>(panel)).billingCodeBox ||
           fields(const_cast<Panel&>(panel)).mainCodeCB ||
           fields(const_cast<Panel&>(panel)).mainCodeText ||
           fields(const_cast<Panel&>(panel)).subCodeCB ||
           fields(const_cast<Panel&>(panel)).subCodeText;
}

void checkSelection(const NSTextField* field) {
    const NSRange selection = field->selectedRange();
    const std::size_t length = field->stringValue()->length();
    check(selection.location <= length && selection.length <= length - selection.location);
}

// The views of `root`'s tree, parents first, at most kMaxVisited of them.
std::vector<NSView*> viewsOf(NSView* root) {
    std::vector<NSView*> views{root};
    for (std::size_t i = 0; i < views.size() && views.size() < kMaxVisited; ++i)
        for (const Ref<NSView>& subview : views[i]->subviews())
            if (views.size() < kMaxVisited) views.push_back(subview.get());
    return views;
}

// A user's typing in `field`, with the program's own changes of its text in between.
void typeInto(NSTextField* field) {
    const auto digits = NSString::fromUnits(u"1234567890123456789012345678901234567");
    const auto pair = NSString::fromUnits(u"7\U0001F600");
    field->insertText(digits.get());
    checkSelection(field);
    field->setSelectedRange(NSMakeRange(3, 4));
    field->insertText(pair.get());
    checkSelection(field);
    field->deleteBackward();
    checkSelection(field);
    // The program shortens the text behind the field's back; the user goes on typing.
    field->cell()->setTitle(NSString::fromUnits(u"1").get());
    checkSelection(field);
    field->insertText(pair.get());
    checkSelection(field);
    field->setSelectedRange(NSMakeRange(0, 1));
    field->deleteForward();
    checkSelection(field);
    field->setStringValue(NSString::fromUnits(u"").get());
    field->deleteBackward();
    field->deleteForward();
    checkSelection(field);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return usePanelBundle(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Ref<Panel> panel = Panel::alloc();
    Ref<NSView> kept;  // the host's reference to the view
    {
        AutoreleasePool event;
        check(panel->initWithCallback(nullptr) == panel.get());
        NSArray* topLevel = nullptr;
        const Status loaded = loadNibFromText(text, panel.get(), &topLevel);
        const std::string& reason = loaded.reason();
        if (!loaded) {
            check(topLevel == nullptr && !reason.empty() && !anyOutletSet(*panel));
            return 0;
        }
        check(topLevel != nullptr);
        if (topLevel->count() > 0) kept = Ref<NSView>(kindCast<NSView>(topLevel->objectAtIndex(0)));
    }  // the host's event ends: only what it keeps is left

    {
        AutoreleasePool event;
        Ref<NSWindow> window = makeRef<NSWindow>();
        if (kept) window->contentView()->addSubview(kept.get());

        panel->initializeUI();
        panel->holdButtonProc(nullptr);
        panel->mainCodeCBProc(nullptr);
        panel->subCodeCBProc(nullptr);

        // The user's clicks and typing, twice over: the second round finds the states and
        // formatters the first one left.
        std::vector<NSView*> views = kept ? viewsOf(kept.get()) : std::vector<NSView*>{};
        for (int round = 0; round < 2; ++round) {
            for (NSView* view : views) {
                if (auto* button = kindCast<NSButton>(view)) button->performClick();
                if (auto* field = kindCast<NSTextField>(view)) {
                    (void)window->makeFirstResponder(field);
                    typeInto(field);
                }
            }
            // The panel's own fields, whether or not they are in the kept tree.
            send(fields(*panel).mainCodeCB, &NSButton::performClick);
            if (fields(*panel).mainCodeText) typeInto(fields(*panel).mainCodeText);
            send(fields(*panel).subCodeCB, &NSButton::performClick);
            if (fields(*panel).subCodeText) typeInto(fields(*panel).subCodeText);
            send(fields(*panel).holdButton, &NSButton::performClick);
            panel->mainCodeCBEnabled();
            panel->mainCodeTextEnabled();
            panel->subCodeCBEnabled();
            panel->subCodeTextEnabled();
        }
        if (kept) kept->removeFromSuperview();
    }

    // Given up in the host's order: the panel first, then the view it no longer uses.
    panel = nullptr;
    kept = nullptr;
    return 0;
}
