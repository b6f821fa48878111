// Trace hooks. Host-facing operations call PDEProlog on entry and PDEEpilog on exit, and PDELog
// marks points in between. In this build they do nothing; a debugging build may route them to a
// log. They must never print the key texts or codes they are not given.
#include "billingcode/billingcode.h"

extern "C" {

BC_EXPORT void PDEProlog(const void* object, const char* format, ...) {
    (void)object;
    (void)format;
}

BC_EXPORT void PDEEpilog(const void* object, const char* format, ...) {
    (void)object;
    (void)format;
}

BC_EXPORT void PDELog(const void* object, const char* format, ...) {
    (void)object;
    (void)format;
}

}  // extern "C"
