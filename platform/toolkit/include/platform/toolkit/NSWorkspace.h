// The workspace: the desktop's services to applications; here, the icons of file types.
//
// An icon of a four-character type code ("'lock'", "'ulck'") is looked up, first hit wins, in:
//   1. each directory of the setting PDE_ICON_PATH (colon-separated), as CODE.png ("lock.png");
//   2. the icon folders added to the workspace (each bundle in use adds its icons/ resources),
//      in path order, as CODE.png;
//   3. the desktop icon theme under /usr/share/icons (hicolor, then Adwaita), for the codes
//      that have a theme name: 'lock' ("changes-prevent", "system-lock-screen") and 'ulck'
//      ("changes-allow"), as PNG or SVG in a few common sizes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/foundation/NSString.h"
#include "platform/toolkit/NSImage.h"

class NSWorkspace : public Object {
public:
    NSWorkspace() = default;

    // The one workspace of the process (not owned by the caller, never released).
    [[nodiscard]] static NSWorkspace* sharedWorkspace();

    // The icon of `fileType`, a type code in single quotes as NSFileTypeForHFSTypeCode gives it
    // (or a bare code). A new image at each call, 32 by 32 points, in the current autorelease
    // pool (not owned by the caller), so that resizing one icon leaves other callers' alone.
    // None when no file is found or `fileType` is absent or cannot name a file.
    [[nodiscard]] NSImage* iconForFileType(const NSString* fileType) const;

    // Adds `folder` to the folders searched for icons (once; the order is the paths' order).
    void addIconFolder(std::filesystem::path folder);

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> iconFolders_;
};

// The text of a four-character type code: its four characters, high byte first, between single
// quotes ('lock' for 0x6C6F636B). Each byte stands for the character of the same number.
[[nodiscard]] Ref<NSString> NSFileTypeForHFSTypeCode(std::uint32_t code);
