// The record's check is the oracle: it sees neither the plug-in that writes the record, nor the
// platform, nor the host.
#include <openssl/evp.h>
#include "printcheck/RecordKeys.h"
#include "settings/RecordValues.h"  // forbidden
#include "platform/printing/PrintSettings.h"  // forbidden
#include "host/PrintDialog.h"  // forbidden
