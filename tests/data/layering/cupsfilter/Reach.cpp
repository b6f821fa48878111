// The filter shares the record's check and nothing else of the host, nor the platform.
#include "cupsfilter/JobOptions.h"
#include "host/RecordCheck.h"
#include "host/PrintDialog.h"
#include <cups/cups.h>
