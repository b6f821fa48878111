// The headless toolkit draws nothing itself: no GTK header compiles here.
#include <gtk/gtk.h> // forbidden
#include <cups/ppd.h> // forbidden
