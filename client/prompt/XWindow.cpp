/*
 * Gives the X11 id of the toplevel window around a widget, or 0 when it is unrealized or not on
 * X11.
 */
#include "prompt/XWindow.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace prompt {

unsigned long xWindowOf(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_window_get_xid(window);
#endif
    (void)widget;
    return 0;
}

}  // namespace prompt
