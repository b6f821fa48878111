// Making a journal's schema ready, the same for both stores: an empty database gets the schema
// of kSchemaVersion, an older one is upgraded forward through kSchemaSteps one version at a
// time, a newer one is refused, and a reader takes the version it finds (Schema.h). The
// creation or upgrade runs in one transaction that one writer at a time holds, and reads the
// version again inside it: another writer may have done the work while this one waited. A
// failure rolls all of it back.
#pragma once

#include <string>

#include "Schema.h"
#include "base/Result.h"

namespace journal::detail {

// What the routine needs of a store, in its own dialect. Each operation's failure names the
// store and says what it was doing.
class SchemaStore {
public:
    virtual ~SchemaStore() = default;

    [[nodiscard]] virtual Dialect dialect() const = 0;
    // What the store's failures begin with: its file, or its location as it may be shown.
    [[nodiscard]] virtual const std::string& name() const = 0;

    // The version the database holds, 0 when it has none (a new database), read without a
    // lock: the common case, a database at this program's version, in as few round trips as
    // the store can.
    [[nodiscard]] virtual Result<long long> version() = 0;
    // Sets the connection up for writing once the version is one it may write, before any lock
    // is taken; nothing by default.
    [[nodiscard]] virtual Status prepareToWrite() { return {}; }
    // Begins the transaction that one writer at a time holds; a failure part way leaves no
    // transaction open.
    [[nodiscard]] virtual Status begin() = 0;
    // The version read again inside that transaction, as it sees the database.
    [[nodiscard]] virtual Result<long long> versionUnderLock() = 0;
    // Runs `sql` in the transaction; its failure says `what`.
    [[nodiscard]] virtual Status run(const std::string& sql, const std::string& what) = 0;
    // Ends the transaction without its changes.
    virtual void rollBack() = 0;
};

// Makes `store`'s schema ready for writing (`write`), or only checks that it can be read: the
// version the store then holds, which a reader may find older than kSchemaVersion.
[[nodiscard]] Result<int> prepareSchema(SchemaStore& store, bool write);

}  // namespace journal::detail
