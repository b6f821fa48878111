// The filter sees the printing side's check of the record and nothing of the host (the check
// no longer lives there), nor the platform.
#include "cupsfilter/JobOptions.h"
#include "printcheck/RecordCheck.h"
#include "host/RecordCheck.h"
#include "host/PrintDialog.h"
#include <cups/cups.h>
