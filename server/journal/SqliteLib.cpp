/*
 * Puts a layer of forwarding functions between the callers of the sqlite3_* interface and a shared
 * library found at run time. One list of names yields both a table of function pointers and the
 * lookups that fill it. The first call of a forwarder, or of sqliteUnavailable(), loads the
 * library and fills the table; later calls go straight through their pointer. The table is either
 * complete or wholly null with a reason beside it, so a forwarder need only test its own pointer
 * to choose between SQLite and its fallback result.
 */
#include "SqliteLib.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <strings.h>

#include <cstdarg>

namespace {

// Expanded twice with a different X: once to declare a pointer for each name, once to look each
// up. A name added here also needs its forwarder in the extern "C" block below, and sqlite3.h must
// declare it, since the pointer's type is taken from that declaration.
#define BC_SQLITE_FUNCTIONS(X)       \
    X(sqlite3_open_v2)               \
    X(sqlite3_close_v2)              \
    X(sqlite3_extended_result_codes) \
    X(sqlite3_busy_timeout)          \
    X(sqlite3_db_config)             \
    X(sqlite3_db_readonly)           \
    X(sqlite3_file_control)          \
    X(sqlite3_wal_hook)              \
    X(sqlite3_wal_checkpoint_v2)     \
    X(sqlite3_get_autocommit)        \
    X(sqlite3_changes)               \
    X(sqlite3_last_insert_rowid)     \
    X(sqlite3_errcode)               \
    X(sqlite3_extended_errcode)      \
    X(sqlite3_errmsg)                \
    X(sqlite3_errstr)                \
    X(sqlite3_exec)                  \
    X(sqlite3_free)                  \
    X(sqlite3_prepare_v2)            \
    X(sqlite3_step)                  \
    X(sqlite3_reset)                 \
    X(sqlite3_clear_bindings)        \
    X(sqlite3_finalize)              \
    X(sqlite3_bind_blob)             \
    X(sqlite3_bind_double)           \
    X(sqlite3_bind_int)              \
    X(sqlite3_bind_int64)            \
    X(sqlite3_bind_null)             \
    X(sqlite3_bind_text)             \
    X(sqlite3_column_count)          \
    X(sqlite3_column_type)           \
    X(sqlite3_column_blob)           \
    X(sqlite3_column_bytes)          \
    X(sqlite3_column_double)         \
    X(sqlite3_column_int)            \
    X(sqlite3_column_int64)          \
    X(sqlite3_column_text)           \
    X(sqlite3_stricmp)

// Holds either every pointer and an empty `unavailable`, or no pointer and a text in
// `unavailable`: load() never returns a mixture. The forwarders rely on this when they test one
// pointer and then use `unavailable` as the error text.
struct Sqlite {
// Each field has the name of the function it points to, so the `::` is needed to reach the
// header's declaration instead of the field being declared.
#define BC_SQLITE_POINTER(name) decltype(&::name) name = nullptr;
    BC_SQLITE_FUNCTIONS(BC_SQLITE_POINTER)
#undef BC_SQLITE_POINTER
    std::string unavailable;  // why it could not be loaded; empty once loaded
};

// The file that stands for SQLite: the test setting when it is given, else SQLite's soname.
const char* libraryName() {
    // An empty value counts as unset, because dlopen would not take an empty name for a library to
    // search for.
    const char* chosen = secure_getenv(journal::detail::kSqliteLibraryVariable);
    return chosen && *chosen ? chosen : BC_SQLITE_SONAME;
}

// Builds the table in one go. A failure is returned as a table without pointers, not thrown or
// logged, so that the caller can keep it and report it later.
Sqlite load() {
    Sqlite loaded;
    const char* file = libraryName();
    // RTLD_NOW resolves the library's own symbols here, so one that cannot be satisfied fails the
    // load with a message instead of ending the process at a later call. RTLD_LOCAL keeps its
    // names from serving libraries loaded afterwards.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror's text names the file ("NAME: cannot open shared object file: ...").
        const char* why = dlerror();
        // Should dlerror give no text, the message still names the file: for a file "x.so" it ends
        // in "x.so: ?".
        loaded.unavailable =
            std::string("SQLite cannot be loaded: ") + (why ? why : file + std::string(": ?"));
        return loaded;
    }
    // The library stays loaded even when it is not SQLite: a library of that name may have run
    // code of its own already, and unloading it would not undo that.
#define BC_SQLITE_LOOK_UP(name)                                               \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!loaded.name) {                                                       \
        Sqlite none;                                                          \
        none.unavailable = std::string("SQLite cannot be loaded: ") + file +  \
                           " is not SQLite (it has no " #name ")";            \
        return none;                                                          \
    }
    // Runs the lookup for each name in the list's order. The first one missing returns a fresh
    // table, dropping the pointers already found, so its name is the one the message gives.
    BC_SQLITE_FUNCTIONS(BC_SQLITE_LOOK_UP)
