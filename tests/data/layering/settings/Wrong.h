// The plug-in never sees the host; nothing but tests sees tests/.
#include "host/PlugInHost.h"
#include <tests/support/Texts.h>
// Only GTK front ends see the GTK renderer.
#include "platform/gtk/GtkViewRenderer.h"
