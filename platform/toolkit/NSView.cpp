/*
 * Keeps the tree of views and tells observers when a view changes. A superview holds references to
 * its subviews, and each subview points back without owning, so adding, removing and destroying
 * must keep both sides in step. Searches for the window or an ancestor climb the back pointers,
 * while the identifier search goes down through the subviews. Observers sit in a list made on
 * first use and are called in the order they were added.
 */
#include "platform/toolkit/NSView.h"

#include <algorithm>

#include "platform/toolkit/NSWindow.h"

struct NSView::Observers {
    // Tokens count up and are not handed out again when an observer leaves, so an old token cannot
    // remove a later observer.
    std::size_t nextToken = 1;
    std::vector<std::pair<std::size_t, NSViewObserver>> list;
};

NSView::NSView() = default;

NSView::~NSView() {
    // Subviews that someone else still holds must not point back at this view.
    for (const Ref<NSView>& subview : subviews_) subview->superview_ = nullptr;
}

NSWindow* NSView::window() const noexcept {
    const NSView* top = this;
    while (top->superview_) top = top->superview_;
    return top->window_;
}

bool NSView::isDescendantOf(const NSView* view) const noexcept {
    if (!view) return false;
    for (const NSView* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

void NSView::addSubview(NSView* view) {
    if (!view || isDescendantOf(view) || view->window_) return;
    Ref<NSView> keep(view);  // the old superview may hold the only reference
    // This runs before superview_ is set to the new parent, because it uses the old value to find
    // the list and the window to leave.
    view->removeFromSuperview();
    view->superview_ = this;
    subviews_.push_back(std::move(keep));
}

void NSView::removeFromSuperview() {
    NSView* parent = superview_;
    if (!parent) return;
    // The window must be told while superview_ is still set: window() climbs through it and would
    // find none afterwards, leaving the focus on a view that has left.
    if (NSWindow* w = window()) w->viewWillLeave(this);
    superview_ = nullptr;
    auto found = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                              [this](const Ref<NSView>& v) { return v.get() == this; });
    // Erasing may destroy this view: nothing touches it afterwards.
    if (found != parent->subviews_.end()) parent->subviews_.erase(found);
}

NSView* NSView::viewWithIdentifier(std::string_view identifier) {
    if (identifier.empty()) return nullptr;
    if (identifier_ == identifier) return this;
    for (const Ref<NSView>& subview : subviews_)
        if (NSView* found = subview->viewWithIdentifier(identifier)) return found;
    return nullptr;
}

std::size_t NSView::addObserver(NSViewObserver observer) {
    if (!observers_) observers_ = std::make_unique<Observers>();
    const std::size_t token = observers_->nextToken++;
    observers_->list.emplace_back(token, std::move(observer));
    return token;
}

void NSView::removeObserver(std::size_t token) noexcept {
    if (!observers_) return;
    std::erase_if(observers_->list, [token](const auto& entry) { return entry.first == token; });
}

void NSView::viewDidChange() {
    if (!observers_ || observers_->list.empty()) return;
    // A copy: an observer may add or remove observers, and this view stays alive meanwhile.
    Ref<NSView> keep(this);
    const auto list = observers_->list;
    for (const auto& [token, observer] : list) {
        // Each observer is looked up again in the live list just before its turn. If the first of
        // two removes the second, the second is not called; one added during the round first hears
        // of the next change.
        const bool stillThere =
            std::any_of(observers_->list.begin(), observers_->list.end(),
                        [token = token](const auto& entry) { return entry.first == token; });
        if (stillThere && observer) observer(this);
    }
}
