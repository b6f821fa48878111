// The report reads the configuration as the backend does and the journal's entries, and nothing
// of the backend itself.
#include "conf/Config.h"
#include "journal/Journal.h"
#include "queue/Decision.h" // forbidden
#include <sqlite3.h> // forbidden
