// The GTK renderer sees the toolkit and the foundation, not the printing services.
#include <gtk/gtk.h>
#include "platform/toolkit/NSView.h"
#include "platform/printing/PrintSettings.h" // forbidden
