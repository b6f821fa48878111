// The host reaches the plug-in only through its module, never its headers; it checks the record
// with the printing side's check.
#include "platform/printing/PDEProtocols.h"
#include "printcheck/RecordCheck.h"
  #  include "plugin/OrlentaPrintPdeTamselBC.h"
