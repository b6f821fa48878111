// Views: the rectangles a window shows, arranged in a tree.
//
// A view holds a reference to each of its subviews; its superview and its window are not owned.
// Only the content view of a window records the window: every other view finds it through its
// superviews, so moving a subtree never leaves a stale window behind.
//
// Whoever draws a view from outside (a desktop toolkit's renderer) follows it through its
// observers: each is called, with the view, after every change of what the view shows (a
// control's state, enabling, text, selection, colour, image, title, the keyboard focus arriving
// or leaving, the frame). Setters of numbers, flags and references tell only when the value
// changes; setters of text tell at every call. A view nobody observes pays one pointer test.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/toolkit/NSGeometry.h"
#include "platform/toolkit/NSResponder.h"

class NSWindow;
class NSView;

// Called after a change of `view`. It may read anything and change the model (the change is
// then told in turn), add and remove observers, but must not throw.
using NSViewObserver = std::function<void(NSView* view)>;

class NSView : public NSResponder {
public:
    NSView();

    // The view's rectangle in its superview's coordinates.
    [[nodiscard]] NSRect frame() const noexcept { return frame_; }
    void setFrame(NSRect frame) {
        if (frame == frame_) return;
        frame_ = frame;
        viewDidChange();
    }

    // The views inside this one, back to front.
    [[nodiscard]] const std::vector<Ref<NSView>>& subviews() const noexcept { return subviews_; }
    // The view that holds this one (not owned), none at the top of a tree.
    [[nodiscard]] NSView* superview() const noexcept { return superview_; }
    // The window whose tree holds this view (not owned), none when it is in no window.
    [[nodiscard]] NSWindow* window() const noexcept;
    // Whether this view is `view` or lies inside it.
    [[nodiscard]] bool isDescendantOf(const NSView* view) const noexcept;

    // The name that tells the view apart for those who drive or draw it from outside (a host's
    // script, an accessibility tool); empty at first. Interface files give each view that fills
    // an outlet the outlet's name.
    [[nodiscard]] const std::string& identifier() const noexcept { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    // This view or the first view inside it, depth first, whose identifier is `identifier`; none
    // when there is none (or `identifier` is empty).
    [[nodiscard]] NSView* viewWithIdentifier(std::string_view identifier);

    // Puts `view` in front of the other subviews, taking a reference to it. A view that has a
    // superview leaves it first. Nothing happens for an absent view, for this view or one of its
    // superviews (that would make a cycle), or for a window's content view.
    void addSubview(NSView* view);
    // Takes this view out of its superview, which gives up its reference. The window loses its
    // first responder when that responder leaves with this view.
    void removeFromSuperview();

    // Adds `observer`; the number returned removes it again. Observers are called in the order
    // they were added; one added or removed while the view tells a change takes part from the
    // next change on.
    [[nodiscard]] std::size_t addObserver(NSViewObserver observer);
    // Removes the observer of `token`; an unknown token changes nothing.
    void removeObserver(std::size_t token) noexcept;
    // Tells the observers that the view changed. The view's own setters call it; so do the
    // cell of a control and the window whose focus moves.
    void viewDidChange();

protected:
    ~NSView() override;

private:
    friend class NSWindow;

    NSRect frame_;
    std::string identifier_;
    std::vector<Ref<NSView>> subviews_;
    NSView* superview_ = nullptr;  // not owned: the superview owns this view
    NSWindow* window_ = nullptr;   // not owned; set only on a window's content view
    struct Observers;
    std::unique_ptr<Observers> observers_;  // none while nobody observes
};
