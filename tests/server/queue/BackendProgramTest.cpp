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
#include <functional>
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

// The paths of the two programs under test come in as macros. kBackend is also the default for
// run(), so only calls that need the report or setpriv name a program themselves.
const std::string kBackend = BC_BACKEND;
const std::string kReport = BC_REPORT;

// Reads the whole file in binary, so every byte value comes back as it was written. A file that
// cannot be opened gives an empty string, just as an empty file does; tests that must tell the two
// apart ask fs::exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is on its way to the file before a program is started on it. The string's size
// counts, not a terminator, so a text with a NUL byte inside is written whole.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// gtest builds a new object for each test, so no configuration, journal or output passes from one
// test to the next. run() and job() point the program at this folder through its environment,
// configure() replaces the configuration between runs, and entries() reads what the runs left in
// the journal.
class BackendProgram : public ::testing::Test {
protected:
    // A failed ASSERT in here also keeps the test body from running, so the tests may take root_
    // and its folders for granted.
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "bc-backend-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X characters in the string's own buffer,
        // so root_ may be set only after it. The folder starts as 0700, which is why its
        // permissions are widened next.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // the stand-in backend runs as lp (it is world-executable, as cupsd's ipp is), and
        // writes into out/; nobody else may write where the configuration and journal are
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        // The journal's folder is left out on purpose of this list: journalPath() lies in
        // root_/journal, which does not exist until a run of the backend makes it.
        fs::create_directories(root_ / "conf");
        fs::create_directories(root_ / "bin/backend");
        fs::create_directories(root_ / "out");
        // Set by a call of its own because the umask takes bits away from a folder's mode when it
        // is created, but not from an explicit change.
        fs::permissions(root_ / "out", fs::perms::all);
        const fs::path fake = root_ / "bin/backend/fake";
        fs::copy_file(BC_FAKE_BACKEND, fake);
        fs::permissions(fake, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        configure("Policy require-main-code\n");
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn into a test failure.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Writes the whole configuration anew, so nothing from an earlier call stays. The Journal and
    // ServerName lines come first and `lines` follows them, each of its lines with its own
    // newline; configure("") leaves just those two and so the program's defaults for the rest. An
    // empty `journal` stands for journalPath().
    void configure(const std::string& lines, const fs::path& journal = {}) {
        writeFile(root_ / "conf/billingcode.conf",
                  "Journal " + (journal.empty() ? journalPath() : journal).string() +
                      "\nServerName test-server\n" + lines);
    }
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
        // The caller's entries go last because a later entry has to win over an earlier one of the
        // same name: a case that passes PRINTER=Lab would otherwise still run as Office.
        environment.insert(environment.end(), more.begin(), more.end());
        return testing_programs::runProgram(program, std::move(arguments), data, environment);
    }

    // A job as cupsd gives it: job id, user, title, copies, options.
    testing_programs::ProgramOutcome job(int id, const std::string& options,
                                         const std::string& data = "data",
                                         EnvironmentChanges more = {}) {
        // Five arguments and no file name, so the document comes on standard input. User, title
        // and the single copy are fixed here; a test that needs others, such as three copies,
        // calls run() itself.
        return run({std::to_string(id), "alice", "report.pdf", "1", options}, data,
                   std::move(more));
    }

    // Opens the journal anew at each call, so it sees what the last run wrote. A failure gives an
    // empty list besides the recorded failure, so callers check the size with ASSERT before they
    // index. The tests also count on the entries coming back in the order the jobs were run.
    std::vector<journal::Entry> entries() const {
        Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal(journalPath().string(), readOnly());
        // ADD_FAILURE and not ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns one.
        if (!opened) {
            ADD_FAILURE() << opened.reason();
            return {};
        }
        // The bounds run from 0 to the largest 64-bit number so that the range does not narrow
        // what comes back.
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
    for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>(random()));
    const std::string options = "job-uuid=urn:uuid:x " + record_options::record("ACC-1", "S-7");
    const auto outcome =
        run({"41", "alice", "report.pdf", "3", options}, data, {{"FAKE_STATUS", "4"}});
    EXPECT_EQ(outcome.status, 4) << outcome.err;  // the real backend's status, as it is
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, some 300000 bytes of
    // binary, when they differ.
    EXPECT_TRUE(readFile(root_ / "out/data") == data);
    // the options as they came, with the checked record's account and the job's user first for
    // a printer that accounts by itself
    EXPECT_EQ(readFile(root_ / "out/args"),
              "fake://printer.example/q\n41\nalice\nreport.pdf\n3\n"
              "job-account-id=ACC-1 job-accounting-user-id=alice " +
                  options + "\n");
    EXPECT_EQ(readFile(root_ / "out/env"), "fake://printer.example/q\nOffice\nlp\n");
    // lp's account wholly (no group of root's left), and signals as a new process has them
    const passwd* lp = getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    const std::string lpGroup = std::to_string(getgrnam("lp")->gr_gid);
    // The comparison is exact, so one supplementary group too many, one blocked signal or an
    // ignored SIGPIPE inherited from the wrapper makes it fail.
    EXPECT_EQ(readFile(root_ / "out/process"),
              "uid " + std::to_string(lp->pw_uid) + " gid " + lpGroup + " groups " + lpGroup +
                  "\nblocked signals: none\nSIGPIPE default, SIGTERM default\n");
    const std::vector<journal::Entry> rows = entries();
    // ASSERT stops the test here when the count is wrong; indexing rows[0] of an empty list would
    // be undefined.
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
    EXPECT_EQ(rows[0].verdict, Verdict::Printed);
    EXPECT_EQ(rows[0].backendStatus, 4);
    // The log must not give the codes away in either form. "4143432D31" is ACC-1 as hexadecimal
    // bytes (A is 41, C is 43, the hyphen 2D, 1 is 31), the form in which the record carries it.
    for (const char* secret : {"ACC-1", "4143432D31", "S-7"})
        EXPECT_EQ(outcome.err.find(secret), std::string::npos) << outcome.err;
}

