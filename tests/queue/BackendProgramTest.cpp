// billingcode as cupsd runs it, without cupsd: a configuration in a folder of the test's own, a
// stand-in real backend (a script that keeps its arguments, environment and data) and the
// journal read back with its own library.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "tests/support/RecordOptions.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using journal::Reason;

// The journal as the report opens it: read only, never waiting for the backend's writes.
journal::OpenOptions readOnly() {
    journal::OpenOptions options;
    options.write = false;
    return options;
}
using journal::Verdict;
using testing_programs::EnvironmentChanges;

// Path of the program under test, which the build must define as a macro. run() starts it by
// default, and two tests below start it by other means to change its user or keep its process id.
const std::string kBackend = BC_BACKEND;

// A file that cannot be opened reads as an empty string without an error, so the tests ask
// fs::exists when absence is the point.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before a
// program started next reads it. Earlier contents are replaced.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Each test gets its own tree under root_: conf for the configuration, bin/backend for the script,
// out for what the script keeps, and journal for the database. run() points the program at that
// tree through the environment, and entries() then reads what it recorded.
class BackendProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "bc-backend-XXXXXX").string();
        // mkdtemp writes the real name over the X's in the string itself, so pattern is usable as
        // a path only after this call. It makes the folder with mode 0700, which would keep lp
        // out.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // the stand-in backend runs as lp (it is world-executable, as cupsd's ipp is)
        fs::permissions(root_, fs::perms::all);
        fs::create_directories(root_ / "conf");
        fs::create_directories(root_ / "bin/backend");
        fs::create_directories(root_ / "out");
        // Set explicitly because the umask takes write permission away from a newly made folder,
        // and lp has to create files in this one.
        fs::permissions(root_ / "out", fs::perms::all);
        const fs::path fake = root_ / "bin/backend/fake";
        fs::copy_file(BC_FAKE_BACKEND, fake);
        // Mode 0755. A script needs read permission as well as execute, because its interpreter
        // opens it as the user it runs under.
        fs::permissions(fake, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        configure("Policy require-main-code\n");
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover folder cannot turn a
        // finished test into a failure.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Rewrites the whole file, so nothing from an earlier call survives, and configure("") leaves
    // just the Journal and ServerName lines. The caller's lines come last, which lets them open
    // Queue sections. An empty journal path means journalPath().
    void configure(const std::string& lines, const fs::path& journal = {}) {
        writeFile(root_ / "conf/billingcode.conf",
                  "Journal " + (journal.empty() ? journalPath() : journal).string() +
                      "\nServerName test-server\n" + lines);
    }
    // SetUp does not make the journal folder: the first accounted job has to create it along with
    // the database.
    fs::path journalPath() const { return root_ / "journal/journal.sqlite"; }

    testing_programs::ProgramOutcome run(std::vector<std::string> arguments,
                                         const std::string& data = "", EnvironmentChanges more = {},
                                         const std::string& program = kBackend) {
        EnvironmentChanges environment = {
            {"CUPS_SERVERROOT", (root_ / "conf").string()},
            {"CUPS_SERVERBIN", (root_ / "bin").string()},
            {"DEVICE_URI", "billingcode:fake://printer.example/q"},
            {"PRINTER", "Office"},
            {"FAKE_STATUS", std::nullopt},
            {"FAKE_OUT", (root_ / "out").string()},
        };
        // Appended after the defaults, so a test's value must win over an earlier one of the same
        // name: PRINTER=Lab follows PRINTER=Office in this list.
        environment.insert(environment.end(), more.begin(), more.end());
        return testing_programs::runProgram(program, std::move(arguments), data, environment);
    }

    // A job as cupsd gives it: job id, user, title, copies, options.
    testing_programs::ProgramOutcome job(int id, const std::string& options,
                                         const std::string& data = "data",
                                         EnvironmentChanges more = {}) {
        // Five arguments mean that the document comes on standard input; a sixth would name a
        // file, as the raw job in the page-count test does.
        return run({std::to_string(id), "alice", "report.pdf", "1", options}, data,
                   std::move(more));
    }

    // Reads every row, oldest first, so rows.back() is the latest job. ASSERT macros cannot be
    // used in a function that returns a value, so a failure is recorded and an empty or partial
    // answer returned; callers assert the size before they index.
    std::vector<journal::Entry> entries() const {
        Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal(journalPath().string(), readOnly());
        if (!opened) {
            ADD_FAILURE() << opened.reason();
            return {};
        }
        Result<std::vector<journal::Entry>> all =
            (*opened)->entries(0, std::numeric_limits<std::int64_t>::max());
        if (!all) ADD_FAILURE() << all.reason();
        return all ? *all : std::vector<journal::Entry>{};
    }

    fs::path root_;
};

