// pde-host: the stand-in print dialog. Loads a plug-in bundle as the dialog does, asks it for the
// panels of the print dialog and shows what each panel says of itself.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/PlugInHost.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/printing/PPDFile.h"

namespace {

constexpr char kUsage[] =
    "Usage: pde-host [--bundle DIR] [--ppd FILE] [--printer ID] [--no-constraints]\n"
    "Loads the plug-in bundle DIR (default: the bundle built beside this program) and opens the\n"
    "print dialog's panels on a job for printer ID (default: Office_MFP) with the PPD FILE.\n"
    "  --no-constraints  act as a dialog that does not check PPD constraints\n"
    "  -h, --help        show this text\n";

}  // namespace

int main(int argc, char** argv) {
    // What the platform refuses (a damaged file, a bad setting) is shown, as a dialog would.
    setDiagnosticHandler([](std::string_view reason) {
        std::fprintf(stderr, "pde-host: %.*s\n", static_cast<int>(reason.size()), reason.data());
    });
    std::string bundlePath = BC_DEFAULT_BUNDLE_DIR;
    std::string ppdPath;
    std::string printerID = "Office_MFP";
    bool checksConstraints = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 < argc) return argv[++i];
            std::fprintf(stderr, "pde-host: %s needs a value\n%s", name, kUsage);
            std::exit(2);
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--bundle") {
            bundlePath = value("--bundle");
        } else if (arg == "--ppd") {
            ppdPath = value("--ppd");
        } else if (arg == "--printer") {
            printerID = value("--printer");
        } else if (arg == "--no-constraints") {
            checksConstraints = false;
        } else {
            std::fprintf(stderr, "pde-host: unknown argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }

    PPDFile ppd;
    if (!ppdPath.empty()) {
        std::string error;
        ppd = openPPDFile(ppdPath, &error);
        if (!ppd) {
            std::fprintf(stderr, "pde-host: %s\n", error.c_str());
            return 1;
        }
    }

    AutoreleasePool pool;
    std::string error;
    LoadedPlugIn plugin = loadPlugIn(bundlePath, &error);
    if (!plugin.principal) {
        std::fprintf(stderr, "pde-host: %s\n", error.c_str());
        return 1;
    }

    auto session = makeRef<PMPrintSession>(makeRef<PMPrinter>(NSString::fromUTF8(printerID)));
    auto callback = makeRef<HostCallback>(session, makeRef<PMPrintSettings>(), ppd.get(),
                                          checksConstraints);
    auto type = NSString::fromUnits(kPDEPrintDialogType);
    Ref<NSArray> panels = plugin.principal->PDEPanelsForType(type.get(), callback.get());
    if (!panels) {
        std::fprintf(stderr, "pde-host: the plug-in could not make its panels\n");
        return 1;
    }
    std::printf("%zu panel(s) from %s\n", panels->count(), bundlePath.c_str());
    for (const Ref<Object>& object : panels->objects()) {
        auto* panel = kindCast<PDEPanel>(object.get());
        if (!panel) continue;
        std::printf("  name: %s\n  kind: %s\n  PPD option keys: %s\n",
                    send(panel->panelName(), &NSString::utf8).c_str(),
                    send(panel->panelKind(), &NSString::utf8).c_str(),
                    utf8FromUTF16(panel->supportedPPDOptionKeys()->description()).c_str());
        pool.drain();
    }
    return 0;
}
