// Whether a file may be trusted, by the path that leads to it: every folder on the way, symbolic
// links followed as the system follows them, and the folder of an SQLite database stricter still.
// The backend's own files (configuration, code list, journal, spool) are held to this in
// BackendProgramTest; here, the ways a path can go.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "conf/FileTrust.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using fs::perms;

const perms kMine = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                    perms::others_exec;              // 0755
const perms kOpen = perms::all | perms::sticky_bit;  // 1777, as /tmp
// The expected reasons spell this number out, so a change here has to be made there as well.
const uid_t kNobody = 65534;

class FileTrust : public ::testing::Test {
protected:
    // The temporary folder is itself on the way to each judged path, so its mode is set to 0755
    // and not left to how it was made. If there is no folder, the ASSERT keeps the test's body
    // from running.
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty()) << "no temporary folder";
        root_ = temp_.path();
        fs::permissions(root_, kMine);
    }
    // Makes missing parents too, but gives the mode to the last folder only: for "x/real", x keeps
    // what the umask leaves. Setting the mode afterwards makes it exact, since the umask would
    // otherwise take bits away from modes such as 1777.
    fs::path folder(const fs::path& relative, perms mode = kMine) const {
        fs::create_directories(root_ / relative);
        fs::permissions(root_ / relative, mode);
        return root_ / relative;
    }
    // The folder must exist already, as opening a stream makes none. The content is fixed because
    // the reading test compares it.
    fs::path file(const fs::path& relative, perms mode = perms::owner_read | perms::owner_write |
                                                         perms::group_read | perms::others_read) {
        std::ofstream(root_ / relative) << "text\n";
        fs::permissions(root_ / relative, mode);
        return root_ / relative;
    }

    testing_files::TempFolder temp_{"bc-trust-"};  // removed with what it holds
    fs::path root_;
};

// The files are made by a function, not in advance, because cases reuse names such as "link" and
// "pub" for different things. Each set is made just before it is judged and removed before the
// next.
struct Case {
    const char* what;
    std::function<std::string()> make;  // makes the files, gives the path to judge
    bool needsRoot;                     // it gives a file to another user
    std::optional<FailureKind> kind;    // none: trusted
    const char* said;                   // what the reason holds
};

// Runs one case against either check. A case that needs root is left before make is called, so an
// ordinary user's run counts it as passed without judging anything. The reason is searched for a
// fragment because the full text holds the temporary folder's changing name.
void judge(const Case& c, const std::function<Status(const std::string&)>& check) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) return;  // cannot give a file away
    const Status status = check(c.make());
    if (!c.kind) {
        EXPECT_TRUE(status) << status.reason();
        return;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.kind(), *c.kind) << status.reason();
    EXPECT_NE(status.reason().find(c.said), std::string::npos) << status.reason();
}