TEST_F(BackendProgram, AGoodJobReachesTheRealBackendAsItCame) {
    std::string data = readFile(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf");
    // more than a pipe holds, with every byte value in it
    std::mt19937 random(7);
    // The fixed seed gives the same bytes on each run, and the cast keeps the low eight bits of
    // each number. At 300000 bytes the document exceeds the usual 65536 of a Linux pipe, so it
    // arrives whole only if it is passed on while the script reads.
    for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>(random()));
    // The record follows an unrelated option, so it has to be found within the string, and the
    // string must still reach the real backend unchanged.
    const std::string options = "job-uuid=urn:uuid:x " + record_options::record("ACC-1", "S-7");
    const auto outcome =
        run({"41", "alice", "report.pdf", "3", options}, data, {{"FAKE_STATUS", "4"}});
    EXPECT_EQ(outcome.status, 4) << outcome.err;  // the real backend's status, as it is
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
    // binary data.
    EXPECT_TRUE(readFile(root_ / "out/data") == data);
    // The first line is the device URI without its billingcode: prefix; the five arguments follow
    // as they were given, one to a line.
    EXPECT_EQ(readFile(root_ / "out/args"),
              "fake://printer.example/q\n41\nalice\nreport.pdf\n3\n" + options + "\n");
    EXPECT_EQ(readFile(root_ / "out/env"), "fake://printer.example/q\nOffice\nlp\n");
    // lp's account wholly (no group of root's left), and signals as a new process has them
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    const std::string lpGroup = std::to_string(getgrnam("lp")->gr_gid);
    EXPECT_EQ(readFile(root_ / "out/process"),
              "uid " + std::to_string(lp->pw_uid) + " gid " + lpGroup + " groups " + lpGroup +
                  "\nblocked signals: none\nSIGPIPE default, SIGTERM default\n");
    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].server, "test-server");
    EXPECT_EQ(rows[0].queue, "Office");
    EXPECT_EQ(rows[0].jobId, 41);
    EXPECT_EQ(rows[0].user, "alice");
    EXPECT_EQ(rows[0].title, "report.pdf");
    EXPECT_EQ(rows[0].copies, 3);
    EXPECT_EQ(rows[0].pages, std::nullopt);  // a PDF with bytes after it: not counted
    EXPECT_EQ(rows[0].mainCode, "ACC-1");
    EXPECT_EQ(rows[0].subCode, "S-7");
    // The verdict tells what was decided about the job, not how the device fared: it is Printed
    // even though the real backend ended with 4, which is kept apart in backendStatus.
    EXPECT_EQ(rows[0].verdict, Verdict::Printed);
    EXPECT_EQ(rows[0].backendStatus, 4);
    // 4143432D31 is ACC-1 in the record's hexadecimal form (A is 41, C is 43, - is 2D, 1 is 31),
    // so neither spelling may appear in the messages.
    for (const char* secret : {"ACC-1", "4143432D31", "S-7"})
        EXPECT_EQ(outcome.err.find(secret), std::string::npos) << outcome.err;
}