// The same two pages are counted by two routes: a PDF on standard input, which the wrapper must
// count and still pass on, and a raster in a named file.
TEST_F(BackendProgram, CountsPagesFromStandardInputAndFromAFile) {
    const std::string pdf = readFile(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf");
    const std::string options = record_options::record("ACC-1", std::nullopt);
    EXPECT_EQ(job(1, options, pdf).status, 0);
    // a raw job: cupsd names the file, and the real backend is given the same name
    const fs::path file = root_ / "out/d00002-001";
    writeFile(file, readFile(std::string(BC_TEST_DATA) + "/queue/two-pages.pwg"));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    // The sixth argument is the document's file, and nothing is sent on standard input.
    const auto fromFile = run({"2", "bob", "raster", "2", options, file.string()});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(readFile(root_ / "out/args").find(file.string() + "\n") != std::string::npos, true);
    // Standard input was empty for this run, so these bytes can only have come from the named
    // file.
    EXPECT_EQ(readFile(root_ / "out/data"), readFile(file));
    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pages, 2);
    EXPECT_EQ(rows[1].pages, 2);
    // The document is a raster, yet both copies are kept: run() sets no FINAL_CONTENT_TYPE here.
    // The next test gives the same raster with that variable and gets 1, so the variable decides
    // and not the document.
    EXPECT_EQ(rows[1].copies, 2);
    EXPECT_EQ(rows[1].backendStatus, 0);
}

// The journal holds what the printer prints: where the filters made every copy (the document
// is a raster they made), the copies asked for are already in the counted pages.
TEST_F(BackendProgram, AccountsTheCopiesThePrinterMakes) {
    const std::string options = record_options::record("ACC-1", std::nullopt);
    struct Case {
        std::optional<std::string> finalType;  // FINAL_CONTENT_TYPE; none: not set
        const char* document;
        std::int64_t copies;  // in the journal, for 3 asked
    };
    // With 3 copies asked for, a raster from the filters is entered as 2 pages and 1 copy, while a
    // PDF is entered as 2 pages and 3 copies, because there the printer does the repeating. An
    // unset type counts like the PDF.
    const Case cases[] = {
        {"image/pwg-raster", "two-pages.pwg", 1},
        {"application/vnd.cups-raster", "two-pages.pwg", 1},
        {"application/pdf", "two-pages.pdf", 3},
        {std::nullopt, "two-pages.pdf", 3},
    };
    int id = 0;
    for (const Case& c : cases) {
        const std::string data = readFile(std::string(BC_TEST_DATA) + "/queue/" + c.document);
        // The type goes in as an optional, so the last case takes the variable out of the
        // environment instead of setting it to an empty text.
        const auto outcome = run({std::to_string(++id), "alice", "t", "3", options}, data,
                                 {{"FINAL_CONTENT_TYPE", c.finalType}});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
    const std::vector<journal::Entry> rows = entries();
    // One entry for each case, in the same order, is what lets the loop below pair rows[i] with
    // cases[i] without leaving either.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].copies, cases[i].copies) << cases[i].finalType.value_or("(none)");
        EXPECT_EQ(rows[i].pages, 2) << cases[i].finalType.value_or("(none)");
    }
}

