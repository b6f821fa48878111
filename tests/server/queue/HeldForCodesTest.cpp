// What a job held by a wrapped queue tells of its hold, as its owner reads it over IPP
// (tests/support/QueueServer.h). A job held for its codes ends its job-printer-state-message
// (the backend's refusal, "billingcode: ...") with the keyword of its hold, account-info-needed
// (no usable main code) or account-authorization-failed (one the queue refuses), and cupsd's own
// message of the hold says which; a hold that is the administrator's (a code list that cannot be
// read, a journal that failed) has neither. Runs as root (cupsd).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/QueueServer.h"
#include "tests/support/RecordOptions.h"

namespace {

using namespace queuetest;
using record_options::lpOptions;

class HeldForCodesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        server_ = new QueueServer(
            {BC_BACKEND, BC_FAKE_BACKEND,
             std::string(BC_SOURCE_DIR) + "/server/queue/billingcode-cupsd-policy.conf.example"});
        if (!server_->start(&startError_) || !makeQueues(&startError_)) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The configuration with `journal` as the journal's location.
    static void writeConfig(const std::string& journal) {
        const fs::path root = server_->root();
        writeFile(root / "conf/billingcode.conf",
                  "Journal " + journal +
                      "\nPolicy require-main-code\nOnRefusal hold\n<Queue held>\n Codes " +
                      (root / "conf/office.codes").string() +
                      "\n</Queue>\n<Queue badlist>\n Codes " +
                      (root / "conf/missing.codes").string() + "\n</Queue>\n");
    }

    static bool makeQueues(std::string* error) {
        writeFile(server_->root() / "conf/office.codes", "ACC-1: S-7\n");
        writeConfig((server_->root() / "journal/journal.sqlite").string());
        for (const char* queue : {"held", "badlist"}) {
            *error = server_->lpadmin({"-p", queue, "-E", "-v",
                                       "billingcode:fake://" + std::string(queue), "-o",
                                       "printer-op-policy=billingcode"});
            if (!error->empty()) return false;
        }
        return true;
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ASSERT_NE(server_, nullptr) << "the print server did not start: " << startError_;
        document_ = server_->root() / "docs/page.ps";
        writeFile(document_, "%!PS\n%%Pages: 1\n%%Page: 1 1\nshowpage\n%%EOF\n");
        chmod(document_.c_str(), 0644);
    }

    // Sends the document as nobody; the job's number, 0 when lp failed.
    int lpAsNobody(const std::string& queue, const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {
            "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/lp", "-d", queue};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(document_.string());
        const Outcome sent = run("/usr/bin/setpriv", arguments);
        EXPECT_EQ(sent.status, 0) << sent.err;
        const std::string prefix = "request id is " + queue + "-";
        const std::size_t at = sent.out.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(sent.out.c_str() + at + prefix.size());
    }

