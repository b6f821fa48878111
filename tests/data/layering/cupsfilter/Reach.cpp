// The filter shares the printing side's check of the record and the result type, and nothing of
// the host, nor the platform.
#include "cupsfilter/JobOptions.h"
#include "printcheck/RecordCheck.h"
#include "host/RecordCheck.h" // forbidden
#include "base/Result.h"
#include "host/PrintDialog.h" // forbidden
#include "host/CupsJob.h" // forbidden
#include <cups/cups.h>
