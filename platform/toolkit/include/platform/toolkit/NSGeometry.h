// Geometry values of the toolkit: text ranges, points, sizes and rectangles.
//
// A range counts UTF-16 units, as text does. Sizes and coordinates are in points; a renderer maps
// them to whatever it draws on.
#pragma once

#include <cstddef>

struct NSRange {
    std::size_t location = 0;  // first unit
    std::size_t length = 0;    // number of units
    friend bool operator==(const NSRange&, const NSRange&) = default;
};
[[nodiscard]] constexpr NSRange NSMakeRange(std::size_t location, std::size_t length) {
    return {location, length};
}

struct NSPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

struct NSSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const NSSize&, const NSSize&) = default;
};
[[nodiscard]] constexpr NSSize NSMakeSize(double width, double height) { return {width, height}; }

struct NSRect {
    NSPoint origin;
    NSSize size;
    friend bool operator==(const NSRect&, const NSRect&) = default;
};
[[nodiscard]] constexpr NSRect NSMakeRect(double x, double y, double width, double height) {
    return {{x, y}, {width, height}};
}