#undef BC_SQLITE_LOOK_UP
    return loaded;
}

// SQLite's functions, loaded at the first call and kept for the life of the process (never
// destroyed, so that a call made while the process ends still finds them).
const Sqlite& sqlite() {
    // A function's static is initialised once even when several threads make the first call
    // together. A failed load is kept as well, so it is not tried again.
    static const Sqlite* const loaded = new Sqlite(load());
    return *loaded;
}

}  // namespace

// Triggers the load itself when nothing has yet, so it can be asked before any connection is
// opened.
std::optional<std::string> journal::detail::sqliteUnavailable() {
    const Sqlite& lib = sqlite();
    if (lib.unavailable.empty()) return std::nullopt;
    return lib.unavailable;
}

// The journal's calls of SQLite, forwarded; where SQLite is not there, what SQLite gives when it
// cannot allocate a connection (SQLITE_NOMEM, no connection) or is called without one
// (SQLITE_MISUSE, nothing).
extern "C" {

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    if (sqlite().sqlite3_open_v2) return sqlite().sqlite3_open_v2(filename, db, flags, vfs);
    // A null handle lets the caller close or query it after the failure without touching an
    // uninitialised pointer.
    if (db) *db = nullptr;
    return SQLITE_NOMEM;
}
int sqlite3_close_v2(sqlite3* db) {
    // Closing a null connection succeeds in SQLite too, so cleanup after a failed open sees no
    // second error.
    return sqlite().sqlite3_close_v2 ? sqlite().sqlite3_close_v2(db) : SQLITE_OK;
}
int sqlite3_extended_result_codes(sqlite3* db, int on) {
    return sqlite().sqlite3_extended_result_codes ? sqlite().sqlite3_extended_result_codes(db, on)
                                                  : SQLITE_MISUSE;
}
int sqlite3_busy_timeout(sqlite3* db, int milliseconds) {
    return sqlite().sqlite3_busy_timeout ? sqlite().sqlite3_busy_timeout(db, milliseconds)
                                         : SQLITE_MISUSE;
}
// Its arguments after `op` are those SQLite reads for each: a name, a buffer and its sizes, or
// (every other option) a setting and where to write it back.
int sqlite3_db_config(sqlite3* db, int op, ...) {
    // Returns before va_start, so there is no va_end to pair with it.
    if (!sqlite().sqlite3_db_config) return SQLITE_MISUSE;
    // SQLite offers no va_list form of this function, so the arguments must be read with their
    // exact types and passed again one by one. An option that takes others than those below needs
    // its own branch.
    va_list arguments;
    va_start(arguments, op);
    int done;
    if (op == SQLITE_DBCONFIG_MAINDBNAME) {
        const char* name = va_arg(arguments, const char*);
        done = sqlite().sqlite3_db_config(db, op, name);
    } else if (op == SQLITE_DBCONFIG_LOOKASIDE) {
        // Each argument is read in a statement of its own: va_arg has to follow the caller's
        // order, and the order in which a call's arguments are evaluated is not fixed.
        void* buffer = va_arg(arguments, void*);
        const int size = va_arg(arguments, int);
        const int count = va_arg(arguments, int);
        done = sqlite().sqlite3_db_config(db, op, buffer, size, count);
    } else {
        const int setting = va_arg(arguments, int);
        int* now = va_arg(arguments, int*);
        done = sqlite().sqlite3_db_config(db, op, setting, now);
    }
    va_end(arguments);
    return done;
}
int sqlite3_db_readonly(sqlite3* db, const char* name) {
    // -1 is SQLite's answer for a name that is no database of the connection, distinct from 0
    // (writable) and 1 (read-only).
    return sqlite().sqlite3_db_readonly ? sqlite().sqlite3_db_readonly(db, name) : -1;
}
int sqlite3_file_control(sqlite3* db, const char* name, int op, void* argument) {
    return sqlite().sqlite3_file_control ? sqlite().sqlite3_file_control(db, name, op, argument)
                                         : SQLITE_MISUSE;
}
void* sqlite3_wal_hook(sqlite3* db, int (*hook)(void*, sqlite3*, const char*, int),
                       void* argument) {
    return sqlite().sqlite3_wal_hook ? sqlite().sqlite3_wal_hook(db, hook, argument) : nullptr;
}
int sqlite3_wal_checkpoint_v2(sqlite3* db, const char* name, int mode, int* log, int* done) {
    // In the fallback `log` and `done` are left as the caller set them.
    return sqlite().sqlite3_wal_checkpoint_v2
               ? sqlite().sqlite3_wal_checkpoint_v2(db, name, mode, log, done)
               : SQLITE_MISUSE;
}
int sqlite3_get_autocommit(sqlite3* db) {
    // 1 means that no transaction is open, so a caller has nothing to roll back.
    return sqlite().sqlite3_get_autocommit ? sqlite().sqlite3_get_autocommit(db) : 1;
}
int sqlite3_changes(sqlite3* db) {
    return sqlite().sqlite3_changes ? sqlite().sqlite3_changes(db) : 0;
}
sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) {
    return sqlite().sqlite3_last_insert_rowid ? sqlite().sqlite3_last_insert_rowid(db) : 0;
}
int sqlite3_errcode(sqlite3* db) {
    // The same code that the failed open returned, so asking afterwards agrees with it.
    return sqlite().sqlite3_errcode ? sqlite().sqlite3_errcode(db) : SQLITE_NOMEM;
}
int sqlite3_extended_errcode(sqlite3* db) {
    return sqlite().sqlite3_extended_errcode ? sqlite().sqlite3_extended_errcode(db) : SQLITE_NOMEM;
}
const char* sqlite3_errmsg(sqlite3* db) {
    // The fallback text belongs to the table that is never destroyed, so the pointer stays valid.
    return sqlite().sqlite3_errmsg ? sqlite().sqlite3_errmsg(db) : sqlite().unavailable.c_str();
}
const char* sqlite3_errstr(int code) {
    return sqlite().sqlite3_errstr ? sqlite().sqlite3_errstr(code) : sqlite().unavailable.c_str();
}
int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
                 void* argument, char** error) {
    if (sqlite().sqlite3_exec) return sqlite().sqlite3_exec(db, sql, callback, argument, error);
    // No message is allocated here; the null can still be handed to sqlite3_free.
    if (error) *error = nullptr;
    return SQLITE_MISUSE;
}
void sqlite3_free(void* memory) {
    // Without the library nothing can have been allocated by it, so there is nothing to release.
    if (sqlite().sqlite3_free) sqlite().sqlite3_free(memory);
}
int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement,
                       const char** tail) {
    if (sqlite().sqlite3_prepare_v2)
        return sqlite().sqlite3_prepare_v2(db, sql, bytes, statement, tail);
    // The null statement may still go to sqlite3_finalize; `tail` is not written in this case.
    if (statement) *statement = nullptr;
    return SQLITE_MISUSE;
}
int sqlite3_step(sqlite3_stmt* statement) {
    // Neither SQLITE_ROW nor SQLITE_DONE, so a loop that reads rows stops and does not take the
    // result for a normal end.
    return sqlite().sqlite3_step ? sqlite().sqlite3_step(statement) : SQLITE_MISUSE;
}
int sqlite3_reset(sqlite3_stmt* statement) {
    return sqlite().sqlite3_reset ? sqlite().sqlite3_reset(statement) : SQLITE_OK;
}
int sqlite3_clear_bindings(sqlite3_stmt* statement) {
    return sqlite().sqlite3_clear_bindings ? sqlite().sqlite3_clear_bindings(statement) : SQLITE_OK;
}
int sqlite3_finalize(sqlite3_stmt* statement) {
    return sqlite().sqlite3_finalize ? sqlite().sqlite3_finalize(statement) : SQLITE_OK;
}
int sqlite3_bind_blob(sqlite3_stmt* statement, int index, const void* bytes, int size,
                      void (*release)(void*)) {
    // `release` passes through unchanged, which keeps the special values SQLITE_STATIC and
    // SQLITE_TRANSIENT meaningful.
    return sqlite().sqlite3_bind_blob
               ? sqlite().sqlite3_bind_blob(statement, index, bytes, size, release)
               : SQLITE_MISUSE;
}
int sqlite3_bind_double(sqlite3_stmt* statement, int index, double value) {
    return sqlite().sqlite3_bind_double ? sqlite().sqlite3_bind_double(statement, index, value)
                                        : SQLITE_MISUSE;
}
int sqlite3_bind_int(sqlite3_stmt* statement, int index, int value) {
    return sqlite().sqlite3_bind_int ? sqlite().sqlite3_bind_int(statement, index, value)
                                     : SQLITE_MISUSE;
}
int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value) {
    return sqlite().sqlite3_bind_int64 ? sqlite().sqlite3_bind_int64(statement, index, value)
                                       : SQLITE_MISUSE;
}
int sqlite3_bind_null(sqlite3_stmt* statement, int index) {
    return sqlite().sqlite3_bind_null ? sqlite().sqlite3_bind_null(statement, index)
                                      : SQLITE_MISUSE;
}
int sqlite3_bind_text(sqlite3_stmt* statement, int index, const char* text, int size,
                      void (*release)(void*)) {
    return sqlite().sqlite3_bind_text
               ? sqlite().sqlite3_bind_text(statement, index, text, size, release)
               : SQLITE_MISUSE;
}
int sqlite3_column_count(sqlite3_stmt* statement) {
    return sqlite().sqlite3_column_count ? sqlite().sqlite3_column_count(statement) : 0;
}
int sqlite3_column_type(sqlite3_stmt* statement, int column) {
    // SQLITE_NULL agrees with the other column fallbacks: 0, 0.0 and null pointers are what SQLite
    // reads from a NULL column.
    return sqlite().sqlite3_column_type ? sqlite().sqlite3_column_type(statement, column)
                                        : SQLITE_NULL;
}
const void* sqlite3_column_blob(sqlite3_stmt* statement, int column) {
    return sqlite().sqlite3_column_blob ? sqlite().sqlite3_column_blob(statement, column) : nullptr;
}
int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
    return sqlite().sqlite3_column_bytes ? sqlite().sqlite3_column_bytes(statement, column) : 0;
}
double sqlite3_column_double(sqlite3_stmt* statement, int column) {
    return sqlite().sqlite3_column_double ? sqlite().sqlite3_column_double(statement, column) : 0.0;
}
int sqlite3_column_int(sqlite3_stmt* statement, int column) {
    return sqlite().sqlite3_column_int ? sqlite().sqlite3_column_int(statement, column) : 0;
}
sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
    return sqlite().sqlite3_column_int64 ? sqlite().sqlite3_column_int64(statement, column) : 0;
}
const unsigned char* sqlite3_column_text(sqlite3_stmt* statement, int column) {
    return sqlite().sqlite3_column_text ? sqlite().sqlite3_column_text(statement, column) : nullptr;
}
int sqlite3_stricmp(const char* left, const char* right) {
    if (sqlite().sqlite3_stricmp) return sqlite().sqlite3_stricmp(left, right);
    // Needs no connection, so it gives a real answer even without the library. A null sorts first:
    // null against "a" gives -1, "a" against null 1, two nulls 0.
    if (!left || !right) return left ? 1 : (right ? -1 : 0);  // as SQLite orders a null text
    // In the C locale this folds ASCII letters only, as SQLite does; callers should use just the
    // sign or zero of the result.
    return strcasecmp(left, right);
}

}  // extern "C"
