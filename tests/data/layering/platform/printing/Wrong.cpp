// The platform never sees the plug-in.
#include "platform/foundation/Object.h"
#include "plugin/OrlentaPrintPdeTamselBC.h" // forbidden
#include "billingcode/billingcode.h" // forbidden
