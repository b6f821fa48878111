/*
 * Defines libpq's functions under their own names, so that the journal's calls link to these and
 * not to the library. Each takes its pointer from the table that libpq() fills at the first use,
 * and gives a fixed fallback where the pointer is null. The table is filled whole or left empty,
 * so one call never reaches the library while another falls back. A counter beside it tallies the
 * calls that stand for a round trip.
 */
#include "Libpq.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The list is expanded twice, to declare the pointers and to look them up, so the two cannot
// differ. A function forwarded below must be listed here, or its pointer does not exist and the
// forwarder does not compile.
#define BC_LIBPQ_FUNCTIONS(X) \
    X(PQfinish)               \
    X(PQclear)                \
    X(PQexec)                 \
    X(PQexecParams)           \
    X(PQresultStatus)         \
    X(PQresultErrorField)     \
    X(PQresultErrorMessage)   \
    X(PQerrorMessage)         \
    X(PQpass)                 \
    X(PQstatus)               \
    X(PQconnectdbParams)      \
    X(PQgetvalue)             \
    X(PQgetlength)            \
    X(PQgetisnull)            \
    X(PQntuples)              \
    X(PQunescapeBytea)        \
    X(PQfreemem)              \
    X(PQconninfoParse)        \
    X(PQconninfoFree)         \
    X(PQenterPipelineMode)    \
    X(PQexitPipelineMode)     \
    X(PQpipelineSync)         \
    X(PQsendQueryParams)      \
    X(PQgetResult)

struct Libpq {
// The type comes from the declaration in libpq-fe.h. The leading :: is needed because the member
// has the same name as the function.
#define BC_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    BC_LIBPQ_FUNCTIONS(BC_LIBPQ_POINTER)
#undef BC_LIBPQ_POINTER
    std::string unavailable;  // why it could not be loaded; empty once loaded
};

// Concurrent first callers wait in call_once until the table is filled, after which it is only
// read. A load that fails returns normally, which counts as done: it is not tried again in this
// process, and the reason stays in `unavailable`.
const Libpq& libpq() {
    static Libpq loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOW resolves the library's symbols here, so one that cannot be resolved fails the
        // load and not a later call in the middle of a job. RTLD_LOCAL keeps its symbols from
        // serving libraries loaded afterwards.
        void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror may return null, which must not be appended to a std::string.
            const char* why = dlerror();
            loaded.unavailable = std::string("libpq cannot be loaded: ") + (why ? why : "?");
            return;
        }
// The search through the library's handle finds libpq's own function and not the forwarder of the
// same name below. At the first name that is missing, the pointers already found are cleared as
// well: a libpq without PQpipelineSync, for instance, must not open a connection that could not
// then be used.
#define BC_LIBPQ_LOOK_UP(name)                                                \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!loaded.name) {                                                       \
        loaded = Libpq{};                                                     \
        loaded.unavailable = "libpq.so.5 has no " #name;                      \
        return;                                                               \
    }
        BC_LIBPQ_FUNCTIONS(BC_LIBPQ_LOOK_UP)
#undef BC_LIBPQ_LOOK_UP
    });
    return loaded;
}

// Raised before a call is forwarded, so a statement that fails, or that finds no library, counts
// too. It is atomic because journals on several threads share it.
std::atomic<std::uint64_t> roundTrips{0};

}  // namespace

std::uint64_t journal::libpqRoundTrips() noexcept { return roundTrips.load(); }

// Asking is enough to load the library, so this may be called before any connection is tried.
std::optional<std::string> journal::libpqUnavailable() {
    const Libpq& pq = libpq();
    if (pq.unavailable.empty()) return std::nullopt;
    return pq.unavailable;
}

