// The record's whole path through a real cupsd of the test's own: pde-host prints a job to a
// queue (and `lp` sends one with the options pde-host prints), cupsd hands the job's attributes
// to billingcode-check, which finds the record and lets the document through to the queue's
// device, or stops the job on a queue that requires a consistent record.
//
// The cupsd (tests/support/PrivateCupsd.h) listens only on a local socket in a temporary folder
// that also holds its configuration, spool, logs and programs (the filter copied in), and is
// stopped and removed at the end. It runs as root, as the system's does, with filters run as lp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/PrivateCupsd.h"

namespace {

using namespace cupstest;
using json = nlohmann::json;

const std::string kHost = BC_PDE_HOST;
const std::string kKey = "vellam.print.PrintSettings.";

class PrivateCupsdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0 || !fs::exists(kCupsd)) return;
        cupsd_ = new PrivateCupsd(BC_FILTER, std::string(BC_TEST_DATA) + "/cups");
        if (!cupsd_->start(&startError_)) {
            cupsd_->stop();
            delete cupsd_;
            cupsd_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (cupsd_) cupsd_->stop();
        delete cupsd_;
        cupsd_ = nullptr;
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ASSERT_TRUE(fs::exists(kCupsd))
            << kCupsd << " is missing: scripts/setup-deps installs cups-daemon";
        ASSERT_NE(cupsd_, nullptr) << "the private cupsd did not start: " << startError_;
        dir = cupsd_->root() / ("case-" + std::to_string(getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        document = dir / "document.txt";
        std::string text =
            "Quarterly report\r\n\tcolumns\ttabbed\n\xE8\xAB\x8B\xE6\xB1\x82 UTF-8\n";
        while (text.size() < 150000) text += text;  // several buffers' worth on every hop
        writeFile(document, text);
        settings = dir / "job.json";
    }

    // pde-host's record for a main and a sub code, as JSON (printing it to `queue` when given).
    json hostRecord(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"--json", "--settings", settings.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        for (const char* step : {"click:mainCodeCB", "type:mainCodeText:ACC-1", "click:subCodeCB",
                                 "type:subCodeText:S-7", "print"})
            arguments.emplace_back(step);
        Outcome r = run(kHost, arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out, nullptr, false);
    }

    // Sends the document with `lp`; the job's number, 0 when lp failed.
    int lp(const std::string& queue, const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"-d", queue, "-t", "report"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(document.string());
        Outcome r = run(kLp, arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string prefix = "request id is " + queue + "-";
        const std::size_t at = r.out.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(r.out.c_str() + at + prefix.size());
    }

    // That job `id` reached the filter with every value of `record` in its options, and the
    // filter's lines never hold a code or the spool time.
    void expectWholeRecordReachedTheFilter(int id, const json& record) {
        const std::optional<std::string> argv5 = cupsd_->filterOptions(id);
        ASSERT_TRUE(argv5) << "the filter's options are not in the log once";
        const std::string& options = *argv5;
        std::vector<std::string> secrets = {"ACC-1", "S-7"};
        for (const auto& [key, entry] : record.items()) {
            ASSERT_FALSE(entry.is_null()) << key;
            const std::string value = entry["value"];
            EXPECT_NE(options.find(" " + key + "=" + value + " "), std::string::npos)
                << key << " in " << options;
            if (key != kKey + "bc.mainCodecb" && key != kKey + "bc.subCodecb" &&
                key != kKey + "bc.holdButton")
                secrets.push_back(value);
        }
        const std::string log = cupsd_->filterLog(id);
        for (const std::string& secret : secrets)
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret << ":\n"
                                                           << log;
    }

    static PrivateCupsd* cupsd_;
    static std::string startError_;
    fs::path dir, document, settings;
};

PrivateCupsd* PrivateCupsdTest::cupsd_ = nullptr;
std::string PrivateCupsdTest::startError_;

TEST_F(PrivateCupsdTest, PdeHostPrintsAndTheFilterFindsTheWholeRecord) {
    for (const std::string& queue : {kOptional, kRequired}) {
        SCOPED_TRACE(queue);
        fs::remove(settings);
        json result = hostRecord({"--printer", queue, "--print", document.string()});
        ASSERT_TRUE(result.contains("job")) << result.dump();
        EXPECT_EQ(result["job"]["queue"], queue);
        const int id = result["job"]["id"];
        EXPECT_EQ(cupsd_->waitForJob(id), IPP_JSTATE_COMPLETED);
        EXPECT_TRUE(readFile(cupsd_->device(queue)) == readFile(document))
            << "the document unchanged";
        expectWholeRecordReachedTheFilter(id, result["record"]);
        const std::string log = cupsd_->filterLog(id);
        EXPECT_NE(log.find("record keys present (8 of 8)"), std::string::npos) << log;
        EXPECT_NE(log.find("the billing-code record is complete and consistent"), std::string::npos)
            << log;
        // The settings file holds what was printed.
        json file = json::parse(readFile(settings));
        EXPECT_EQ(file[kKey + "bc.mainCode"], "4143432D31");
        EXPECT_EQ(file[kKey + "spoolTime"], result["record"][kKey + "spoolTime"]["value"]);
    }

    // The interactive dialog sends the job when it ends with print, and says which it is.
    Outcome interactive = run(kHost, {"-i", "--printer", kRequired, "--print", document.string()},
                              {}, "click:mainCodeCB\ntype:mainCodeText:I-1\nprint\n");
    ASSERT_EQ(interactive.status, 0) << interactive.err;
    const std::string prefix = "printed: job ";
    const std::size_t at = interactive.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << interactive.out;
    const int id = std::atoi(interactive.out.c_str() + at + prefix.size());
    EXPECT_NE(interactive.out.find("on queue " + kRequired + " (request id " + kRequired + "-" +
                                   std::to_string(id) + ")"),
              std::string::npos)
        << interactive.out;
    EXPECT_EQ(cupsd_->waitForJob(id), IPP_JSTATE_COMPLETED);
    EXPECT_NE(cupsd_->filterLog(id).find("complete and consistent"), std::string::npos);
    // Left without printing, it sends nothing.
    const int jobs = cupsd_->jobCount();
    Outcome left = run(kHost, {"-i", "--printer", kRequired, "--print", document.string()}, {},
                       "click:mainCodeCB\nquit\n");
    EXPECT_EQ(left.status, 0);
    EXPECT_EQ(left.out.find(prefix), std::string::npos) << left.out;
    EXPECT_EQ(cupsd_->jobCount(), jobs);
}

TEST_F(PrivateCupsdTest, LpWithTheOptionsPdeHostPrintsReachesTheFilterToo) {
    // The text form's line, as a person would copy it: "lp -o KEY=VALUE ... FILE".
    Outcome printed = run(kHost, {"click:mainCodeCB", "type:mainCodeText:ACC-1", "click:subCodeCB",
                                  "type:subCodeText:S-7", "print"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::size_t at = printed.out.find("\n  lp ");
    ASSERT_NE(at, std::string::npos) << printed.out;
    std::istringstream line(printed.out.substr(at + 6, printed.out.find('\n', at + 1) - at - 6));
    std::vector<std::string> options;
    json record = json::object();
    for (std::string word; line >> word;) {
        if (word == "FILE") break;
        options.push_back(word);
        if (word != "-o") {
            const std::size_t equals = word.find('=');
            record[word.substr(0, equals)] = {{"value", word.substr(equals + 1)}};
        }
    }
    ASSERT_EQ(record.size(), 8u) << printed.out;

    const int id = lp(kRequired, options);
    ASSERT_GT(id, 0);
    EXPECT_EQ(cupsd_->waitForJob(id), IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(readFile(cupsd_->device(kRequired)) == readFile(document));
    expectWholeRecordReachedTheFilter(id, record);
    EXPECT_NE(cupsd_->filterLog(id).find("complete and consistent"), std::string::npos);
}

TEST_F(PrivateCupsdTest, TamperedOrMissingRecordsAreLoggedAndStoppedWhereRequired) {
    json result = hostRecord();
    std::vector<std::string> good, tampered;
    for (const json& option : result["jobOptions"]) {
        const std::string pair = option.get<std::string>().substr(3);  // "-o KEY=VALUE"
        good.insert(good.end(), {"-o", pair});
        tampered.insert(tampered.end(), {"-o", pair.starts_with(kKey + "bc.mainCode2=")
                                                   ? kKey + "bc.mainCode2=AAAAAAAAAAAAAAAAAAAAAA=="
                                                   : pair});
    }
    ASSERT_EQ(good.size(), 16u);
    struct Case {
        const char* what;
        std::string queue;
        std::vector<std::string> options;
        ipp_jstate_t state;
        std::vector<const char*> log;
    };
    const std::vector<Case> cases = {
        {"tampered, passed",
         kOptional,
         tampered,
         IPP_JSTATE_COMPLETED,
         {"W [", "bc.mainCode2: encrypted copy does not match its code", "printed anyway"}},
        {"tampered, stopped",
         kRequired,
         tampered,
         IPP_JSTATE_STOPPED,
         {"E [", "bc.mainCode2: encrypted copy does not match its code", "the job is stopped"}},
        {"no record, passed",
         kOptional,
         {"-o", "media=A4"},
         IPP_JSTATE_COMPLETED,
         {"W [", "the job has no billing-code record; printed without one"}},
        {"no record, stopped",
         kRequired,
         {"-o", "media=A4"},
         IPP_JSTATE_STOPPED,
         {"E [", "the job has no billing-code record, which this queue requires"}},
        // After the stopped jobs, a good one still prints.
        {"good after them", kRequired, good, IPP_JSTATE_COMPLETED, {"complete and consistent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(cupsd_->device(c.queue));
        const int id = lp(c.queue, c.options);
        ASSERT_GT(id, 0);
        EXPECT_EQ(cupsd_->waitForJob(id), c.state);
        const std::string log = cupsd_->filterLog(id);
        for (const char* expected : c.log) EXPECT_NE(log.find(expected), std::string::npos) << log;
        const std::string output = readFile(cupsd_->device(c.queue));
        if (c.state == IPP_JSTATE_COMPLETED)
            EXPECT_TRUE(output == readFile(document)) << "the document unchanged";
        else
            EXPECT_EQ(output, "") << "nothing of a stopped job reaches the device";
        EXPECT_EQ(log.find("ACC-1"), std::string::npos);
        EXPECT_EQ(log.find("4143432D31"), std::string::npos);
    }
}

// cupsd reads a PPD with CR line endings as any other, and so does the filter: the queue set up
// with the required queue's PPD in that layout stops a job without a record as well.
TEST_F(PrivateCupsdTest, APPDWithCRLineEndingsStillRequiresARecord) {
    std::string ppd = readFile(std::string(BC_TEST_DATA) + "/cups/billingcode-required.ppd");
    std::replace(ppd.begin(), ppd.end(), '\n', '\r');
    writeFile(dir / "cr.ppd", ppd);
    const std::string queue = "bc_cr";
    Outcome added =
        run(kLpadmin, {"-p", queue, "-E", "-v", "file://" + cupsd_->device(queue).string(), "-P",
                       (dir / "cr.ppd").string()});
    ASSERT_EQ(added.status, 0) << added.err;
    const int id = lp(queue, {"-o", "media=A4"});
    ASSERT_GT(id, 0);
    EXPECT_EQ(cupsd_->waitForJob(id), IPP_JSTATE_STOPPED);
    const std::string log = cupsd_->filterLog(id);
    EXPECT_NE(log.find("the job has no billing-code record, which this queue requires"),
              std::string::npos)
        << log;
    EXPECT_TRUE(readFile(cupsd_->device(queue)).empty())
        << "nothing of a stopped job reaches the device";
    (void)run(kLpadmin, {"-x", queue});
}

TEST_F(PrivateCupsdTest, AMissingQueueOrServerStopsBeforeAnythingIsWritten) {
    const std::string before = "{\"copies\": 2, \"" + kKey + "bc.mainCode\": \"5A\"}";
    struct Case {
        const char* what;
        std::string server, queue, message;
    };
    const int jobs = cupsd_->jobCount();
    const std::vector<Case> cases = {
        {"no such queue", cupsd_->socket(), "no_such_queue",
         "the print server at " + cupsd_->socket() + " has no queue 'no_such_queue'"},
        {"no cupsd on the socket", (dir / "none.sock").string(), kOptional,
         "cannot reach the print server at " + (dir / "none.sock").string()},
        {"no cupsd on the port", "127.0.0.1:1", kOptional,
         "cannot reach the print server at 127.0.0.1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(settings, before);
        Outcome r = run(kHost,
                        {"--settings", settings.string(), "--printer", c.queue, "--print",
                         document.string(), "click:mainCodeCB", "type:mainCodeText:X", "print"},
                        {{"CUPS_SERVER", c.server}});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("pde-host: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "no step ran";
        EXPECT_EQ(readFile(settings), before) << "the settings file is untouched";
        EXPECT_EQ(cupsd_->jobCount(), jobs) << "no job was sent";
    }
    // A file that cannot be printed and a print without a queue stop as early.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--printer", kOptional, "--print", (dir / "gone.txt").string()},
          std::vector<std::string>{"--print", document.string()}}) {
        writeFile(settings, before);
        std::vector<std::string> all = {"--settings", settings.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.emplace_back("print");
        Outcome r = run(kHost, all);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(readFile(settings), before);
    }
}

}  // namespace