TEST_F(BackendProgram, CountsPagesFromStandardInputAndFromAFile) {
    const std::string pdf = readFile(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf");
    const std::string options = record_options::record("ACC-1", std::nullopt);
    EXPECT_EQ(job(1, options, pdf).status, 0);
    // a raw job: cupsd names the file, and the real backend is given the same name
    const fs::path file = root_ / "out/d00002-001";
    writeFile(file, readFile(std::string(BC_TEST_DATA) + "/queue/two-pages.pwg"));
    // Mode 0644, because the real backend opens the file by name as lp.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const auto fromFile = run({"2", "bob", "raster", "2", options, file.string()});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(readFile(root_ / "out/args").find(file.string() + "\n") != std::string::npos, true);
    EXPECT_EQ(readFile(root_ / "out/data"), readFile(file));
    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pages, 2);
    // Pages are those of one copy: the raster job has 2 pages and 2 copies, and the journal keeps
    // 2 and 2 rather than 4.
    EXPECT_EQ(rows[1].pages, 2);
    EXPECT_EQ(rows[1].copies, 2);
    EXPECT_EQ(rows[1].backendStatus, 0);
}

TEST_F(BackendProgram, RefusedJobsEndWithTheirOwnReasonAndNeverReachTheDevice) {
    // The list holds one main code, ACC-1, with the sub code S-7 under it, so ACC-9 is refused as
    // not listed.
    writeFile(root_ / "conf/office.codes", "ACC-1: S-7\n");
    // Office has no OnRefusal line and so cancels, while Lab takes the general policy but holds.
    // The same missing record therefore ends in two different ways below.
    configure("Policy require-main-code\n<Queue Office>\n Codes " +
              (root_ / "conf/office.codes").string() +
              "\n</Queue>\n<Queue Lab>\n OnRefusal hold\n</Queue>\n");
    std::string tampered = record_options::record("ACC-1", std::nullopt);
    // Swaps the ten digits 4143432D31 for 4143432D32 and leaves the encrypted copy alone, so the
    // copy still gives ACC-1 beside a code of ACC-2. Were the digits not found, replace would
    // throw rather than let an untouched record through.
    tampered.replace(tampered.find(record_options::hex("ACC-1")), 10, record_options::hex("ACC-2"));
    struct Case {
        const char* what;
        std::string options;
        const char* queue;
        int status;
        Verdict verdict;
        Reason reason;
        const char* said;
    };
    // In CUPS's backend statuses 5 cancels the job and 3 holds it.
    const Case cases[] = {
        {"no record", "job-uuid=urn:uuid:x", "Office", 5, Verdict::Cancelled, Reason::MissingRecord,
         "no billing-code record"},
        {"boxes off", record_options::record(std::nullopt, std::nullopt), "Office", 5,
         Verdict::Cancelled, Reason::CodeNotRequired, "main code is off"},
        {"tampered", tampered, "Office", 5, Verdict::Cancelled, Reason::Inconsistent,
         "inconsistent"},
        {"not listed", record_options::record("ACC-9", std::nullopt), "Office", 5,
         Verdict::Cancelled, Reason::CodeNotListed, "not in this queue's list"},
        {"held", "", "Lab", 3, Verdict::Held, Reason::MissingRecord, "the job is held"},
    };
    // Counted up before each job, giving 101 to 105, so the last row can be matched to the job
    // just run and not to an earlier one.
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier job could have left, so that the file's absence speaks for this
        // job. Removing a file that is not there is no error.
        fs::remove(root_ / "out/data");
        const auto outcome = job(++id, c.options, "data", {{"PRINTER", c.queue}});
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_FALSE(fs::exists(root_ / "out/data"));
        EXPECT_NE(outcome.err.find(std::string("ERROR: billingcode: ")), std::string::npos);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        // the last message, which cupsd shows as the printer's state, is not the refusal
        EXPECT_EQ(outcome.err.substr(outcome.err.rfind('\n', outcome.err.size() - 2) + 1),
                  "INFO: \n");
        const std::vector<journal::Entry> rows = entries();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().jobId, id);
        EXPECT_EQ(rows.back().verdict, c.verdict);
        EXPECT_EQ(rows.back().reason, c.reason);
        EXPECT_EQ(rows.back().backendStatus, std::nullopt);
    }
}

