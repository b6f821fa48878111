// The plug-in never sees the host; nothing but tests sees tests/.
#include "host/PlugInHost.h" // forbidden
#include <tests/support/Texts.h> // forbidden
// Only GTK front ends see the GTK renderer.
#include "platform/gtk/GtkViewRenderer.h" // forbidden
// Its folders see each other.
#include "ppdutil/OrlentaPrintPdeTamselBCPDEChoice.h"
#include "billingcode/ppdchoice.h"