// Each run of the backend for a job is an attempt of its own: a job held for a code the queue
// does not list and run again with a good one is two entries, the second its latest. A printed
// attempt holds what the job asked the printer for, what that made and its amount at the
// queue's prices; a refused one neither.
TEST_F(BackendProgram, EachRunIsAnAttemptAndAPrintedOneIsPriced) {
    writeFile(root_ / "conf/office.codes", "ACC-1\n");
    configure(
        "Policy require-main-code\nOnRefusal hold\nCurrency EUR\nPricePerImpression 0.05\n"
        "PricePerSheet 0.01\nPricePerColourImpression 0.10\nPricePerJob 0.25\nCodes " +
        (root_ / "conf/office.codes").string() + "\n");
    const std::string pdf = readFile(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf");
    const std::string layout =
        " sides=two-sided-long-edge number-up=2 print-color-mode=color media=iso_a4_210x297mm";
    const std::string uuid = "job-uuid=urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000f1 ";
    // ACC-9 is not in the list written above, so this run is refused. The next run repeats id 7
    // and the same job-uuid and changes only the code, which makes it attempt 2 of one job; job 8
    // starts at 1 again.
    const auto held =
        run({"7", "alice", "t", "3", uuid + record_options::record("ACC-9", std::nullopt) + layout},
            pdf, {{"FINAL_CONTENT_TYPE", "application/pdf"}});
    // 3 because the configuration says OnRefusal hold; a queue that cancels ends with 5 instead.
    EXPECT_EQ(held.status, 3) << held.err;
    const auto released =
        run({"7", "alice", "t", "3", uuid + record_options::record("ACC-1", std::nullopt) + layout},
            pdf, {{"FINAL_CONTENT_TYPE", "application/pdf"}});
    EXPECT_EQ(released.status, 0) << released.err;
    // A raw queue's job: the printer is asked for number-up, its 2 pages one side.
    const auto raw = run({"8", "alice", "t", "1",
                          record_options::record("ACC-1", std::nullopt) +
                              " number-up=2 print-color-mode=monochrome"},
                         pdf, {{"FINAL_CONTENT_TYPE", std::nullopt}});
    EXPECT_EQ(raw.status, 0) << raw.err;

    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 3u);
    const journal::Entry &first = rows[0], &second = rows[1], &other = rows[2];
    EXPECT_EQ(first.attempt, 1);
    // This entry was the latest of its job until the second run, so the mark has to move when a
    // new attempt is entered.
    EXPECT_FALSE(first.latest);
    EXPECT_EQ(first.verdict, Verdict::Held);
    // No value at all, not 0: a refused attempt must stay different from one that printed at no
    // cost.
    EXPECT_EQ(first.impressions, std::nullopt);
    EXPECT_EQ(first.amount, std::nullopt);
    EXPECT_EQ(second.attempt, 2);
    EXPECT_TRUE(second.latest);
    EXPECT_EQ(second.jobId, 7);
    EXPECT_EQ(second.verdict, Verdict::Printed);
    EXPECT_EQ(second.backendStatus, 0);
    EXPECT_EQ(second.sides, "two-sided-long-edge");
    EXPECT_EQ(second.numberUp, 2);
    EXPECT_EQ(second.colorMode, "color");
    EXPECT_EQ(second.media, "iso_a4_210x297mm");
    // The filters laid the PDF out (FINAL_CONTENT_TYPE): its 2 pages are 2 impressions on one
    // sheet, the printer makes 3 copies; 0.25 + 6 x (0.05 + 0.10) + 3 x 0.01 = 1.18.
    EXPECT_EQ(second.pages, 2);
    EXPECT_EQ(second.copies, 3);
    EXPECT_EQ(second.impressions, 6);
    EXPECT_EQ(second.sheets, 3);
    // The colour price comes on top of the impression's own: each of the 6 costs 0.05 and 0.10
    // more. The amount below is in hundredths of the currency, so 118 is 1.18 EUR.
    EXPECT_EQ(second.colourImpressions, 6);
    EXPECT_EQ(second.amount, 118);
    EXPECT_EQ(second.currency, "EUR");
    EXPECT_EQ(other.attempt, 1);
    EXPECT_TRUE(other.latest);
    EXPECT_EQ(other.impressions, 1);
    EXPECT_EQ(other.sheets, 1);
    // print-color-mode=monochrome, so the 0.10 is not added and the amount stays at 31 instead of
    // 41.
    EXPECT_EQ(other.colourImpressions, 0);
    EXPECT_EQ(other.amount, 31);  // 0.25 + 0.05 + 0.01
}

// A queue that accepts job-billing bills a job without a record by it; one that sends the sub
// code gives the printer MAIN/SUB.
TEST_F(BackendProgram, JobBillingAndTheSubCodeReachThePrinterAndTheJournal) {
    configure("Policy require-main-code\nJobBilling accept\nAccountSubCode yes\n");
    const std::string billed = "job-billing=PROJ\\ 7 copies=2";
    const auto outcome = job(1, billed);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(readFile(root_ / "out/args"),
              "fake://printer.example/q\n1\nalice\nreport.pdf\n1\n"
              "job-account-id=PROJ\\ 7 job-accounting-user-id=alice " +
                  billed + "\n");
    // The log says which option the job was billed by but not the account itself.
    EXPECT_NE(outcome.err.find("job-billing"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("PROJ"), std::string::npos) << outcome.err;

    const auto withSub = job(2, record_options::record("ACC-1", "S-7"));
    EXPECT_EQ(withSub.status, 0) << withSub.err;
    const std::string args = readFile(root_ / "out/args");
    // The newline in front ties the match to the start of the options line, so the account has to
    // come before the options that the job brought.
    EXPECT_NE(args.find("\njob-account-id=ACC-1/S-7 job-accounting-user-id=alice "),
              std::string::npos)
        << args;

    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mainCode, "PROJ 7");
    EXPECT_EQ(rows[0].subCode, "");
    EXPECT_EQ(rows[0].verdict, Verdict::Printed);
    EXPECT_EQ(rows[0].reason, Reason::None);
    EXPECT_EQ(rows[1].mainCode, "ACC-1");
    EXPECT_EQ(rows[1].subCode, "S-7");
}

