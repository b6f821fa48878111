// A fresh process that opens the dialog, as a print dialog does when the user asks to print:
// from dlopen of the plug-in to a loaded, set-up view ("plugin"; the host has found the bundle and
// read its manifest before, as it does when it lists the plug-ins it has), the same with finding
// the bundle inside the time ("discovery"), or only dlopen of an empty module linked to the same
// libraries ("empty"). Prints the nanoseconds that took.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/PlugInHost.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const bool empty = std::strcmp(argv[1], "empty") == 0;
    if (!empty && std::strcmp(argv[1], "plugin") == 0 && !NSBundle::bundleWithPath(argv[2]))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    bool opened = false;
    if (empty) {
        opened = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) != nullptr;
    } else {
        AutoreleasePool pool;
        Result<LoadedPlugIn> loaded = loadPlugIn(argv[2]);
        if (loaded) {
            LoadedPlugIn& plugin = *loaded;
            auto callback = makeRef<HostCallback>(makeRef<PMPrintSession>(),
                                                  makeRef<PMPrintSettings>(), nullptr, true);
            auto type = NSString::fromUnits(kPDEPrintDialogType);
            Ref<NSArray> panels = plugin.principal->PDEPanelsForType(type.get(), callback.get());
            auto* panel = panels ? kindCast<PDEPanel>(panels->objectAtIndex(0)) : nullptr;
            opened = panel && panel->panelView() != nullptr;
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!opened) return 1;
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    std::fflush(stdout);
    _exit(0);  // the process ends as it began: what is left is not part of the open
}
