// The filter shares the record's check and the result type, and nothing else of the host, nor
// the platform.
#include "cupsfilter/JobOptions.h"
#include "host/RecordCheck.h"
#include "base/Result.h"
#include "host/PrintDialog.h" // forbidden
#include "host/CupsJob.h" // forbidden
#include <cups/cups.h>
