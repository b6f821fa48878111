// Bundles: the manifest, the process-wide cache, finding a module's bundle, and resource paths.
// The languages and localized look-ups are in LocalizedStrings.cpp.
#include "platform/bundle/NSBundle.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/bundle/LocalizedStrings.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/toolkit/NSWorkspace.h"

namespace {

// Every bundle made by bundleWithPath, by canonical path. The cache is never destroyed: a bundle
// handed out stays valid until the process ends, even for code that runs during exit.
struct BundleCache {
    std::mutex mutex;  // the host is single-threaded, but nothing stops a module from spawning
    std::map<std::filesystem::path, Ref<NSBundle>> bundles;
    // The paths bundles were asked for by, as given (their bytes): a path asked for again is not
    // resolved again (resolving takes a system call for each of its folders).
    std::unordered_map<std::string, NSBundle*> askedFor;
};

BundleCache& bundleCache() {
    static BundleCache* cache = new BundleCache;
    return *cache;
}

// The manifest's text under `key`, empty when it is absent or not text.
std::string manifestText(const NSDictionary* info, const char16_t* key) {
    const auto* text = info ? kindCast<NSString>(info->objectForKey(NSString::fromUnits(key).get()))
                            : nullptr;
    return text ? text->utf8() : std::string();
}

// The canonical path of existing directory `path` (links, "." and ".." resolved), or none. The C
// library's realpath, not std::filesystem::canonical: opening a panel resolves its bundle's path,
// and canonical costs several times as much for the same answer.
std::optional<std::filesystem::path> canonicalDirectory(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    struct stat status {};
    if (::stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return std::filesystem::path(resolved);
}

// Whether `name` is one plain path component, so that it names a file inside a directory.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos &&
           name.find('\0') == name.npos;
}

}  // namespace

NSBundle::NSBundle(std::filesystem::path path, Ref<NSDictionary> info)
    : path_(std::move(path)),
      info_(std::move(info)),
      // The path is canonical (bundleWithPath made it so), hence absolute.
      strings_(std::make_unique<StringsTables>(resourcePath() / "strings")) {}

NSBundle::~NSBundle() = default;

NSBundle* NSBundle::bundleWithPath(const std::filesystem::path& path) {
    if (path.empty()) return nullptr;
    {
        BundleCache& cache = bundleCache();
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.askedFor.find(path.native()); found != cache.askedFor.end())
            return found->second;
    }
    std::optional<std::filesystem::path> resolved = canonicalDirectory(path);
    if (!resolved) return nullptr;
    std::filesystem::path& canonical = *resolved;

    BundleCache& cache = bundleCache();
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.bundles.find(canonical); found != cache.bundles.end()) {
        cache.askedFor.emplace(path.native(), found->second.get());
        return found->second.get();
    }
    // A directory without a readable manifest is not remembered: it may become a bundle later.
    Ref<NSDictionary> info =
        dictionaryWithContentsOfFile((canonical / "Contents/Info.plist").string());
    if (!info) return nullptr;
    Ref<NSBundle> bundle = makeRef<NSBundle>(canonical, std::move(info));
    NSBundle* result = bundle.get();
    cache.askedFor.emplace(path.native(), result);
    cache.askedFor.emplace(canonical.native(), result);  // as a module's own path names it
    // A bundle in use offers the icons it ships to everyone who asks the workspace.
    NSWorkspace::sharedWorkspace()->addIconFolder(result->resourcePath() / "icons");
    cache.bundles.emplace(std::move(canonical), std::move(bundle));
    return result;
}

NSBundle* NSBundle::bundleForAddress(const void* address) {
    if (!address) return nullptr;
    Dl_info module{};
    if (dladdr(address, &module) == 0 || !module.dli_fname || !*module.dli_fname) return nullptr;
    // The module's path as the loader knows it, without resolving a link to the module file:
    // the bundle is where the module was loaded from. A loader's path is most often absolute and
    // plain already; only another one goes through std::filesystem.
    std::string file = module.dli_fname;
    const bool plain = file.front() == '/' && file.find("//") == file.npos &&
                       file.find("/./") == file.npos && file.find("/../") == file.npos;
    if (!plain) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(file, error);
        if (error) return nullptr;
        file = absolute.lexically_normal().string();
    }
    constexpr std::string_view kModules = "/Contents/Linux/";
    const std::size_t name = file.rfind('/');
    if (name == file.npos || name + 1 == file.size() || name + 1 < kModules.size() ||
        std::string_view(file).substr(name + 1 - kModules.size(), kModules.size()) != kModules)
        return nullptr;
    file.resize(name + 1 - kModules.size());
    return bundleWithPath(file.empty() ? std::string("/") : file);
}

NSBundle* NSBundle::mainBundle() {
    std::optional<std::string> path = platformSetting("PDE_MAIN_BUNDLE");
    return path ? bundleWithPath(*path) : nullptr;
}

std::filesystem::path NSBundle::executablePath() const {
    std::string name = manifestText(info_.get(), u"CFBundleExecutable");
    if (!isPlainFileName(name)) return {};
    return path_ / "Contents/Linux" / name;
}

std::filesystem::path NSBundle::pathForResource(std::string_view name,
                                                std::string_view type) const {
    std::string file(name);
    if (!type.empty()) file.append(".").append(type);
    if (!isPlainFileName(name) || !isPlainFileName(file)) return {};
    std::filesystem::path resource = resourcePath() / file;
    struct stat status {};
    return ::stat(resource.c_str(), &status) == 0 ? resource : std::filesystem::path();
}
