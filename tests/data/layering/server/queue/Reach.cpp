// The backend wrapper shares the printing side's check of the record, the journal and the result
// type, and nothing of the host, nor the platform.
#include "conf/Config.h"
#include "printcheck/RecordCheck.h"
#include "journal/Journal.h"
#include "host/RecordCheck.h" // forbidden
#include "base/Result.h"
#include "host/PrintDialog.h" // forbidden
#include "platform/printing/PrintSettings.h" // forbidden
#include "settings/RecordValues.h" // forbidden
#include <cups/cups.h> // forbidden
#include <sqlite3.h> // forbidden
#include "../journal/SqliteJournal.h" // forbidden
#include "../journal/include/journal/Journal.h"
#include <nettle/aes.h>
