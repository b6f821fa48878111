// The journal's own files and its databases' headers are the journal's to include.
#include "SqliteJournal.h"
#include <sqlite3.h>
#include "libpq-fe.h"
#include <gtk/gtk.h> // forbidden
