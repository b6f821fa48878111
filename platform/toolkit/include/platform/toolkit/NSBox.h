// Boxes: a view that frames its subviews under a title.
#pragma once

#include "platform/toolkit/KeptText.h"
#include "platform/toolkit/NSView.h"

class NSBox : public NSView {
public:
    NSBox() = default;

    // The title (not owned by the caller), empty at first.
    [[nodiscard]] NSString* title() const noexcept { return title_.get(); }
    // Keeps `title` (see KeptText.h); none leaves the old title.
    void setTitle(const NSString* title) {
        if (!title) return;
        title_ = keptText(title);
        viewDidChange();
    }

private:
    Ref<NSString> title_ = NSString::fromUnits({});
};
