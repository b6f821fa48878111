// Buttons: push buttons, two-state toggles and check boxes, with a title, an image and an
// alternate image shown while the button is on.
#pragma once

#include "platform/toolkit/NSControl.h"
#include "platform/toolkit/NSImage.h"

// How a click changes a button's state. The push-on/push-off, toggle and check-box types are
// two-state; a momentary push button keeps its state.
enum NSButtonType : int {
    NSPushOnPushOffButton = 1,
    NSToggleButton = 2,
    NSSwitchButton = 3,  // a check box
    NSMomentaryPushInButton = 7,
};

inline constexpr long NSOffState = 0;
inline constexpr long NSOnState = 1;
inline constexpr long NSMixedState = -1;

class NSButton : public NSControl {
public:
    NSButton() = default;

    // The state: 0 off, 1 on, -1 mixed; a program may set any number.
    [[nodiscard]] long state() const noexcept { return state_; }
    void setState(long state) {
        if (state == state_) return;
        state_ = state;
        viewDidChange();
    }

    // A momentary push button at first.
    [[nodiscard]] NSButtonType buttonType() const noexcept { return type_; }
    // A value that is not one of the types above leaves the old type.
    void setButtonType(NSButtonType type);

    // The title (not owned by the caller), kept in the cell; empty at first.
    [[nodiscard]] NSString* title() const noexcept { return cell()->title(); }
    // Keeps `title` (see KeptText.h); none leaves the old title.
    void setTitle(const NSString* title) { cell()->setTitle(title); }

    // The images (not owned by the caller); the button holds a reference to each. None clears.
    [[nodiscard]] NSImage* image() const noexcept { return image_.get(); }
    void setImage(NSImage* image) { setImageOf(image_, image); }
    [[nodiscard]] NSImage* alternateImage() const noexcept { return alternateImage_.get(); }
    void setAlternateImage(NSImage* image) { setImageOf(alternateImage_, image); }
    // The image a renderer draws: the alternate image while the state is exactly 1 and there is
    // one, the image otherwise.
    [[nodiscard]] NSImage* displayedImage() const noexcept;

    // A user's click. A disabled button ignores it. Otherwise a two-state button turns on from
    // off and off from any other state (mixed included: a click on a mixed box clears it), and
    // then the action goes to the target, which sees the new state.
    void performClick();

private:
    void setImageOf(Ref<NSImage>& slot, NSImage* image);
    [[nodiscard]] bool isTwoState() const noexcept { return type_ != NSMomentaryPushInButton; }

    long state_ = NSOffState;
    NSButtonType type_ = NSMomentaryPushInButton;
    Ref<NSImage> image_;
    Ref<NSImage> alternateImage_;
};
