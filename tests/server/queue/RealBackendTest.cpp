// The real device behind a wrapped queue, and the account its backend runs as.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "queue/RealBackend.h"
#include "tests/support/TempFolder.h"

namespace {

// Walks a table through realDevice: a refused row needs a false result only, an accepted one must
// match in scheme, URI and shown name.
TEST(RealDevice, TakesOnlyAPlainSchemeAfterTheWrapper) {
    struct Case {
        const char* uri;
        // What the caller got as its own argv[0]. Null and "" are treated alike: the shown name is
        // then made from the URI.
        const char* argv0;
        const char* scheme;  // null: refused
        const char* shown;
    };
    // The refused rows mark out the scheme: it must start with a letter ("1ipp" fails), hold no
    // slash, not be empty ("billingcode::x"), end in a colon ("billingcode:ipp" has none) and not
    // be the wrapper again in either letter case, which would make the wrapper start itself.
    const Case cases[] = {
        {"billingcode:ipp://printer.example/ipp/print",
         "billingcode:ipp://printer.example/ipp/print", "ipp", "ipp://printer.example/ipp/print"},
        {"billingcode:socket://10.0.0.5", nullptr, "socket", "socket://10.0.0.5"},
        // cupsd's argv[0] hides the password; without one the wrapper hides it itself
        {"billingcode:ipps://u:secret@h:631/q", "billingcode:ipps://u@h:631/q", "ipps",
         "ipps://u@h:631/q"},
        {"billingcode:ipps://u:secret@h:631/q", nullptr, "ipps", "ipps://u@h:631/q"},
        {"billingcode:usb://Maker/Model?serial=1", "", "usb", "usb://Maker/Model?serial=1"},
        {"billingcode:dnssd+x.y-z://a", nullptr, "dnssd+x.y-z", "dnssd+x.y-z://a"},
        {"billingcode:../../bin/sh:x", nullptr, nullptr, nullptr},
        {"billingcode:a/b:x", nullptr, nullptr, nullptr},
        {"billingcode:1ipp://h", nullptr, nullptr, nullptr},
        {"billingcode:billingcode:ipp://h", nullptr, nullptr, nullptr},
        {"billingcode:BillingCode:ipp://h", nullptr, nullptr, nullptr},
        {"billingcode:", nullptr, nullptr, nullptr},
        {"billingcode:ipp", nullptr, nullptr, nullptr},
        {"billingcode::x", nullptr, nullptr, nullptr},
        {"ipp://h/q", nullptr, nullptr, nullptr},
        {"billingcodes:ipp://h", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const Result<queue::RealDevice> device = queue::realDevice(c.uri, c.argv0);
        // A refused row ends here, since the checks below read through the result.
        if (!c.scheme) {
            EXPECT_FALSE(device);
            continue;
        }
        ASSERT_TRUE(device) << device.reason();
        EXPECT_EQ(device->scheme, c.scheme);
        EXPECT_EQ(device->uri, std::string(c.uri).substr(12));
        EXPECT_EQ(device->argv0, c.shown);
    }
}

TEST(RealDevice, TheBackendGetsItsOwnUriAndTheRestOfTheEnvironment) {
    // Arrays rather than literals, because an environment block is made of writable char pointers.
    // The wrapper's own DEVICE_URI stands in the middle to show that it is taken out, not just
    // followed by a second one.
    char a[] = "PRINTER=Q", b[] = "DEVICE_URI=billingcode:ipp://h/",
         c[] = "CONTENT_TYPE=application/pdf";
    char* environment[] = {a, b, c, nullptr};
    const std::vector<std::string> out = queue::backendEnvironment(environment, "ipp://h/");
    // The whole list is compared, order included: the other variables keep their order and the one
    // new DEVICE_URI comes last.
    EXPECT_EQ(out, (std::vector<std::string>{"PRINTER=Q", "CONTENT_TYPE=application/pdf",
                                             "DEVICE_URI=ipp://h/"}));
}

// cupsAccount is given the text of the configuration, not a path, so no file is needed. Empty text
// stands for a configuration without a User line and gives lp.
TEST(RealDevice, RunsAsCupsFilesConfsUser) {
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    const Result<queue::BackendAccount> byDefault = queue::cupsAccount("");
    ASSERT_TRUE(byDefault) << byDefault.reason();
    // Read lp before the getpwnam call for "nobody" below: getpwnam may reuse the same storage for
    // its next answer.
    EXPECT_EQ(byDefault->uid, lp->pw_uid);
    const Result<queue::BackendAccount> named = queue::cupsAccount("# x\nUser nobody\nGroup lp\n");
    ASSERT_TRUE(named) << named.reason();
    EXPECT_EQ(named->uid, getpwnam("nobody")->pw_uid);
    // Two separate refusals: root is an account that exists but may not be the one backends run
    // as, the other name has no account at all.
    EXPECT_FALSE(queue::cupsAccount("User root\n"));
    EXPECT_FALSE(queue::cupsAccount("User no-such-user-here\n"));
}

TEST(RealBackendFile, RunsAsRootWhatCupsdRunsAsRoot) {
    // Neither group nor others may write it, and others may not execute it.
    struct Case {
        mode_t mode;
        bool asRoot;
    };
    // The rule amounts to (mode & 023) == 0. 0750 gives 0, as its group may execute but not write,
    // so it runs as root; 0755 leaves 001 and 0760 leaves 020, so neither does.
    const Case cases[] = {
        {0700, true},  {0744, true},  {0750, true},  {0740, true},  {0704, true},
        {0755, false}, {0711, false}, {0701, false}, {0705, false}, {0760, false},
        {0720, false}, {0770, false}, {0702, false}, {0706, false}, {0777, false},
    };
    // Printed in octal so that a failure reads as in the table: 0755 would otherwise show as 493.
    for (const Case& c : cases)
        EXPECT_EQ(queue::runsAsRoot(c.mode), c.asRoot) << std::oct << c.mode;
}

// Each case in a folder of its own (mode 0755, root's when the test is root's), with the file
// "backend" in it made as the case says.
TEST(RealBackendFile, OpensOnlyWhatCupsdWouldRun) {
    namespace fs = std::filesystem;
    // What stands at the path "backend". For LinkToProgram the program itself lies in another
    // folder and only the link is there.
    enum class Kind { Program, Missing, Folder, Fifo, LinkToProgram };
    const uid_t nobody = getpwnam("nobody")->pw_uid;
    // No real account has this number; it marks a file or folder whose owner is left as created,
    // so that such rows need no root.
    constexpr uid_t kMine = static_cast<uid_t>(-1);
    struct Case {
        // Also the file name of a link's target, so link rows need names that differ, or one would
        // reuse the program an earlier row left with its owner and mode.
        const char* what;
        Kind kind;
        mode_t mode;  // of the program
        bool rootChecks;
        const char* refused;  // a part of the reason; null: opened
        bool asRoot = false;
        uid_t owner = kMine;  // of the program
        mode_t folderMode = 0755;
        uid_t folderOwner = kMine;
    };
    // Opening and running as root are separate answers: with the root checks, 0744 and 0755 both
    // open, but only 0744 is to run as root. 0777 opens without those checks, while 0770 is
    // refused with them.
    const Case cases[] = {
        // as cupsd running as a user checks: a regular file, links followed
        {"a program", Kind::Program, 0755, false, nullptr},
        {"anyone may write it: not checked", Kind::Program, 0777, false, nullptr},
        {"missing", Kind::Missing, 0, false, "No such file"},
        {"a folder", Kind::Folder, 0755, false, "not a regular file"},
        {"a FIFO", Kind::Fifo, 0644, false, "not a regular file"},
        {"a link to a program", Kind::LinkToProgram, 0755, false, nullptr},
        // as cupsd running as root checks: root's, nobody else may change it or its folder
        {"0700", Kind::Program, 0700, true, nullptr, true, 0},
        {"0744", Kind::Program, 0744, true, nullptr, true, 0},
        {"0755", Kind::Program, 0755, true, nullptr, false, 0},
        {"0711", Kind::Program, 0711, true, nullptr, false, 0},
        {"a link to root's 0744", Kind::LinkToProgram, 0744, true, nullptr, true, 0},
        {"another user's", Kind::Program, 0700, true, "owned by uid", false, nobody},
        {"a link to another user's", Kind::LinkToProgram, 0755, true, "owned by uid", false,
         nobody},
        {"its group may write it", Kind::Program, 0770, true, "written by its group", false, 0},
        {"others may write it", Kind::Program, 0702, true, "written by others", false, 0},
        {"set-user-ID", Kind::Program, 04755, true, "set-user-ID", false, 0},
        {"its folder's group may write", Kind::Program, 0755, true, "its folder", false, 0, 0775,
         0},
        {"its folder another user's", Kind::Program, 0755, true, "its folder", false, 0, 0755,
         nobody},
    };
    testing_files::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootChecks && geteuid() != 0) continue;  // root's files need root
        // Counted after the skip above, so numbers go to rows that run. The first row needs no
        // root and thus gets folder "1", which the last check of this test relies on.
        const fs::path folder = temp.path() / std::to_string(++number);
        const fs::path program = folder / "backend", target = temp.path() / "target" / c.what;
        fs::create_directories(folder);
        fs::create_directories(target.parent_path());
        // Owner and mode below are given to the program itself, wherever it lies, not to the link.
        const fs::path made = c.kind == Kind::LinkToProgram ? target : program;
        if (c.kind == Kind::Program || c.kind == Kind::LinkToProgram)
            std::ofstream(made) << "#!/bin/sh\n";
        if (c.kind == Kind::Folder) fs::create_directory(made);
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(mkfifo(made.c_str(), 0644), 0);
        }
        if (c.kind == Kind::LinkToProgram) fs::create_symlink(target, program);
        // the owner first: a change of owner clears set-user-ID
        if (c.owner != kMine) {
            ASSERT_EQ(chown(made.c_str(), c.owner, 0), 0);
        }
        if (c.kind != Kind::Missing) {
            ASSERT_EQ(chmod(made.c_str(), c.mode), 0);
        }
        if (c.folderOwner != kMine) {
            ASSERT_EQ(chown(folder.c_str(), c.folderOwner, 0), 0);
        }
        // Set for each row, even the default 0755, because the umask decides the mode
        // create_directories leaves.
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

