// The module's entry symbol. The host looks it up with dlsym after loading the module, calls it
// once and owns the principal-class object it gets.
#include <new>

#include "plugin/OrlentaPrintPdeTamselBC.h"

extern "C" __attribute__((visibility("default"))) PDEPlugIn* PDEPlugInCreatePrincipalClass() {
    return new (std::nothrow) OrlentaPrintPdeTamselBCPDEPlugIn();
}
