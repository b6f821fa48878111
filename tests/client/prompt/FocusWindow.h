// A plain X window that holds the keyboard focus, as the window a person types in does, made
// with Xlib in a file of its own (Xlib's macros, None and Status among them, stay out of the
// tests).
#pragma once

#include <memory>

namespace prompt_test {

class FocusWindow {
public:
    // Opens it on $DISPLAY, mapped and focused; window() is 0 when that failed.
    FocusWindow();
    ~FocusWindow();
    FocusWindow(const FocusWindow&) = delete;
    FocusWindow& operator=(const FocusWindow&) = delete;

    [[nodiscard]] unsigned long window() const noexcept;
    // Gives it the focus again.
    void focus();

private:
    struct X;
    std::unique_ptr<X> x_;
};

}  // namespace prompt_test
