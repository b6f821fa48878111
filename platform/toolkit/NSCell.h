// Cells: the part of a control that holds its text and the formatter that judges the text.
#pragma once

#include "platform/toolkit/KeptText.h"
#include "platform/toolkit/NSFormatter.h"

class NSCell : public Object {
public:
    NSCell() = default;

    // The text the cell shows (not owned by the caller): a button's title, a field's value.
    [[nodiscard]] NSString* title() const noexcept { return title_.get(); }
    // Keeps `title` (see KeptText.h); none leaves the old text.
    void setTitle(const NSString* title) {
        if (title) title_ = keptText(title);
    }

    // The formatter (not owned by the caller), none when the cell has none.
    [[nodiscard]] NSFormatter* formatter() const noexcept { return formatter_.get(); }
    // Takes a reference of its own to `formatter`; none removes the formatter.
    void setFormatter(NSFormatter* formatter) { formatter_ = Ref<NSFormatter>(formatter); }

private:
    Ref<NSString> title_ = NSString::fromUnits({});
    Ref<NSFormatter> formatter_;
};