TEST_F(BackendProgram, RefusedJobsEndWithTheirOwnReasonAndNeverReachTheDevice) {
    writeFile(root_ / "conf/office.codes", "ACC-1: S-7\n");
    // Only Office gets the code list and only Lab holds; Office keeps the default, which is to
    // cancel. The queue in each case below therefore chooses both the rules and the exit status.
    configure("Policy require-main-code\n<Queue Office>\n Codes " +
              (root_ / "conf/office.codes").string() +
              "\n</Queue>\n<Queue Lab>\n OnRefusal hold\n</Queue>\n");
    std::string tampered = record_options::record("ACC-1", std::nullopt);
    // The record carries the main code in hexadecimal, 5 characters as 10 digits. Putting ACC-2
    // over that one place keeps the length and the layout, while the rest of the record still
    // belongs to ACC-1, so the parts no longer agree.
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
    // The statuses are the ones CUPS defines for backends: 5 cancels the job and 3 holds it. A
    // record with its boxes off is a reason of its own, apart from a job that has no record at
    // all.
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
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away what an earlier run may have left, so that the check for out/data speaks of
        // this run alone. Removing a file that is not there is no error.
        fs::remove(root_ / "out/data");
        const auto outcome = job(++id, c.options, "data", {{"PRINTER", c.queue}});
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_FALSE(fs::exists(root_ / "out/data"));
        EXPECT_NE(outcome.err.find(std::string("ERROR: billingcode: ")), std::string::npos);
        // The log ends in a newline, so the search for the previous one starts at the character
        // before it, and the last line begins one further on. With "ERROR: x\nINFO: \n", 16
        // characters, it starts at 14, finds 8 and takes the text from 9. With a single line
        // nothing is found, and npos + 1 is 0, the whole text.
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        // the last message, which cupsd shows as the printer's state, is not the refusal
        EXPECT_EQ(outcome.err.substr(outcome.err.rfind('\n', outcome.err.size() - 2) + 1),
                  "INFO: \n");
        const std::vector<journal::Entry> rows = entries();
        ASSERT_FALSE(rows.empty());
        // The journal grows by one entry a case, refused jobs included, so the last one belongs to
        // this case.
        EXPECT_EQ(rows.back().jobId, id);
        EXPECT_EQ(rows.back().verdict, c.verdict);
        EXPECT_EQ(rows.back().reason, c.reason);
        // No status, because the real backend was not started; 0 would say that it ran and
        // succeeded.
        EXPECT_EQ(rows.back().backendStatus, std::nullopt);
    }
}