TEST_F(BackendProgram, AJournalThatCannotTakeTheJobHoldsIt) {
    const std::string options = record_options::record("ACC-1", std::nullopt);
    // This job runs with the default configuration and leaves row 1, which the final count relies
    // on.
    ASSERT_EQ(job(1, options).status, 0);  // the journal exists

    // corrupt: not a database
    writeFile(root_ / "corrupt.sqlite", std::string(4096, 'x'));
    // 4096 bytes of x lack the header of an SQLite database, so the file exists and can be read
    // but cannot be opened as a journal.
    configure("", root_ / "corrupt.sqlite");
    fs::remove(root_ / "out/data");
    auto held = job(2, options);
    EXPECT_EQ(held.status, 3) << held.err;
    EXPECT_NE(held.err.find("cannot account the job"), std::string::npos) << held.err;
    EXPECT_FALSE(fs::exists(root_ / "out/data"));

    // read-only: the journal is root's, the backend runs as nobody
    configure("");
    // The folder is opened to all so that the refusal comes from the database file's own
    // permissions and not from its folder's.
    fs::permissions(journalPath().parent_path(), fs::perms::all);
    // setpriv changes user and group, drops the supplementary groups and then runs the backend,
    // whose own arguments start at the job id 3.
    const auto asNobody =
        testing_programs::runProgram("/usr/bin/setpriv",
                                     {"--reuid=65534", "--regid=65534", "--clear-groups", kBackend,
                                      "3", "alice", "t", "1", options},
                                     "data",
                                     {{"CUPS_SERVERROOT", (root_ / "conf").string()},
                                      {"CUPS_SERVERBIN", (root_ / "bin").string()},
                                      {"DEVICE_URI", "billingcode:fake://x"},
                                      {"PRINTER", "Office"},
                                      {"FAKE_OUT", (root_ / "out").string()}});
    EXPECT_EQ(asNobody.status, 3) << asNobody.err;
    EXPECT_NE(asNobody.err.find("cannot account the job"), std::string::npos) << asNobody.err;

    // locked by another writer past the busy timeout
    sqlite3* other = nullptr;
    // This second connection keeps the write lock for as long as job 4 runs, since job() returns
    // only when the program has ended.
    ASSERT_EQ(sqlite3_open(journalPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto locked = job(4, options);
    // Released before the checks, so that the lock is gone when job 5 has to write.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(locked.status, 3) << locked.err;
    EXPECT_NE(locked.err.find("cannot account the job"), std::string::npos) << locked.err;

    // and the next job, with the journal back, prints
    EXPECT_EQ(job(5, options).status, 0);
    const std::vector<journal::Entry> rows = entries();
    // The held jobs 2, 3 and 4 left no rows, so cupsd can offer them again without a job being
    // accounted twice.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].jobId, 1);
    EXPECT_EQ(rows[1].jobId, 5);
}

// A file system with no room left: a small tmpfs of the test's own, filled before the job.
TEST_F(BackendProgram, AJournalOnAFullDiskHoldsTheJobAndSaysSo) {
    const fs::path full = root_ / "full";
    fs::create_directory(full);
    // Mounting needs root, so without it the test is skipped rather than failed.
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
    // Unmounts however the test leaves, an ASSERT's early return included, and before TearDown
    // removes the tree. MNT_DETACH takes the mount out of the tree even if something still has it
    // open.
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{full};
    {
        const int fd = open((full / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // The last write may be a short one, which still counts as progress; the loop ends when
        // not one byte fits. 64k holds at most sixteen of these blocks.
        while (write(fd, block.data(), block.size()) > 0) {
        }
        // Checked before close, which may change errno.
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }
    configure("", full / "journal.sqlite");
    const auto held = job(1, record_options::record("ACC-1", std::nullopt));
    EXPECT_EQ(held.status, 3) << held.err;
    EXPECT_NE(held.err.find("cannot account the job"), std::string::npos) << held.err;
    EXPECT_NE(held.err.find("the disk is full"), std::string::npos) << held.err;
    EXPECT_FALSE(fs::exists(root_ / "out/data"));
}

TEST_F(BackendProgram, AServerItCannotReadHoldsAndABadDeviceFails) {
    writeFile(root_ / "conf/billingcode.conf", "Policy sometimes\n");
    auto outcome = job(1, "");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("billingcode.conf: line 1: unknown policy"), std::string::npos)
        << outcome.err;
    configure("");
    // In turn: a path leading out of the backend folder, a URI without the billingcode: prefix,
    // the wrapper naming itself, and a scheme with no program in bin/backend.
    for (const char* uri : {"billingcode:../fake://x", "ipp://x",
                            "billingcode:billingcode:fake://x", "billingcode:missing://x"}) {
        SCOPED_TRACE(uri);
        // The job carries a consistent record, so the status of 1 comes from the device URI and
        // not from a refusal.
        outcome = job(2, record_options::record("A", std::nullopt), "data", {{"DEVICE_URI", uri}});
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_FALSE(fs::exists(root_ / "out/data"));
    }
}

TEST_F(BackendProgram, CancellingTheJobEndsTheRealBackend) {
    // cupsd cancels a job with SIGTERM to its backend, which is the wrapper: the real backend,
    // still reading the document, must end too.
    const std::string options = record_options::record("ACC-1", std::nullopt);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // Started by hand because run() returns only after the program has ended, and this test needs
    // the process id while it runs.
    const pid_t wrapper = fork();
    if (wrapper == 0) {
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        setenv("CUPS_SERVERROOT", (root_ / "conf").c_str(), 1);
        setenv("CUPS_SERVERBIN", (root_ / "bin").c_str(), 1);
        setenv("DEVICE_URI", "billingcode:fake://x", 1);
        setenv("PRINTER", "Office", 1);
        setenv("FAKE_OUT", (root_ / "out").c_str(), 1);
        execl(kBackend.c_str(), kBackend.c_str(), "9", "alice", "t", "1", options.c_str(), nullptr);
        // Reached only if execl fails. _exit leaves the child without running the test program's
        // exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    close(input[0]);
    // Nine bytes and no end of file: the real backend goes on waiting for the rest of the
    // document.
    ASSERT_EQ(write(input[1], "%PDF-1.4\n", 9), 9);
    // the real backend has started once it wrote its arguments
    for (int tries = 0; tries < 200 && !fs::exists(root_ / "out/env"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The wait above gives up after 200 tries of 25 ms, five seconds in all. Signalling earlier
    // could reach the wrapper before it had started a real backend.
    ASSERT_TRUE(fs::exists(root_ / "out/env"));
    kill(wrapper, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(wrapper, &status, 0), wrapper);  // the document's pipe is still open
    close(input[1]);
    // The wrapper must catch the signal and exit by itself with 1; dying from SIGTERM would fail
    // here and leave it no chance to record the end.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 1u);
    // A real backend ended by a signal is recorded as a shell would report it: 128 + 15 = 143.
    EXPECT_EQ(rows[0].backendStatus, 128 + SIGTERM);
}

TEST_F(BackendProgram, DiscoveryListsNothingAndThePolicyIsShownFromAShell) {
    // CUPS runs a backend without arguments to ask which devices it finds.
    const auto discovery = run({});
    EXPECT_EQ(discovery.status, 0);
    EXPECT_EQ(discovery.out, "");
    // Two main codes, A with no sub codes and B with the sub code C, so the count shown is 2 and
    // not 3.
    writeFile(root_ / "conf/office.codes", "A\nB: C\n");
    configure("Policy warn\n<Queue Office>\n Policy require-main-code\n OnRefusal hold\n Codes " +
              (root_ / "conf/office.codes").string() + "\n</Queue>\n");
    const auto shown = run({"--show-policy"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out,
              "journal: " + journalPath().string() +
                  "\nserver: test-server\nother queues: policy warn, on refusal cancel, "
                  "no code list\nOffice: policy require-main-code, on refusal hold, codes " +
                  (root_ / "conf/office.codes").string() + " (2 main codes)\n");
    // Queue names are matched without regard to case but shown as typed: office gets the section
    // written for Office. Lab has no section and falls back to the general policy, warn.
    const auto one = run({"--show-policy", "office", "Lab"});
    EXPECT_NE(one.out.find("office: policy require-main-code"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("Lab: policy warn"), std::string::npos) << one.out;
}

}  // namespace
