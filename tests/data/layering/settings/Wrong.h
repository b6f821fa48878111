// The plug-in never sees the host; nothing but tests sees tests/.
#include "host/PlugInHost.h"
#include <tests/support/Texts.h>
// Only GTK front ends see the GTK renderer.
#include "platform/gtk/GtkViewRenderer.h"
// The writer keeps its own copy of the record's keys: the printing side's check is not its own.
#include "printcheck/RecordKeys.h"
