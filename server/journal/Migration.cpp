/*
 * Brings a store to kSchemaVersion by calling SchemaStore in a fixed order: version,
 * prepareToWrite, begin, versionUnderLock, run, then COMMIT. A reader stops after the first call,
 * and a writer that finds the current version stops before the transaction, so neither takes the
 * writers' lock.
 */
#include "Migration.h"

namespace journal::detail {

Result<int> prepareSchema(SchemaStore& store, bool write) {
    const auto newer = [&store](long long version) {
        return Failure{store.name() + ": " + newerSchemaText(version)};
    };
    Result<long long> version = store.version();
    if (!version) return version.failure();
    if (*version > kSchemaVersion) return newer(*version);
    if (!write) {
        // An older journal is read as it is: a reader writes nothing, so upgrading is left to
        // the next writer (the next job).
        if (*version < 1)
            return Failure{store.name() + ": holds no journal of this program's (schema version " +
                           std::to_string(*version) + ")"};
        // The checks above leave a version from 1 to kSchemaVersion, so the narrowing loses
        // nothing.
        return static_cast<int>(*version);
    }
    if (Status ready = store.prepareToWrite(); !ready) return ready.failure();
    if (*version == kSchemaVersion) return kSchemaVersion;

    if (Status begun = store.begin(); !begun) return begun.failure();
    // Each failure is worded before the rollback, which would replace the store's last error.
    const auto rollBack = [&store](Failure why) -> Result<int> {
        store.rollBack();
        return why;
    };
    version = store.versionUnderLock();
    if (!version) return rollBack(version.failure());
    if (*version > kSchemaVersion) return rollBack(newer(*version));
    const Dialect dialect = store.dialect();
    const std::string doing = *version == 0 ? "cannot create its schema"
                                            : "cannot upgrade its schema";
    if (*version == 0) {
        if (Status made = store.run(createSchema(dialect), doing); !made)
            return rollBack(made.failure());
    } else {
        // From version 3 to a kSchemaVersion of 5, steps 3 and 4 run. If another writer has
        // already finished, no step runs and the COMMIT ends an unchanged transaction.
        for (long long from = *version; from < kSchemaVersion; ++from)
            if (Status upgraded = store.run(upgradeSchema(dialect, static_cast<int>(from)),
                                            doing + " from version " + std::to_string(from));
                !upgraded)
                return rollBack(upgraded.failure());
    }
    // A COMMIT that fails can leave the transaction open, as SQLite's does when the database is
    // busy, so it is rolled back too.
    if (Status committed = store.run("COMMIT", doing); !committed)
        return rollBack(committed.failure());
    return kSchemaVersion;
}

}  // namespace journal::detail
