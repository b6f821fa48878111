/*
 * Stands in for the PostgreSQL backend: opening connects to nothing, ignores the options and
 * always yields a failure.
 */
#include "PostgresJournal.h"

namespace journal::detail {

Result<std::unique_ptr<Journal>> openPostgresJournal(const std::string& location,
                                                     const OpenOptions&) {
    // openJournal returns this Failure unchanged, without trying SQLite.
    return Failure{redactedLocation(location) + ": PostgreSQL journals are not built in yet"};
}

}  // namespace journal::detail

namespace journal {
std::string redactedLocation(const std::string& location) { return location; }
}  // namespace journal
