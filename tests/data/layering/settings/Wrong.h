// The writer keeps its own copy of the record's keys: the printing side's check is not its own.
#include "printcheck/RecordKeys.h" // forbidden
// The plug-in never sees the host; nothing but tests sees tests/.
#include "host/PlugInHost.h" // forbidden
#include <tests/support/Texts.h> // forbidden
// Only GTK front ends see the GTK renderer.
#include "platform/gtk/GtkViewRenderer.h" // forbidden
// Its folders see each other.
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"
#include "billingcode/ppdchoice.h"
