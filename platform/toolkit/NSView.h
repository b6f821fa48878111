// Views: the rectangles a window shows, arranged in a tree.
//
// A view holds a reference to each of its subviews; its superview and its window are not owned.
// Only the content view of a window records the window: every other view finds it through its
// superviews, so moving a subtree never leaves a stale window behind.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/toolkit/NSGeometry.h"
#include "platform/toolkit/NSResponder.h"

class NSWindow;

class NSView : public NSResponder {
public:
    NSView() = default;

    // The view's rectangle in its superview's coordinates.
    [[nodiscard]] NSRect frame() const noexcept { return frame_; }
    void setFrame(NSRect frame) noexcept { frame_ = frame; }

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

protected:
    ~NSView() override;

private:
    friend class NSWindow;

    NSRect frame_;
    std::string identifier_;
    std::vector<Ref<NSView>> subviews_;
    NSView* superview_ = nullptr;  // not owned: the superview owns this view
    NSWindow* window_ = nullptr;   // not owned; set only on a window's content view
};
