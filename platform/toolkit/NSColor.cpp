/*
 * Builds colours whose components stay within 0.0 to 1.0, and hands out shared black and gray
 * objects, each made on its first call.
 */
#include "platform/toolkit/NSColor.h"

#include <algorithm>
#include <cmath>

namespace {
// NaN is caught first because the comparisons in clamp would let it through; 1.5 becomes 1.0 and
// -0.2 becomes 0.0.
double component(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }
}  // namespace

NSColor::NSColor(double red, double green, double blue, double alpha)
    : red_(component(red)),
      green_(component(green)),
      blue_(component(blue)),
      alpha_(component(alpha)) {}

NSColor* NSColor::blackColor() {
    // Kept for the whole process: callers compare shared colours by identity.
    static NSColor* const black = makeRef<NSColor>(0.0, 0.0, 0.0).leak();
    return black;
}

NSColor* NSColor::grayColor() {
    static NSColor* const gray = makeRef<NSColor>(0.5, 0.5, 0.5).leak();
    return gray;
}
