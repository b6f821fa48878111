// Bundles: a directory that holds a loadable module and its resources.
//
// Layout of a bundle directory NAME.plugin:
//   Contents/Info.plist                 manifest (XML property list): CFBundleIdentifier,
//                                       CFBundleExecutable (module file name),
//                                       CFBundleDevelopmentRegion (language of last resort),
//                                       NSPrincipalClass
//   Contents/Linux/<CFBundleExecutable> the module
//   Contents/Resources/                 resources: interface files (NAME.json), icons/
//   Contents/Resources/strings/<Table>/<language>.json
//                                       strings tables, one flat JSON object of strings each
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/foundation/Collections.h"

class NibOwner;
class StringsTables;

class NSBundle : public Object {
public:
    // The bundle at `path` (its .plugin directory), none when it has no readable manifest.
    // Bundles are cached by path: asking twice gives the same object.
    [[nodiscard]] static NSBundle* bundleWithPath(const std::filesystem::path& path);
    // The bundle whose module holds `address` (found with dladdr): the module's directory is
    // Contents/Linux of the bundle. None for an address outside any bundle's module.
    [[nodiscard]] static NSBundle* bundleForAddress(const void* address);
    // The bundle whose module defines the class `type` (`bundleForClass:`); for a class outside
    // any bundle's module, the main bundle.
    [[nodiscard]] static NSBundle* bundleForClass(const std::type_info& type) {
        NSBundle* bundle = bundleForAddress(&type);
        return bundle ? bundle : mainBundle();
    }
    // The bundle of the running program: the bundle at the setting PDE_MAIN_BUNDLE, none when it is
    // unset (a program that is not itself a bundle).
    [[nodiscard]] static NSBundle* mainBundle();

    [[nodiscard]] const std::filesystem::path& bundlePath() const noexcept { return path_; }
    [[nodiscard]] std::filesystem::path resourcePath() const {
        return path_ / "Contents/Resources";
    }
    [[nodiscard]] std::filesystem::path executablePath() const;
    // The manifest (not owned by the caller).
    [[nodiscard]] NSDictionary* infoDictionary() const noexcept { return info_.get(); }
    // The path of resource NAME.TYPE in the resources, empty when there is no such file.
    [[nodiscard]] std::filesystem::path pathForResource(std::string_view name,
                                                        std::string_view type) const;

    // The translation of `key` in strings table `table` (none: "Localizable") for the user's
    // languages, else `value` when it is a non-empty text, else the key itself. The result is not
    // owned by the caller. The languages are the setting PDE_LANGUAGES (a colon-separated list),
    // else LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext reads them; after them comes the
    // bundle's development region.
    [[nodiscard]] NSString* localizedStringForKey(const NSString* key, const NSString* value,
                                                  const NSString* table) const;
    // The user's preferred languages, most preferred first, each followed by its parents
    // ("ja_JP" then "ja"), ending with the development region.
    [[nodiscard]] std::vector<std::string> preferredLanguages() const;

    // Whether this bundle can load interface files (`respondsToSelector:` of
    // `loadNibNamed:owner:topLevelObjects:`).
    [[nodiscard]] virtual bool respondsToLoadNibNamed() const noexcept { return true; }
    // Loads interface file NAME.json from the resources with `owner`: creates the objects, fills
    // the owner's outlets and binds its actions by name. The top-level objects go, in an array,
    // into the current autorelease pool; with `topLevelObjects` given, it receives that array
    // (not owned by the caller). Whoever keeps an object past the current event retains it. On
    // any failure nothing is loaded, no outlet is set, and the result is false; the reason
    // ("interface file NAME.json: " and what is wrong) goes to reportDiagnostic.
    bool loadNibNamed(const NSString* name, NibOwner* owner, NSArray** topLevelObjects) const;
    // The same, with the reason of a failure in `*error` (when given) instead. Both forms load
    // through this one, which a bundle that loads otherwise (a test's stand-in) overrides.
    virtual bool loadNibNamed(const NSString* name, NibOwner* owner, NSArray** topLevelObjects,
                              std::string* error) const;

    explicit NSBundle(std::filesystem::path path, Ref<NSDictionary> info);
    ~NSBundle() override;

private:
    std::filesystem::path path_;
    Ref<NSDictionary> info_;
    std::unique_ptr<StringsTables> strings_;  // the strings tables opened so far
};

// The setting that names the system version file, and other paths the platform reads, may be
// pointed elsewhere by tests; see PlatformSettings.h.
