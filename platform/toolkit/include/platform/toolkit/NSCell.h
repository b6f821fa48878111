// Cells: the part of a control that holds its text, the selection in that text, and the
// formatter that judges the text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/toolkit/KeptText.h"
#include "platform/toolkit/NSFormatter.h"
#include "platform/toolkit/NSGeometry.h"

class NSView;

// `range` clamped to `text` and widened so that it does not split a surrogate pair at either
// end; a caret inside a pair moves before it.
[[nodiscard]] constexpr NSRange wholeCharacterRange(std::u16string_view text,
                                                    NSRange range) noexcept {
    std::size_t start = std::min(range.location, text.size());
    std::size_t end = start + std::min(range.length, text.size() - start);
    const bool caret = start == end;
    if (splitsSurrogatePair(text, start)) --start;
    if (caret) return {start, 0};
    if (splitsSurrogatePair(text, end)) ++end;
    return {start, end - start};
}

class NSCell : public Object {
public:
    NSCell() = default;

    // The text the cell shows (not owned by the caller): a button's title, a field's value.
    [[nodiscard]] NSString* title() const noexcept { return title_.get(); }
    // Keeps `title` (see KeptText.h); none leaves the old text. Whoever sets it, the selection
    // stays inside the new text (clamped as setSelectedRange does).
    void setTitle(const NSString* title);
    // Keeps `title` and then sets the selection in it (clamped), told as one change; none
    // changes nothing.
    void setTitle(const NSString* title, NSRange selection);

    // The selection in the text (a field's); a length of 0 is the caret, at 0 at first. It
    // always lies inside the text and never splits a surrogate pair: setting it clamps the
    // range to the text and widens it to whole characters, and every change of the text clamps
    // it again.
    [[nodiscard]] NSRange selectedRange() const noexcept { return selection_; }
    void setSelectedRange(NSRange range);

    // The formatter (not owned by the caller), none when the cell has none.
    [[nodiscard]] NSFormatter* formatter() const noexcept { return formatter_.get(); }
    // Takes a reference of its own to `formatter`; none removes the formatter.
    void setFormatter(NSFormatter* formatter) {
        formatter_ = Ref<NSFormatter>(formatter);
        ++changes_;
    }

    // How many times the text or the formatter has been set, so that what is worked out from
    // them (a field's value) can tell when it is out of date.
    [[nodiscard]] std::uint64_t changes() const noexcept { return changes_; }

    // The control that shows the cell (not owned: the control owns the cell), none for a cell
    // of its own. Changes of the text and the selection are told to its observers.
    [[nodiscard]] NSView* controlView() const noexcept { return controlView_; }
    void setControlView(NSView* view) noexcept { controlView_ = view; }

private:
    Ref<NSString> title_ = NSString::fromUnits({});  // never none
    NSView* controlView_ = nullptr;                  // not owned
    NSRange selection_;
    Ref<NSFormatter> formatter_;
    std::uint64_t changes_ = 0;
};
