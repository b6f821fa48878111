// The host reaches the plug-in only through its module, never its headers.
#include "platform/printing/PDEProtocols.h"
#include "host/RecordCheck.h"
  #  include "plugin/OrlentaPrintPdeTamselBC.h" // forbidden
#include "settings/FixedKey.h" // forbidden
// A path reaches a file whatever the include folders hold.
#include "../settings/Wrong.h" // forbidden
#include "../tests/support/Texts.h" // forbidden
// Beside this file: the GTK front end's header, which only the GTK front end sees.
#include "gtk/include/host/gtk/GtkPanel.h" // forbidden
