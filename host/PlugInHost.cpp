#include "host/PlugInHost.h"

#include <dlfcn.h>

LoadedPlugIn loadPlugIn(const std::filesystem::path& path, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return LoadedPlugIn{};
    };
    NSBundle* bundle = NSBundle::bundleWithPath(path);
    if (!bundle) return fail(path.string() + ": not a bundle (no readable Contents/Info.plist)");
    std::filesystem::path module = bundle->executablePath();
    if (module.empty()) return fail(path.string() + ": the manifest names no module");

    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(module.string() + ": " + dlerror());
    auto create = reinterpret_cast<PDEPlugInFactoryFunction>(dlsym(handle, kPDEPlugInFactorySymbol));
    if (!create) {
        dlclose(handle);
        return fail(module.string() + ": no entry symbol " + kPDEPlugInFactorySymbol);
    }
    Ref<PDEPlugIn> principal = Ref<PDEPlugIn>::adopt(create());
    if (!principal || !principal->initWithBundle(bundle))
        return fail(module.string() + ": the plug-in did not initialize");
    return {bundle, handle, std::move(principal)};
}

bool HostCallback::willChangePPDOptionKeyValue(const NSString* option, const NSString* choice) {
    (void)option;
    (void)choice;
    ++constraintChecks_;
    return !refuseChanges_;
}
