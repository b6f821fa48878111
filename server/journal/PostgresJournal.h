// The journal in a PostgreSQL database through libpq, with a local SQLite spool for the entries
// its server does not take while it cannot be reached.
#pragma once

#include <memory>
#include <string>

#include "journal/Journal.h"

namespace journal::detail {

[[nodiscard]] Result<std::unique_ptr<Journal>> openPostgresJournal(const std::string& location,
                                                                   const OpenOptions& options);

}  // namespace journal::detail
