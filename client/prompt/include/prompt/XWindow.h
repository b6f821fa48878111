// The X window of a GTK widget, for the trace, apart from the rest of the program: Xlib's
// headers define macros (None, Status) that would change other code's names.
#pragma once

#include <gtk/gtk.h>

namespace prompt {

// The X window that shows `widget`'s toplevel; 0 when it has none (not realized, not X11).
[[nodiscard]] unsigned long xWindowOf(GtkWidget* widget);

}  // namespace prompt