TEST_F(BackendProgram, AJournalThatCannotTakeTheJobHoldsIt) {
    const std::string options = record_options::record("ACC-1", std::nullopt);
    // Makes the journal for the steps below. It also leaves out/data behind, which is why that is
    // removed before the next job.
    ASSERT_EQ(job(1, options).status, 0);  // the journal exists

    // corrupt: not a database
    writeFile(root_ / "corrupt.sqlite", std::string(4096, 'x'));
    configure("", root_ / "corrupt.sqlite");
    fs::remove(root_ / "out/data");
    auto held = job(2, options);
    EXPECT_EQ(held.status, 3) << held.err;
    EXPECT_NE(held.err.find("cannot account the job"), std::string::npos) << held.err;
    EXPECT_FALSE(fs::exists(root_ / "out/data"));

    // read-only: the journal is root's, the backend runs as nobody
    configure("");
    // Lets nobody reach and read the journal without being able to write to it. The bits are added
    // to the folder's mode, so the owner's rights stay as the backend set them.
    fs::permissions(journalPath().parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    // setpriv changes to uid and gid 65534 and then becomes the backend. run() can start it too,
    // but the environment is spelled out here for a device of its own.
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
    ASSERT_EQ(sqlite3_open(journalPath().c_str(), &other), SQLITE_OK);
    // The open transaction keeps the write lock until the ROLLBACK below, so job 4 has to wait out
    // its whole busy timeout before it gives up, and this test takes at least that long.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto locked = job(4, options);
    // Ends the lock before job 5, which needs the journal.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(locked.status, 3) << locked.err;
    EXPECT_NE(locked.err.find("cannot account the job"), std::string::npos) << locked.err;

    // and the next job, with the journal back, prints
    EXPECT_EQ(job(5, options).status, 0);
    const std::vector<journal::Entry> rows = entries();
    // Only jobs 1 and 5: the three that were held in between could not be entered, and nothing
    // adds them afterwards.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].jobId, 1);
    EXPECT_EQ(rows[1].jobId, 5);
}

// A file system with no room left: a small tmpfs of the test's own, filled before the job.
TEST_F(BackendProgram, AJournalOnAFullDiskHoldsTheJobAndSaysSo) {
    const fs::path full = root_ / "full";
    fs::create_directory(full);
    // Mounting needs a privilege that an ordinary user does not have, so the test is skipped there
    // and does not count as failed.
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
    // Unmounts on every way out of the test, a failed ASSERT included, and before TearDown removes
    // root_. MNT_DETACH takes the mount out of the tree at once, even if something still has a
    // file open in it.
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{full};
    {
        const int fd = open((full / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // Writes until the file system takes no more; with 64k that is at most 16 blocks of 4096
        // bytes. A short write still returns more than 0 and goes round again, so the loop ends
        // only on an error or when nothing is written.
        while (write(fd, block.data(), block.size()) > 0) {
        }
        // Must stay directly after the loop: any call in between, close() too, could change errno.
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }
    configure("", full / "journal.sqlite");
    const auto held = job(1, record_options::record("ACC-1", std::nullopt));
    EXPECT_EQ(held.status, 3) << held.err;
    EXPECT_NE(held.err.find("cannot account the job"), std::string::npos) << held.err;
    // The general message alone would also fit a corrupt or locked journal; this one shows that
    // the cause reaches the log.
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
    // In turn: a name that climbs out of the backend folder, a URI without the wrapper's prefix,
    // the wrapper naming itself, and a backend that is not there. The record is good and the
    // configuration valid, so only the device can make the job fail, with 1 and not with a hold.
    for (const char* uri : {"billingcode:../fake://x", "ipp://x",
                            "billingcode:billingcode:fake://x", "billingcode:missing://x"}) {
        SCOPED_TRACE(uri);
        outcome = job(2, record_options::record("A", std::nullopt), "data", {{"DEVICE_URI", uri}});
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_FALSE(fs::exists(root_ / "out/data"));
    }
}

// The files that decide a queue's policy or hold the account, when another user made them, owns
// them or may put others in their place: the job is held with the reason in its log, before
// anything is written or printed, and the policy shown from a shell gives the same reason.
TEST_F(BackendProgram, FilesAnotherUserMayReplaceHoldTheJob) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The expected messages below spell this number as 65534, so the two have to agree.
    const uid_t other = nobody->pw_uid;
    using fs::perms;
    const perms kMine = perms::owner_all | perms::group_read | perms::group_exec |
                        perms::others_read | perms::others_exec;  // 0755
    const perms kOpen = perms::all | perms::sticky_bit;           // 1777, as /tmp
    const perms kFile = perms::owner_read | perms::owner_write | perms::group_read |
                        perms::others_read;  // 0644
    // Makes a folder with exactly this mode and owner: the mode is set after the creation, where
    // the umask no longer counts. A group of -1 tells chown to leave the group alone. It returns
    // the path as text, so that a case can build its configuration line around the call.
    const auto folder = [](const fs::path& path, perms mode, uid_t owner = 0) {
        fs::create_directories(path);
        fs::permissions(path, mode);
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
        return path.string();
    };
    // The same for a file with its text. The owner is root unless the case names another.
    const auto file = [](const fs::path& path, const std::string& text, perms mode,
                         uid_t owner = 0) {
        writeFile(path, text);
        fs::permissions(path, mode);
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
        return path.string();
    };
    // A journal in the fixture's own folder, which passes the checks, so that the code list or the
    // configuration is the one thing wrong in the cases that use it.
    const std::string accounted = "Journal " + journalPath().string() + "\n";
    struct Case {
        const char* what;
        // makes the case's files in its folder `at` and gives its configuration
        std::function<std::string(const fs::path& at)> make;
        // Begins in the middle of a path where there is one, because the folder in front of it has
        // a new name for each test.
        const char* said;  // what the refusal says; empty: the job prints
    };
    const Case cases[] = {
        {"a journal another user made before the first job, in a folder all may write",
         [&](const fs::path& at) {
             folder(at / "pub", kOpen);
             return "Journal " + file(at / "pub/j.sqlite", "", kFile, other);
         },
         "/pub/j.sqlite: is owned by uid 65534, not root, in a sticky folder"},
        {"a journal another user owns, in root's folder",
         [&](const fs::path& at) {
             folder(at / "j", kMine);
             return "Journal " + file(at / "j/j.sqlite", "", kFile, other);
         },
         "/j/j.sqlite: is owned by uid 65534, not root"},
        {"a journal others may write",
         [&](const fs::path& at) {
             folder(at / "j", kMine);
             return "Journal " + file(at / "j/j.sqlite", "", kFile | perms::others_write);
         },
         "/j/j.sqlite: may be written by others"},
        {"a journal's folder another user owns",
         [&](const fs::path& at) { return "Journal " + folder(at / "j", kMine, other) + "/j"; },
         "/j is owned by uid 65534, not root"},
        {"a folder up the journal's path that all may write, not sticky",
         [&](const fs::path& at) {
             // The journal's own folder is root's and closed, so it can only be refused by a check
             // that goes on to the folders above it.
             folder(at / "shared", perms::all);
             return "Journal " + folder(at / "shared/j", kMine) + "/j.sqlite";
         },
         "/shared may be written by its group and others and is not sticky"},
        {"a journal's folder still to be made, in a folder all may write",
         [&](const fs::path& at) { return "Journal " + folder(at / "pub", kOpen) + "/new/j"; },
         "/pub/new does not exist, and"},
        {"a PostgreSQL journal's spool in a folder all may write",
         [&](const fs::path& at) {
             // The host does not exist either, but the expected text is about the spool, so a
             // complaint about the connection alone would not satisfy the case.
             return "Journal host=/nonexistent dbname=billing\nSpool " + folder(at / "pub", kOpen) +
                    "/spool.sqlite";
         },
         "the spool: "},
        {"a code list another user owns",
         [&](const fs::path& at) {
             return accounted + "Codes " + file(at / "office.codes", "ACC-1\n", kFile, other);
         },
         "/office.codes: is owned by uid 65534, not root"},
        {"a code list its group may write",
         [&](const fs::path& at) {
             return accounted + "Codes " +
                    file(at / "office.codes", "ACC-1\n", kFile | perms::group_write);
         },
         "/office.codes: may be written by its group"},
        {"a code list that is a symbolic link",
         [&](const fs::path& at) {
             // The file behind the link is root's and closed to others; the link itself is what
             // gets refused.
             fs::create_symlink(file(at / "real.codes", "ACC-1\n", kFile), at / "office.codes");
             return accounted + "Codes " + (at / "office.codes").string();
         },
         "/office.codes: is a symbolic link"},
        {"a configuration another user owns",
         [&](const fs::path& at) {
             // Gives the configuration its owner here and returns nothing, so that the loop does
             // not write its own text over it.
             file(at / "conf/billingcode.conf", accounted, kFile, other);
             return std::string();
         },
         "/conf/billingcode.conf: is owned by uid 65534, not root"},
        {"a configuration in a folder all may write",
         [&](const fs::path& at) {
             folder(at / "conf", perms::all);
             return accounted;
         },
         "/conf may be written by its group and others and is not sticky"},
        // what the rule lets through: in a sticky folder, only its owner may replace a name
        {"a journal in root's own folder, inside a folder all may write",
         [&](const fs::path& at) {
             // The outer folder is open but sticky, and the inner one is root's. Others can
             // neither rename the inner folder nor write in it, so the journal is accepted.
             folder(at / "pub", kOpen);
             return "Journal " + folder(at / "pub/mine", kMine) + "/j.sqlite";
         },
         ""},
        {"a code list of root's, in a folder all may write",
         [&](const fs::path& at) {
             folder(at / "pub", kOpen);
             return accounted + "Codes " + file(at / "pub/office.codes", "ACC-1\n", kFile);
         },
         ""},
    };
    // The names and sizes of the files under `at`: a refused job makes or changes none.
    const auto tree = [](const fs::path& at) {
        std::string listing;
        for (const auto& item : fs::recursive_directory_iterator(at))
            listing += item.path().string() + " " +
                       (item.is_regular_file() ? std::to_string(item.file_size()) : "-") + "\n";
        return listing;
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so the loose modes and foreign owners of one do not decide the
        // next.
        const fs::path at = root_ / ("case" + std::to_string(++id));
        // Made before the case runs, because a case may put its own file into conf or open the
        // folder up.
        folder(at / "conf", kMine);
        const std::string lines = c.make(at);
        if (!lines.empty())
            writeFile(at / "conf/billingcode.conf", "Policy require-main-code\n" + lines + "\n");
        fs::remove(root_ / "out/data");
        // Taken after the case's files and configuration are in place and before the first run, so
        // any difference later comes from the two runs.
        const std::string before = tree(at);
        const EnvironmentChanges conf = {{"CUPS_SERVERROOT", (at / "conf").string()}};
        const auto outcome = job(id, record_options::record("ACC-1", std::nullopt), "data", conf);
        // Asks for the policy with the same files after the job, to compare the shell's answer
        // with the one in the job's log.
        const auto shown = run({"--show-policy"}, "", conf);
        // An empty text marks the cases that must print; for them the policy shown must not
        // complain either.
        if (*c.said == '\0') {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_TRUE(fs::exists(root_ / "out/data"));
            EXPECT_EQ(shown.out.find("refused"), std::string::npos) << shown.out;
            EXPECT_EQ(shown.out.find("unusable"), std::string::npos) << shown.out;
            continue;
        }
        EXPECT_EQ(outcome.status, 3) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("the job is held"), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(root_ / "out/data"));
        EXPECT_EQ(tree(at), before);
        // The reason may come on either stream, depending on whether it concerns the configuration
        // or a file that it names, so both are searched together.
        EXPECT_NE((shown.out + shown.err).find(c.said), std::string::npos)
            << shown.out << shown.err;
    }
}

// billingcode-report takes its journal from the configuration as the backend does: a file the
// backend refuses, the report refuses; on any other, the report reads the journal the backend
// wrote the job into.
TEST_F(BackendProgram, TheReportReadsTheConfigurationAsTheBackendDoes) {
    struct Case {
        const char* what;
        std::string text;  // "@" stands for the journal's path
    };
    // Nothing here says which texts are refused; the loop only demands that both programs decide
    // alike. The NUL case gives its length, 17 (8 for "Journal " with its space, 1 for the @, 1
    // for the NUL, 6 for ".other", 1 for the newline), because a plain literal would end at the
    // NUL.
    const Case cases[] = {
        {"an unknown directive", "Journal @\nPolicys warn\n"},
        {"Journal inside a <Queue> section", "<Queue Office>\nJournal @\n</Queue>\n"},
        {"a section not closed", "Journal @\n<Queue Office>\n"},
        {"a trailing vertical tab", "Journal @\v\n"},
        {"a trailing form feed", "Journal @\f\n"},
        {"tabs", "\tJournal\t@\t\n"},
        {"CRLF lines", "# the server\r\nJournal @\r\nPolicy warn\r\n"},
        {"a CR inside a line, where cupsd ends it", "Journal @\rPolicy off\n"},
        {"a NUL byte", std::string("Journal @\0.other\n", 17)},
        {"the first Journal line counts", "Journal @\nJournal /nonexistent/other.sqlite\n"},
        {"names in any case", "JOURNAL @\n"},
        {"a comment line after blanks", "  # Journal /nonexistent/other.sqlite\nJournal @\n"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = root_ / ("case" + std::to_string(++id));
        fs::create_directories(at / "conf");
        std::string text = c.text;
        // Fills in the first @ only, so each text needs exactly one; with none, find gives npos
        // and replace throws.
        text.replace(text.find('@'), 1, (at / "j.sqlite").string());
        writeFile(at / "conf/billingcode.conf", text);
        // A name that belongs to this case, so finding it in the report shows that the report read
        // the journal this job went into.
        const std::string user = "user-" + std::to_string(id);
        const EnvironmentChanges conf = {{"CUPS_SERVERROOT", (at / "conf").string()}};
        const auto printed =
            run({std::to_string(id), user, "t", "1", record_options::record("ACC-1", std::nullopt)},
                "data", conf);
        const auto report = testing_programs::runProgram(kReport, {"--csv", "--all"}, "", conf);
        // Both the status and the message are asked for, because a job is also held with 3 when
        // only its journal is at fault, and that is not a refusal of the configuration.
        const bool backendRefused = printed.status == 3 &&
                                    printed.err.find("cannot use the configuration") !=
                                        std::string::npos;
        const bool reportRefused =
            report.status == 2 &&
            report.err.find("the configuration " + (at / "conf/billingcode.conf").string()) !=
                std::string::npos;
        // The heart of the test: one program accepting what the other refuses fails here,
        // whichever way round it is.
        EXPECT_EQ(backendRefused, reportRefused) << printed.err << report.err;
        if (backendRefused) continue;
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_NE(report.out.find(user), std::string::npos) << report.out;
    }
}

// Given its journal, the report reads no configuration: a user whom the journal lets in but who
// may not read the server's configuration (root's, 0600 here) gets the report.
TEST_F(BackendProgram, TheReportGivenItsJournalReadsNoConfiguration) {
    ASSERT_EQ(job(1, record_options::record("ACC-1", std::nullopt)).status, 0);
    // a copy that all may read, as one kept for the report's readers
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journalPath().c_str(), &db), SQLITE_OK);
    // In WAL mode the last rows may still be in a second file beside the journal. The checkpoint
    // moves them into the main file, so that copying this one file takes the job along.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // In out/ because nobody can reach that folder, while the copy's own mode is set below.
    const fs::path copy = root_ / "out/copy.sqlite";
    fs::copy_file(journalPath(), copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    fs::permissions(root_ / "conf/billingcode.conf",
                    fs::perms::owner_read | fs::perms::owner_write);
    // Runs the report with neither root's user nor its groups, so the file modes really apply;
    // root would read the 0600 configuration regardless. CUPS_SERVERROOT still points at that
    // configuration, so a report that tried it would notice.
    const auto asNobody = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                              kReport, "--csv"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return testing_programs::runProgram("/usr/bin/setpriv", arguments, "",
                                            {{"CUPS_SERVERROOT", (root_ / "conf").string()}});
    };
    const auto given = asNobody({"--journal", copy.string()});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.out.find("alice"), std::string::npos) << given.out;
    // without --journal, the configuration it may not read is the reason it gives
    const auto notGiven = asNobody({});
    EXPECT_EQ(notGiven.status, 2) << notGiven.out;
    EXPECT_NE(notGiven.err.find("billingcode.conf: Permission denied"), std::string::npos)
        << notGiven.err;
}