// The journal's calls of libpq, forwarded; what each gives where libpq is not there is what
// libpq gives for a null connection or result.
extern "C" {

void PQfinish(PGconn* connection) {
    if (libpq().PQfinish) libpq().PQfinish(connection);
}
void PQclear(PGresult* result) {
    if (libpq().PQclear) libpq().PQclear(result);
}
PGresult* PQexec(PGconn* connection, const char* query) {
    ++roundTrips;
    return libpq().PQexec ? libpq().PQexec(connection, query) : nullptr;
}
PGresult* PQexecParams(PGconn* connection, const char* command, int count, const Oid* types,
                       const char* const* values, const int* lengths, const int* formats,
                       int resultFormat) {
    ++roundTrips;
    return libpq().PQexecParams ? libpq().PQexecParams(connection, command, count, types, values,
                                                       lengths, formats, resultFormat)
                                : nullptr;
}
ExecStatusType PQresultStatus(const PGresult* result) {
    // A null result reads as a fatal error, so a caller that checks the status of what PQexec gave
    // needs no separate test for null.
    return libpq().PQresultStatus ? libpq().PQresultStatus(result) : PGRES_FATAL_ERROR;
}
char* PQresultErrorField(const PGresult* result, int field) {
    return libpq().PQresultErrorField ? libpq().PQresultErrorField(result, field) : nullptr;
}
char* PQresultErrorMessage(const PGresult* result) {
    // libpq's signature returns a char* that is not const, so a string literal will not do. The
    // static array outlives the call, and the caller does not free it.
    static char none[] = "";
    return libpq().PQresultErrorMessage ? libpq().PQresultErrorMessage(result) : none;
}
char* PQerrorMessage(const PGconn* connection) {
    static char none[] = "";
    return libpq().PQerrorMessage ? libpq().PQerrorMessage(connection) : none;
}
char* PQpass(const PGconn* connection) {
    return libpq().PQpass ? libpq().PQpass(connection) : nullptr;
}
ConnStatusType PQstatus(const PGconn* connection) {
    return libpq().PQstatus ? libpq().PQstatus(connection) : CONNECTION_BAD;
}
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand) {
    return libpq().PQconnectdbParams ? libpq().PQconnectdbParams(keywords, values, expand)
                                     : nullptr;
}
char* PQgetvalue(const PGresult* result, int row, int column) {
    static char none[] = "";
    return libpq().PQgetvalue ? libpq().PQgetvalue(result, row, column) : none;
}
int PQgetlength(const PGresult* result, int row, int column) {
    return libpq().PQgetlength ? libpq().PQgetlength(result, row, column) : 0;
}
int PQgetisnull(const PGresult* result, int row, int column) {
    // With no library each value reads as null, in step with the zero rows of PQntuples.
    return libpq().PQgetisnull ? libpq().PQgetisnull(result, row, column) : 1;
}
int PQntuples(const PGresult* result) { return libpq().PQntuples ? libpq().PQntuples(result) : 0; }
unsigned char* PQunescapeBytea(const unsigned char* text, size_t* length) {
    return libpq().PQunescapeBytea ? libpq().PQunescapeBytea(text, length) : nullptr;
}
// Memory that libpq allocated must go back to libpq, whose allocator need not be this program's.
void PQfreemem(void* memory) {
    if (libpq().PQfreemem)
        libpq().PQfreemem(memory);
    else
        std::free(memory);  // what PQconninfoParse below allocates
}
PQconninfoOption* PQconninfoParse(const char* text, char** error) {
    if (libpq().PQconninfoParse) return libpq().PQconninfoParse(text, error);
    // The caller may pass no place for the message. The copy is on the heap because callers
    // release it with PQfreemem, as they do libpq's own. If strdup fails, the message is null,
    // which is also how libpq reports a want of memory here.
    if (error) *error = strdup(libpq().unavailable.c_str());
    return nullptr;
}
void PQconninfoFree(PQconninfoOption* options) {
    if (libpq().PQconninfoFree) libpq().PQconninfoFree(options);
}
// In the pipeline calls 0 means failure, so a caller learns at this first step that no pipeline
// can be used.
int PQenterPipelineMode(PGconn* connection) {
    return libpq().PQenterPipelineMode ? libpq().PQenterPipelineMode(connection) : 0;
}
int PQexitPipelineMode(PGconn* connection) {
    return libpq().PQexitPipelineMode ? libpq().PQexitPipelineMode(connection) : 0;
}
// Sends what the pipeline holds and marks the point up to which its results are waited for:
// one round trip, however many statements it holds.
int PQpipelineSync(PGconn* connection) {
    ++roundTrips;
    return libpq().PQpipelineSync ? libpq().PQpipelineSync(connection) : 0;
}
// Not counted as a round trip: in pipeline mode the statement shares the one that PQpipelineSync
// counts, so five statements and one sync add 1.
int PQsendQueryParams(PGconn* connection, const char* command, int count, const Oid* types,
                      const char* const* values, const int* lengths, const int* formats,
                      int resultFormat) {
    return libpq().PQsendQueryParams
               ? libpq().PQsendQueryParams(connection, command, count, types, values, lengths,
                                           formats, resultFormat)
               : 0;
}
// Null is also libpq's mark for the end of a statement's results, so a loop that reads until null
// ends at once.
PGresult* PQgetResult(PGconn* connection) {
    return libpq().PQgetResult ? libpq().PQgetResult(connection) : nullptr;
}

}  // extern "C"
