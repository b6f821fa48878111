// billingcode-release against a print server of the test's own (tests/support/QueueServer.h):
// a wrapped queue that holds a job without a usable code (Policy require-main-code, OnRefusal
// hold, a code list) and prints to the IPP printer simulator. Jobs are sent by nobody, as a user
// sends them; the command runs as the user it acts for. Runs as root (cupsd).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "tests/support/InstalledCopy.h"
#include "tests/support/QueueServer.h"
#include "tests/support/RecordOptions.h"
#include "tests/support/SilentServer.h"

namespace {

using namespace queuetest;
using journal::Verdict;
using record_options::lpOptions;

constexpr const char* kNobody = "65534";
constexpr const char* kDaemon = "1";  // another user, with no jobs

class ReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        server_ = new QueueServer(
            {BC_BACKEND, BC_FAKE_BACKEND,
             std::string(BC_SOURCE_DIR) + "/server/queue/billingcode-cupsd-policy.conf.example"});
        // The command runs as the jobs' users, who may not reach the build tree: installed.
        const std::optional<fs::path> installed =
            testing_install::InstalledCopy::of(BC_BUILD_DIR, &startError_);
        if (installed) release_ = (*installed / "bin/billingcode-release").string();
        if (!installed || !server_->start(&startError_) || !makeQueue(&startError_)) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static bool makeQueue(std::string* error) {
        const fs::path root = server_->root();
        writeFile(root / "conf/office.codes", "ACC-1: S-7\nOFFICE\n");
        writeFile(root / "conf/billingcode.conf",
                  "Journal " + (root / "journal/journal.sqlite").string() +
                      "\nPolicy require-main-code\nOnRefusal hold\nCodes " +
                      (root / "conf/office.codes").string() + "\n");
        *error = server_->lpadmin(
            {"-p", "office", "-E", "-v", "billingcode:" + server_->printerUri() + "?waitjob=false",
             "-m", "drv:///sample.drv/generic.ppd", "-o", "printer-op-policy=billingcode"});
        return error->empty();
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ASSERT_NE(server_, nullptr) << "the print server did not start: " << startError_;
        document_ = server_->root() / "docs/two-pages.pdf";
        if (!fs::exists(document_)) {
            fs::copy_file(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf", document_);
            chmod(document_.c_str(), 0644);
        }
    }

    // Runs `program` as the user with the number `uid`.
    static Outcome runAs(const std::string& uid, const std::string& program,
                         const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                                        program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run("/usr/bin/setpriv", all);
    }

    static Outcome release(const std::string& uid, const std::vector<std::string>& arguments) {
        return runAs(uid, release_, arguments);
    }

    // Sends the document as nobody with `options`; the job's number (0 when lp failed).
    int lp(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"-d", "office", "-t", "report"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(document_.string());
        const Outcome sent = runAs(kNobody, "/usr/bin/lp", arguments);
        EXPECT_EQ(sent.status, 0) << sent.err;
        const std::size_t at = sent.out.find("request id is office-");
        return at == std::string::npos ? 0 : std::atoi(sent.out.c_str() + at + 21);
    }

    // The words of the line of `listing` (--list's) that shows job `id`; none when none does.
    static std::vector<std::string> listedLine(const std::string& listing, int id) {
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string word; in >> word;) words.push_back(word);
            if (words.size() > 1 && words[1] == std::to_string(id)) return words;
        }
        return {};
    }

    // Waits until job `id` is held, or done with; its state then.
    static std::optional<ipp_jstate_t> settled(int id) {
        std::optional<ipp_jstate_t> state;
        QueueServer::waitUntil([&] {
            state = server_->jobState(id);
            return state == IPP_JSTATE_HELD || (state && *state >= IPP_JSTATE_STOPPED);
        });
        return state;
    }

    // A job of nobody's that the queue holds for its codes (none, or `record`).
    int heldJob(const std::string& record = "") {
        const int id = lp(record.empty() ? std::vector<std::string>{} : lpOptions(record));
        EXPECT_EQ(settled(id), IPP_JSTATE_HELD) << server_->describeJob(id);
        return id;
    }

    // The journal's last entry of job `id` (its latest run of the backend).
    static std::optional<journal::Entry> lastEntry(int id) {
        journal::OpenOptions readOnly;
        readOnly.write = false;
        Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal((server_->root() / "journal/journal.sqlite").string(), readOnly);
        if (!opened) return std::nullopt;
        Result<std::vector<journal::Entry>> all =
            (*opened)->entries(0, std::numeric_limits<std::int64_t>::max());
        std::optional<journal::Entry> last;
        if (all)
            for (const journal::Entry& e : *all)
                if (e.jobId == id) last = e;
        return last;
    }

    static QueueServer* server_;
    static std::string startError_;
    static std::string release_;  // the installed copy's billingcode-release
    fs::path document_;
};

QueueServer* ReleaseTest::server_ = nullptr;
std::string ReleaseTest::startError_;
std::string ReleaseTest::release_;

