// The GTK front end sees the host, the platform and the GTK renderer.
#include "host/PrintDialog.h"
#include "platform/gtk/GtkViewRenderer.h"
#include "platform/toolkit/NSView.h"
#include "fuzz/FuzzInput.h" // forbidden