TEST_F(BackendProgram, CancellingTheJobEndsTheRealBackend) {
    // cupsd cancels a job with SIGTERM to its backend, which is the wrapper: the real backend,
    // still reading the document, must end too.
    const std::string options = record_options::record("ACC-1", std::nullopt);
    // Built by hand and not with run(), because the test needs the wrapper's process id while it
    // runs and a standard input that stays open.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t wrapper = fork();
    if (wrapper == 0) {
        dup2(input[0], 0);
        close(input[0]);
        // The child must not keep the writing end, or the document could not come to an end while
        // the wrapper itself still held it open.
        close(input[1]);
        setenv("CUPS_SERVERROOT", (root_ / "conf").c_str(), 1);
        setenv("CUPS_SERVERBIN", (root_ / "bin").c_str(), 1);
        setenv("DEVICE_URI", "billingcode:fake://x", 1);
        setenv("PRINTER", "Office", 1);
        setenv("FAKE_OUT", (root_ / "out").c_str(), 1);
        execl(kBackend.c_str(), kBackend.c_str(), "9", "alice", "t", "1", options.c_str(), nullptr);
        // Reached only when execl failed. _exit leaves without running the exit handlers and
        // flushing the buffers that the child copied from the test program.
        _exit(127);
    }
    close(input[0]);
    // The start of a PDF and no more, 9 bytes, so the real backend is left waiting for the rest.
    ASSERT_EQ(write(input[1], "%PDF-1.4\n", 9), 9);
    // the real backend has started once it wrote its arguments
    for (int tries = 0; tries < 200 && !fs::exists(root_ / "out/env"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(root_ / "out/env"));
    kill(wrapper, SIGTERM);
    int status = 0;
    // Waits before the pipe is closed, so an end of the document cannot be what made the wrapper
    // finish.
    ASSERT_EQ(waitpid(wrapper, &status, 0), wrapper);  // the document's pipe is still open
    close(input[1]);
    // The wrapper has to exit by itself and not die of the signal, since it still has the outcome
    // to enter in the journal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<journal::Entry> rows = entries();
    ASSERT_EQ(rows.size(), 1u);
    // A real backend ended by a signal is entered as 128 plus the signal's number, as a shell
    // reports it: SIGTERM is 15, so 143.
    EXPECT_EQ(rows[0].backendStatus, 128 + SIGTERM);
}

TEST_F(BackendProgram, DiscoveryListsNothingAndThePolicyIsShownFromAShell) {
    // Without arguments a CUPS backend is being asked for the devices it can find; the wrapper has
    // none of its own to offer and must still succeed.
    const auto discovery = run({});
    EXPECT_EQ(discovery.status, 0);
    EXPECT_EQ(discovery.out, "");
    // Two main codes, A and B. C is a sub code of B and is not counted, hence "(2 main codes)" in
    // the text below.
    writeFile(root_ / "conf/office.codes", "A\nB: C\n");
    // Sections take over what they do not set: Office keeps the 0.05 an impression from the top,
    // and Gone keeps the policy warn but sets its price to 0.
    configure(
        "Policy warn\nCurrency EUR\nPricePerImpression 0.05\n<Queue Office>\n Policy "
        "require-main-code\n OnRefusal hold\n JobBilling accept\n AccountSubCode yes\n "
        "PricePerSheet 0.005\n PricePerColourImpression 0.10\n PricePerJob 0.25\n Codes " +
        (root_ / "conf/office.codes").string() +
        "\n</Queue>\n<Queue Gone>\n PricePerImpression 0\n</Queue>\n");
    // the queues cupsd has (printers.conf, root's alone)
    writeFile(root_ / "conf/printers.conf",
              "# Printer configuration file\n<Printer Office>\nDeviceURI billingcode:fake://x\n"
              "</Printer>\n<DefaultPrinter Lab>\n</DefaultPrinter>\n");
    fs::permissions(root_ / "conf/printers.conf", fs::perms::owner_read | fs::perms::owner_write);
    const auto shown = run({"--show-policy"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The whole output is compared, so a change to the wording, the order or the number of
    // decimals has to be made here too.
    EXPECT_EQ(shown.out,
              "journal: " + journalPath().string() +
                  "\nserver: test-server\nother queues: policy warn, on refusal cancel, "
                  "no code list, job-billing ignore, account sub code no, prices in EUR: 0.05 an "
                  "impression\nOffice: policy require-main-code, on refusal hold, codes " +
                  (root_ / "conf/office.codes").string() +
                  " (2 main codes), job-billing accept, account sub code yes, prices in EUR: 0.05 "
                  "an impression, 0.005 a sheet, 0.10 more a colour impression, 0.25 a job\n"
                  "Gone: policy warn, on refusal cancel, no code list, job-billing ignore, account "
                  "sub code no, prices in EUR: 0.00 an impression; cupsd has no such queue\n");
    // The name is matched without regard to case and shown as it was typed. Lab is a real queue
    // without a section and gets the values from the top of the configuration.
    const auto one = run({"--show-policy", "office", "Lab"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("\noffice: policy require-main-code"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("\nLab: policy warn, on refusal cancel, no code list, job-billing "
                           "ignore, account sub code no, prices in EUR: 0.05 an impression; no "
                           "<Queue> section: the server's default\n"),
              std::string::npos)
        << one.out;
    // a queue cupsd does not have gets no policy, and the command fails
    const auto nope = run({"--show-policy", "Nope", "Office"});
    // The failure is in the status only: the queue named after the unknown one is still shown.
    EXPECT_EQ(nope.status, 1) << nope.out;
    EXPECT_NE(nope.out.find("\nNope: no such queue on this server (printers.conf)\n"),
              std::string::npos)
        << nope.out;
    EXPECT_NE(nope.out.find("\nOffice: policy require-main-code"), std::string::npos) << nope.out;
    // a user who may not read printers.conf is told the policy the queue would have
    const auto asNobody = testing_programs::runProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", kBackend, "--show-policy", "Nope"}, "",
        {{"CUPS_SERVERROOT", (root_ / "conf").string()}});
    EXPECT_EQ(asNobody.status, 0) << asNobody.err;
    EXPECT_NE(asNobody.out.find("\nNope: policy warn, on refusal cancel, no code list, "
                                "job-billing ignore, account sub code no, prices in EUR: 0.05 an "
                                "impression; no <Queue> section: the server's default\n"),
              std::string::npos)
        << asNobody.out;
}

}  // namespace
