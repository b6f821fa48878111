/*
 * Turns a bundle path into an initialized plug-in, and answers what the plug-in reports back to
 * the host. Loading goes from manifest to module to factory symbol to initWithBundle, and the
 * first step that fails ends it with a Failure naming the path. The callback counts constraint
 * questions and keeps the reason of a failed write for the dialog to read.
 */
#include "host/PlugInHost.h"

#include <dlfcn.h>

Result<LoadedPlugIn> loadPlugIn(const std::filesystem::path& path) {
    NSBundle* bundle = NSBundle::bundleWithPath(path);
    if (!bundle) return Failure{path.string() + ": not a bundle (no readable Contents/Info.plist)"};
    std::filesystem::path module = bundle->executablePath();
    if (module.empty()) return Failure{path.string() + ": the manifest names no module"};

    // RTLD_NOW makes an unresolved symbol fail here, not at some later call into the panel.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Failure{module.string() + ": " + dlerror()};
    auto create =
        reinterpret_cast<PDEPlugInFactoryFunction>(dlsym(handle, kPDEPlugInFactorySymbol));
    if (!create) {
        dlclose(handle);
        return Failure{module.string() + ": no entry symbol " + kPDEPlugInFactorySymbol};
    }
    Ref<PDEPlugIn> principal = Ref<PDEPlugIn>::adopt(create());
    if (!principal || !principal->initWithBundle(bundle))
        return Failure{module.string() + ": the plug-in did not initialize"};
    return LoadedPlugIn{bundle, handle, std::move(principal)};
}

bool HostCallback::willChangePPDOptionKeyValue(const NSString* option, const NSString* choice) {
    (void)option;
    (void)choice;
    ++constraintChecks_;
    return !refuseChanges_;
}

void HostCallback::settingsNotWritten(const NSString* reason) {
    writeFailure_ = reason ? reason->utf8() : std::string("the panel's values were not written");
}
