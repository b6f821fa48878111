// The host reaches the plug-in only through its module, never its headers.
#include "platform/printing/PDEProtocols.h"
  #  include "plugin/OrlentaPrintPdeTamselBC.h"
