/*
 * Maps one plain X window and gives it the keyboard focus, so that a test can tell whether another
 * program took the focus away.
 */
#include "tests/client/prompt/FocusWindow.h"

#include <X11/Xlib.h>

namespace prompt_test {

struct FocusWindow::X {
    Display* display = nullptr;
    Window window = 0;
};

FocusWindow::FocusWindow() : x_(std::make_unique<X>()) {
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display) return;
    const int screen = DefaultScreen(x_->display);
    x_->window = XCreateSimpleWindow(x_->display, RootWindow(x_->display, screen), 700, 600, 300,
                                     200, 0, BlackPixel(x_->display, screen),
                                     WhitePixel(x_->display, screen));
    XStoreName(x_->display, x_->window, "the window the user types in");
    // Selected before the window is mapped, or the loop below could miss the MapNotify it ends on.
    // X gives the focus only to a viewable window.
    XSelectInput(x_->display, x_->window, StructureNotifyMask);
    XMapWindow(x_->display, x_->window);
    for (XEvent event;;) {
        XNextEvent(x_->display, &event);
        if (event.type == MapNotify) break;
    }
    focus();
}

FocusWindow::~FocusWindow() {
    if (!x_->display) return;
    if (x_->window) XDestroyWindow(x_->display, x_->window);
    XCloseDisplay(x_->display);
}

unsigned long FocusWindow::window() const noexcept { return x_->window; }

void FocusWindow::focus() {
    if (!x_->display || !x_->window) return;
    XSetInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
    // Xlib buffers requests; the sync has the server process this one before the caller goes on.
    XSync(x_->display, False);
}

}  // namespace prompt_test
