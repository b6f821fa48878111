// Icons of type codes: the code's text, and the search through PDE_ICON_PATH.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/toolkit/NSWorkspace.h"
#include "tests/support/ScopedEnv.h"

namespace {

using namespace std::string_view_literals;

const std::string kIcons = std::string(BC_TEST_DATA) + "/toolkit/icons";

TEST(Workspace, TypeCodeText) {
    // The code is read from its highest byte down: 0x6C, 0x6F, 0x63 and 0x6B give l, o, c and k,
    // and the quotes are part of the text.
    EXPECT_EQ(NSFileTypeForHFSTypeCode(0x6C6F636B)->units(), u"'lock'");
    EXPECT_EQ(NSFileTypeForHFSTypeCode(0x756C636B)->units(), u"'ulck'");
    // Each byte becomes one unit of the same value, even 0xFF and 0. The sv suffix keeps the
    // literal's full length; without it the comparison would stop at the zero unit.
    EXPECT_EQ(NSFileTypeForHFSTypeCode(0x41FF0001)->units(), u"'A\u00FF\u0000\u0001'"sv);
}

TEST(Workspace, IconFromTheIconPathIsANewImageEachTime) {
    AutoreleasePool pool;
    // An empty entry and a missing directory come first; the search goes on past them.
    std::string path = "::/no/such/dir:" + kIcons;
    ScopedEnv iconPath("PDE_ICON_PATH", path.c_str());
    NSWorkspace* workspace = NSWorkspace::sharedWorkspace();
    ASSERT_EQ(workspace, NSWorkspace::sharedWorkspace());

    NSImage* first = workspace->iconForFileType(NSFileTypeForHFSTypeCode(0x6C6F636B).get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path(), std::filesystem::path(kIcons) / "lock.png");
    EXPECT_EQ(first->size(), NSMakeSize(32, 32));

    NSImage* second = workspace->iconForFileType(NSString::fromUnits(u"lock").get());
    ASSERT_NE(second, nullptr) << "a bare code works too";
    // The same file is found both times, yet a shared image would let one caller's resize reach
    // the other.
    EXPECT_NE(first, second);
    first->setSize(NSMakeSize(18, 18));
    EXPECT_EQ(second->size(), NSMakeSize(32, 32)) << "resizing one icon leaves the other";
    // Only the width is negative, but the valid height of 4 is not taken either: the size stays 18
    // by 18.
    first->setSize(NSMakeSize(-1, 4));
    EXPECT_EQ(first->size(), NSMakeSize(18, 18)) << "a negative size is refused";
}

TEST(Workspace, AddedIconFoldersComeAfterTheIconPath) {
    AutoreleasePool pool;
    // The folders are added to a separate workspace, not to the shared one that the other tests
    // search through.
    NSWorkspace workspace;
    workspace.addIconFolder("/no/such/folder");
    workspace.addIconFolder(kIcons);
    workspace.addIconFolder(kIcons);  // once is enough
    {
        ScopedEnv iconPath("PDE_ICON_PATH", nullptr);
        NSImage* icon = workspace.iconForFileType(NSString::fromUnits(u"'lock'").get());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->path(), std::filesystem::path(kIcons) / "lock.png");
    }
    std::filesystem::create_directories(::testing::TempDir() + "icons");
    // Both folders now hold a lock.png, so the path of the icon tells which was searched first.
    // Overwriting lets the test run again over a copy left by an earlier run.
    std::filesystem::copy_file(kIcons + "/lock.png", ::testing::TempDir() + "icons/lock.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::string first = ::testing::TempDir() + "icons";
    ScopedEnv iconPath("PDE_ICON_PATH", first.c_str());
    NSImage* icon = workspace.iconForFileType(NSString::fromUnits(u"'lock'").get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->path(), std::filesystem::path(first) / "lock.png");
}

TEST(Workspace, NoIconForCodesThatNameNoFile) {
    AutoreleasePool pool;
    ScopedEnv iconPath("PDE_ICON_PATH", kIcons.c_str());
    NSWorkspace* workspace = NSWorkspace::sharedWorkspace();
    // 'zzzz' has no file here and no name in the desktop theme.
    for (const char16_t* type : {u"'zzzz'", u"''", u"'../icons/lock'", u"'..'"}) {
        // The icon folder does hold lock.png, so '../icons/lock' would lead back to a real file if
        // the code were joined to the folder as a path. No image shows that such codes are turned
        // away.
        EXPECT_EQ(workspace->iconForFileType(NSString::fromUnits(type).get()), nullptr)
            << NSString::fromUnits(type)->utf8();
    }
    EXPECT_EQ(workspace->iconForFileType(nullptr), nullptr);
}

}  // namespace