        const Result<queue::BackendFile> opened = queue::openBackend(program, c.rootChecks);
        if (c.refused) {
            ASSERT_FALSE(opened);
            EXPECT_NE(opened.reason().find(c.refused), std::string::npos) << opened.reason();
            // The reason names the path that was asked for; for a link that is the link, not its
            // target.
            EXPECT_NE(opened.reason().find(program.string()), std::string::npos) << opened.reason();
            continue;
        }
        ASSERT_TRUE(opened) << opened.reason();
        EXPECT_EQ(opened->asRoot, c.asRoot);
        // the descriptor is the file the path names now: the one that was checked
        struct stat named {};
        struct stat held {};
        ASSERT_EQ(stat(program.c_str(), &named), 0);
        ASSERT_EQ(fstat(opened->descriptor.get(), &held), 0);
        // stat follows links, so for a link row this is the target's inode. The number alone is
        // enough, as both files lie in the one temporary folder.
        EXPECT_EQ(held.st_ino, named.st_ino);
        // Drops the file type bits a mode from stat carries: 0100755 becomes 0755.
        EXPECT_EQ(opened->mode & 07777, c.mode);
    }
    // This path leads to the first row's program, which opened without trouble, so only the "../"
    // in its spelling can be the cause of the refusal. It is refused even without the root checks.
    const Result<queue::BackendFile> relative =
        queue::openBackend((temp.path() / "1/../1/backend").string(), false);
    ASSERT_FALSE(relative);
    EXPECT_NE(relative.reason().find("\"../\""), std::string::npos) << relative.reason();
}

}  // namespace
