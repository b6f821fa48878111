// Colours: red, green, blue and alpha components, each from 0 to 1.
#pragma once

#include "platform/foundation/Object.h"

class NSColor : public Object {
public:
    // Each component is clamped to [0, 1]; a component that is not a number reads as 0.
    NSColor(double red, double green, double blue, double alpha = 1.0);

    // Shared colours (not owned by the caller, never released): always the same object.
    [[nodiscard]] static NSColor* blackColor();
    [[nodiscard]] static NSColor* grayColor();  // 50 % grey

    [[nodiscard]] double redComponent() const noexcept { return red_; }
    [[nodiscard]] double greenComponent() const noexcept { return green_; }
    [[nodiscard]] double blueComponent() const noexcept { return blue_; }
    [[nodiscard]] double alphaComponent() const noexcept { return alpha_; }

private:
    double red_;
    double green_;
    double blue_;
    double alpha_;
};