    // What the job's owner (nobody) reads of it with ipptool.
    struct AsOwner {
        std::string reasons;  // job-state-reasons, comma-separated
        std::string message;  // job-printer-state-message
    };
    AsOwner readAsOwner(const std::string& queue, int id) {
        const fs::path test = server_->root() / "docs/held.test";
        writeFile(
            test,
            "{ NAME \"Get-Job-Attributes\"\n  OPERATION Get-Job-Attributes\n"
            "  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
            "  ATTR naturalLanguage attributes-natural-language en\n"
            "  ATTR uri printer-uri $uri\n  ATTR integer job-id $job\n"
            "  ATTR name requesting-user-name nobody\n"
            "  ATTR keyword requested-attributes job-state-reasons,job-printer-state-message\n"
            "  STATUS successful-ok\n  DISPLAY job-state-reasons\n"
            "  DISPLAY job-printer-state-message }\n");
        chmod(test.c_str(), 0644);
        std::string socket;
        for (char c : server_->socket())
            socket += c == '/' ? std::string("%2F") : std::string(1, c);
        const Outcome asked =
            run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     "/usr/bin/ipptool", "-t", "-d", "job=" + std::to_string(id),
                                     "ipp://" + socket + "/printers/" + queue, test.string()});
        // ipptool shows each as "NAME (SYNTAX) = VALUE"
        auto value = [&](const std::string& name) {
            const std::size_t at = asked.out.find(name + " (");
            const std::size_t equals = asked.out.find(") = ", at);
            if (at == std::string::npos || equals == std::string::npos)
                return "(not read: " + asked.out + asked.err + ")";
            return asked.out.substr(equals + 4, asked.out.find('\n', equals) - equals - 4);
        };
        return {value("job-state-reasons"), value("job-printer-state-message")};
    }

    struct Held {
        AsOwner read;
        std::string job;  // the job as cupsd and its log tell it (for a failure message)
    };

    // Sends a job as nobody and waits until cupsd holds it; what nobody reads of it, then.
    Held sendAndHold(const std::string& queue, const std::string& record) {
        const int id =
            lpAsNobody(queue, record.empty() ? std::vector<std::string>{} : lpOptions(record));
        EXPECT_NE(id, 0);
        // held, or done with (a job that printed instead is a failure, not a wait)
        std::optional<ipp_jstate_t> state;
        QueueServer::waitUntil([&] {
            state = server_->jobState(id);
            return state == IPP_JSTATE_HELD || (state && *state >= IPP_JSTATE_STOPPED);
        });
        EXPECT_EQ(state, IPP_JSTATE_HELD) << server_->describeJob(id);
        Held held{readAsOwner(queue, id), server_->describeJob(id)};
        (void)run("/usr/bin/cancel", {std::to_string(id)});
        return held;
    }

    // What a job held for its codes, or (an empty keyword) for the administrator, tells.
    static void expectHold(const Held& held, const std::string& keyword) {
        EXPECT_TRUE(held.read.message.starts_with("billingcode: ")) << held.read.message;
        EXPECT_NE(held.read.message.find("; the job is held"), std::string::npos)
            << held.read.message;
        // cupsd's own words for the hold, in its log (and the job's state-change event)
        const char* cupsdSays = keyword == "account-info-needed" ? "account information is required"
                                : keyword == "account-authorization-failed"
                                    ? "account authorization failed"
                                    : "due to backend errors";
        EXPECT_NE(held.job.find(cupsdSays), std::string::npos) << held.job;
        if (keyword.empty()) {
            EXPECT_EQ(held.read.message.find("(account-"), std::string::npos) << held.read.message;
            EXPECT_EQ(held.read.reasons, "job-hold-until-specified");
        } else {
            EXPECT_TRUE(held.read.message.ends_with(" (" + keyword + ")"))
                << held.read.message << "\n"
                << held.job;
        }
    }

    static QueueServer* server_;
    static std::string startError_;
    fs::path document_;
};

QueueServer* HeldForCodesTest::server_ = nullptr;
std::string HeldForCodesTest::startError_;

TEST_F(HeldForCodesTest, AJobHeldForItsCodesSaysWhichKindOfHoldItIs) {
    std::string tampered = record_options::record("ACC-1", std::nullopt);
    tampered.replace(tampered.find(record_options::hex("ACC-1")), 10, record_options::hex("ACC-2"));
    struct Case {
        const char* what;
        const char* queue;
        std::string record;
        const char* keyword;  // empty: the administrator's hold
    };
    const Case cases[] = {
        {"no record", "held", "", "account-info-needed"},
        {"main code off", "held", record_options::record(std::nullopt, std::nullopt),
         "account-info-needed"},
        {"not listed", "held", record_options::record("ACC-9", std::nullopt),
         "account-authorization-failed"},
        {"sub code not listed", "held", record_options::record("ACC-1", "S-8"),
         "account-authorization-failed"},
        {"tampered", "held", tampered, "account-authorization-failed"},
        // the queue's list cannot be read: the administrator's to mend, whatever the job brings
        {"list unreadable", "badlist", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectHold(sendAndHold(c.queue, c.record), c.keyword);
    }
}

TEST_F(HeldForCodesTest, AJobTheJournalCannotTakeIsTheAdministratorsHold) {
    // a damaged journal (root's, so trusted) cannot take the job: it waits, good code or not
    const fs::path damaged = server_->root() / "journal/damaged.sqlite";
    writeFile(damaged, std::string(4096, 'x'));
    chmod(damaged.c_str(), 0600);
    writeConfig(damaged.string());
    for (const std::string& record : {record_options::record("ACC-1", "S-7"), std::string()}) {
        SCOPED_TRACE(record.empty() ? "no record" : "a listed code");
        expectHold(sendAndHold("held", record), "");
    }
}

}  // namespace
