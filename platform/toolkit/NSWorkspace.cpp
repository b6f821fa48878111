#include "platform/toolkit/NSWorkspace.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/PlatformSettings.h"

namespace {

namespace fs = std::filesystem;

// The names the desktop theme gives the icons of our type codes, best first.
struct ThemeNames {
    std::string_view code;
    std::array<std::string_view, 2> names;  // an empty name ends the list
};
constexpr ThemeNames kThemeNames[] = {
    {"lock", {"changes-prevent", "system-lock-screen"}},
    {"ulck", {"changes-allow", ""}},
};
constexpr std::string_view kThemeRoot = "/usr/share/icons";
constexpr std::string_view kThemes[] = {"hicolor", "Adwaita"};
constexpr std::string_view kThemeSizes[] = {"32x32", "48x48", "24x24", "64x64", "scalable"};
constexpr std::string_view kThemeExtensions[] = {".png", ".svg"};

constexpr NSSize kIconSize{32, 32};

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The code of `fileType` without its quotes, none when it cannot name a file.
std::optional<std::string> codeOf(const NSString* fileType) {
    std::string code = fileType->utf8();
    if (code.size() >= 2 && code.front() == '\'' && code.back() == '\'')
        code = code.substr(1, code.size() - 2);
    bool plain = !code.empty() && code != "." && code != ".." &&
                 code.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
    if (!plain) return std::nullopt;
    return code;
}

std::optional<fs::path> findInIconPath(const std::string& code) {
    std::optional<std::string> setting = platformSetting("PDE_ICON_PATH");
    if (!setting) return std::nullopt;
    for (std::string_view dir : colonList(*setting)) {
        fs::path candidate = fs::path(dir) / (code + ".png");
        if (isRegularFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// A theme keeps its icons in SIZE/CONTEXT/NAME.EXT; the contexts vary between themes, so each
// size directory is listed.
std::optional<fs::path> findInTheme(std::string_view name) {
    for (std::string_view theme : kThemes) {
        for (std::string_view size : kThemeSizes) {
            fs::path sizeDir = fs::path(kThemeRoot) / theme / size;
            std::error_code error;
            for (fs::directory_iterator it(sizeDir, error), end; !error && it != end;
                 it.increment(error)) {
                for (std::string_view extension : kThemeExtensions) {
                    fs::path candidate = it->path() / (std::string(name) + std::string(extension));
                    if (isRegularFile(candidate)) return candidate;
                }
            }
        }
    }
    return std::nullopt;
}

// CODE.png in the first of `folders` that has it. The candidate is put together as text, as
// `folder / name` would make it (a separator unless the folder ends in one or is empty), and
// looked at with stat: no path object is made for a file that is not there.
std::optional<fs::path> findInFolders(const std::set<fs::path>& folders, const std::string& code) {
    for (const fs::path& folder : folders) {
        std::string candidate = folder.native();
        if (!candidate.empty() && candidate.back() != '/') candidate += '/';
        candidate += code;
        candidate += ".png";
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return fs::path(std::move(candidate));
    }
    return std::nullopt;
}

std::optional<fs::path> findInThemes(const std::string& code) {
    for (const ThemeNames& entry : kThemeNames) {
        if (entry.code != code) continue;
        for (std::string_view name : entry.names) {
            if (name.empty()) break;
            if (auto found = findInTheme(name)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

NSWorkspace* NSWorkspace::sharedWorkspace() {
    static NSWorkspace* const workspace = makeRef<NSWorkspace>().leak();
    return workspace;
}

NSImage* NSWorkspace::iconForFileType(const NSString* fileType) const {
    if (!fileType) return nullptr;
    std::optional<std::string> code = codeOf(fileType);
    if (!code) return nullptr;
    std::optional<fs::path> file = findInIconPath(*code);
    if (!file) {
        std::lock_guard lock(mutex_);  // the folders are looked in as they are, not copied
        file = findInFolders(iconFolders_, *code);
    }
    if (!file) file = findInThemes(*code);
    if (!file) return nullptr;
    Ref<NSImage> image = makeRef<NSImage>(std::move(*file));
    image->setSize(kIconSize);
    return autoreleased(std::move(image));
}

void NSWorkspace::addIconFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    iconFolders_.insert(std::move(folder));
}

Ref<NSString> NSFileTypeForHFSTypeCode(std::uint32_t code) {
    std::u16string text(u"'");
    for (int shift = 24; shift >= 0; shift -= 8)
        text.push_back(static_cast<char16_t>((code >> shift) & 0xFF));
    text.push_back(u'\'');
    return NSString::fromUnits(std::move(text));
}