TEST_F(ReleaseTest, AJobReleasedWithCodesPrintsWithThePanelsRecord) {
    std::string tampered = record_options::record("ACC-1", std::nullopt);
    tampered.replace(tampered.find(record_options::hex("ACC-1")), 10, record_options::hex("ACC-2"));
    struct Case {
        const char* what;
        std::string sent;  // the job's record when it was sent (none: no record)
        std::vector<std::string> codes;
        std::string main, sub;
        bool hold;
    };
    const Case cases[] = {
        {"no record", "", {"--main-code", "ACC-1", "--sub-code", "S-7"}, "ACC-1", "S-7", false},
        // the new record leaves out the sub code: the one the job came with must not stay
        {"refused with a sub code",
         record_options::record("ACC-9", "S-7"),
         {"--main-code=OFFICE"},
         "OFFICE",
         "",
         false},
        {"tampered, held", tampered, {"--main-code", "ACC-1", "--hold"}, "ACC-1", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = heldJob(c.sent);
        const Outcome listed = release(kNobody, {"--list"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(listed.out.starts_with("SERVER ")) << listed.out;
        const std::vector<std::string> line = listedLine(listed.out, id);
        ASSERT_GE(line.size(), 5u) << listed.out;
        EXPECT_EQ(line[0], server_->socket());
        EXPECT_EQ(line[2], "office");
        EXPECT_EQ(line[3], "report");
        EXPECT_EQ(line[4], "the") << listed.out;  // "the job ...; the job is held"

        const std::size_t kept = server_->keptDocuments().size();
        std::vector<std::string> arguments = {"office-" + std::to_string(id)};
        arguments.insert(arguments.end(), c.codes.begin(), c.codes.end());
        const Outcome released = release(kNobody, arguments);
        EXPECT_EQ(released.status, 0) << released.err;
        EXPECT_NE(released.err.find("released"), std::string::npos) << released.err;
        EXPECT_EQ(released.err.find(c.main), std::string::npos) << "a code shown: " << released.err;
        // printed, not held again
        ASSERT_EQ(settled(id), IPP_JSTATE_COMPLETED) << server_->describeJob(id);
        EXPECT_TRUE(server_->waitForKept(kept + 1)) << server_->describeJob(id);
        const std::optional<journal::Entry> row = lastEntry(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->verdict, Verdict::Printed);
        EXPECT_EQ(row->mainCode, c.main);
        EXPECT_EQ(row->subCode, c.sub);
        EXPECT_EQ(row->hold, c.hold);
        EXPECT_EQ(row->backendStatus, 0);
        // printed and done: no longer listed
        EXPECT_EQ(listedLine(release(kNobody, {"--list"}).out, id), std::vector<std::string>{});
    }
}

TEST_F(ReleaseTest, EachRefusalHasItsOwnStatus) {
    const int held = heldJob();
    const int printed = lp(lpOptions(record_options::record("OFFICE", std::nullopt)));
    ASSERT_EQ(server_->waitForJob(printed), IPP_JSTATE_COMPLETED) << server_->describeJob(printed);
    // held, but by its user: not for its codes
    const int userHeld =
        lp({"-H", "indefinite", "-o", record_options::record("OFFICE", std::nullopt)});
    ASSERT_EQ(settled(userHeld), IPP_JSTATE_HELD);
    SilentServer silent(server_->root() / "silent.sock");
    ASSERT_TRUE(silent.listening());

    const std::string job = std::to_string(held);
    struct Case {
        const char* what;
        const char* uid;
        std::vector<std::string> arguments;
        int status;
        const char* said;  // in the one line on standard error
    };
    const Case cases[] = {
        {"another user's job", kDaemon, {job, "--main-code", "ACC-1"}, 4, "Forbidden"},
        {"no such job", kNobody, {"99999", "--main-code", "ACC-1"}, 2, "does not exist"},
        {"a job that printed",
         kNobody,
         {std::to_string(printed), "--main-code", "ACC-1"},
         3,
         "not held for its billing codes"},
        {"held by its user",
         kNobody,
         {std::to_string(userHeld), "--main-code", "ACC-1"},
         3,
         "not held for its billing codes"},
        {"no server there",
         kNobody,
         {"-h", (server_->root() / "none.sock").string(), job, "--main-code", "ACC-1"},
         5,
         "cannot reach"},
        {"a server that never answers",
         kNobody,
         {"-h", (server_->root() / "silent.sock").string(), "--list"},
         5,
         "no answer"},
        {"a code longer than the panel's field",
         kNobody,
         {job, "--main-code", std::string(40, 'A')},
         6,
         "takes at most 32 characters"},
        {"a code the system encoding lacks",
         kNobody,
         {job, "--main-code", "CAF\xC3\x89"},
         6,
         "system encoding"},
        {"no code, and no terminal to ask", kNobody, {job}, 1, "--main-code"},
        {"a sub code alone", kNobody, {job, "--sub-code", "S-7"}, 1, "--sub-code needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = release(c.uid, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.err.starts_with("billingcode-release: ")) << outcome.err;
    }
    // none of them released or changed the job
    EXPECT_EQ(server_->jobState(held), IPP_JSTATE_HELD) << server_->describeJob(held);

    // a user without such jobs is told so
    const Outcome none = release(kDaemon, {"--list"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("No jobs of yours are held"), std::string::npos) << none.out;

    // cancelled by its owner, after another user could not
    EXPECT_EQ(release(kDaemon, {"--cancel", job}).status, 4);
    const Outcome cancelled = release(kNobody, {"--cancel", job});
    EXPECT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_EQ(server_->waitForJob(held), IPP_JSTATE_CANCELED) << server_->describeJob(held);
    EXPECT_EQ(release(kNobody, {"--cancel", job}).status, 3);
    (void)run("/usr/bin/cancel", {std::to_string(userHeld)});
}

}  // namespace