TEST_F(FileTrust, FollowsThePathAsTheSystemDoes) {
    // lchown changes a symbolic link itself, where chown would give away the folder it leads to
    // and so test something else. The group of -1 leaves the group as it is.
    const auto lchownTo = [](const fs::path& path, uid_t uid) {
        EXPECT_EQ(lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
    };
    const Case cases[] = {
        {"a file of root's in root's folder", [&] { return file("a").string(); }, false,
         std::nullopt, ""},
        {"through a link to root's folder",
         [&] {
             folder("real");
             file("real/a");
             fs::create_symlink(root_ / "real", root_ / "link");
             return (root_ / "link/a").string();
         },
         false, std::nullopt, ""},
        {"through a relative link that goes up",
         [&] {
             folder("x/real");
             file("x/real/a");
             folder("y");
             // A relative target counts from the folder that holds the link, so y/link leads to
             // x/real; taken from the current folder it would lead elsewhere.
             fs::create_symlink("../x/real", root_ / "y/link");
             return (root_ / "y/link/a").string();
         },
         false, std::nullopt, ""},
        {"with . and .. on the way",
         [&] {
             folder("d/e");
             file("d/a");
             return (root_ / "d/./e/../a").string();
         },
         false, std::nullopt, ""},
        {"through a link to a folder others may write",
         [&] {
             folder("shared", perms::all);
             file("shared/a");
             // The link stands in a folder that is in order, so only following it finds the fault.
             // The reason must name /shared, the folder reached, and not the link.
             fs::create_symlink(root_ / "shared", root_ / "link");
             return (root_ / "link/a").string();
         },
         false, FailureKind::Untrusted, "/shared may be written by its group and others"},
        {"through another user's link in a sticky folder",
         [&] {
             folder("real");
             file("real/a");
             folder("pub", kOpen);
             fs::create_symlink(root_ / "real", root_ / "pub/link");
             // A sticky folder lets its users add links of their own, so the link's owner counts,
             // although the folder it leads to is in order. The next case puts a file of root's in
             // the same kind of folder, and that is accepted.
             lchownTo(root_ / "pub/link", kNobody);
             return (root_ / "pub/link/a").string();
         },
         true, FailureKind::Untrusted,
         "/pub/link is owned by uid 65534, not root, in a sticky folder that its group and others "
         "may write"},
        {"a file of root's in a sticky folder",
         [&] {
             folder("pub", kOpen);
             return file("pub/a").string();
         },
         false, std::nullopt, ""},
        {"another user's folder on the way",
         [&] {
             folder("theirs");
             file("theirs/a");
             lchownTo(root_ / "theirs", kNobody);
             return (root_ / "theirs/a").string();
         },
         true, FailureKind::Untrusted, "/theirs is owned by uid 65534"},
        {"a link loop on the way",
         [&] {
             fs::create_symlink(root_ / "loop2", root_ / "loop1");
             fs::create_symlink(root_ / "loop1", root_ / "loop2");
             return (root_ / "loop1/a").string();
         },
         false, FailureKind::Other, "symbolic links"},
        {"a file that does not exist", [&] { return (root_ / "missing").string(); }, false,
         FailureKind::NotFound, "/missing: No such file"},
        {"a path that ends in a folder", [&] { return folder("d").string() + "/"; }, false,
         FailureKind::InvalidInput, "is not a regular file"},
        {"a FIFO (never waited on)",
         [&] {
             EXPECT_EQ(mkfifo((root_ / "fifo").c_str(), 0644), 0);
             return (root_ / "fifo").string();
         },
         false, FailureKind::InvalidInput, "is not a regular file"},
    };
    for (const Case& c : cases) {
        // Adapts the reader to the Status that judge expects, and also checks that a trusted
        // file's text comes back whole. The limit of 1024 is far above the five bytes written.
        judge(c, [](const std::string& path) -> Status {
            Result<std::string> text = conf::readTrustedFile(path, 1024);
            if (!text) return text.failure();
            EXPECT_EQ(*text, "text\n");
            return {};
        });
        std::error_code ignored;
        // The fixture lasts for the whole test, not for one case, so the folder is emptied here.
        // Otherwise the second case to make "link" would throw, as the name would be taken. Links
        // are removed themselves, not what they lead to.
        for (const auto& item : fs::directory_iterator(root_)) fs::remove_all(item.path(), ignored);
    }
}

// Differs from reading a file in three ways. The database may be missing, and so may its folder,
// but not a second folder above: new/j.sqlite passes and a/b/j.sqlite does not. A sticky folder is
// refused even for a file of root's. A database that is a symbolic link is refused even where the
// link and its target share a folder in good order.
TEST_F(FileTrust, ADatabasesFolderIsWrittenByNoOneElse) {
    const Case cases[] = {
        {"a database still to be made in root's folder",
         [&] { return (folder("j") / "j.sqlite").string(); }, false, std::nullopt, ""},
        {"its folder too, in root's folder", [&] { return (root_ / "new/j.sqlite").string(); },
         false, std::nullopt, ""},
        {"a database of root's in a sticky folder",
         [&] {
             folder("pub", kOpen);
             return file("pub/j.sqlite").string();
         },
         false, FailureKind::Untrusted,
         "/pub may be written by its group and others, who could make the files SQLite keeps "
         "beside it"},
        {"a folder its group may write",
         [&] { return (folder("j", kMine | perms::group_write) / "j.sqlite").string(); }, false,
         FailureKind::Untrusted, "/j may be written by its group, who could"},
        {"its folder still to be made in a sticky folder",
         [&] { return (folder("pub", kOpen) / "new/j.sqlite").string(); }, false,
         FailureKind::Untrusted, "/pub/new does not exist, and"},
        {"two folders still to be made", [&] { return (root_ / "a/b/j.sqlite").string(); }, false,
         FailureKind::NotFound, "/a: No such file"},
        {"a database that is a symbolic link",
         [&] {
             folder("j");
             file("j/real.sqlite");
             fs::create_symlink(root_ / "j/real.sqlite", root_ / "j/j.sqlite");
             return (root_ / "j/j.sqlite").string();
         },
         false, FailureKind::Untrusted, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        // checkDatabasePath already takes a path and gives a Status, so it needs no adapter, and
        // nothing here opens a database.
        judge(c, conf::checkDatabasePath);
        std::error_code ignored;
        for (const auto& item : fs::directory_iterator(root_)) fs::remove_all(item.path(), ignored);
    }
}

}  // namespace
