// Billed queues in a print server of the test's own, with an IPP printer simulator as their
// printer (tests/support/QueueServer.h): a driverless queue and one with a PostScript PPD, each
// wrapped (billingcode:ipp://...) beside the same queue unwrapped, and three wrapped queues whose
// real backend is a stand-in that keeps nothing, for many jobs at once. Runs as root (cupsd).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/Journal.h"
#include "tests/support/QueueServer.h"
#include "tests/support/RecordOptions.h"

namespace {

using namespace queuetest;
using journal::Reason;
using journal::Verdict;
using record_options::lpOptions;

// The journal as the report opens it: read only, never waiting for the backend's writes.
journal::OpenOptions readOnly() {
    journal::OpenOptions options;
    options.write = false;
    return options;
}

const std::string kLp = "/usr/bin/lp";
const std::string kLpstat = "/usr/bin/lpstat";

// A document as the simulator keeps it, without what differs from one run of the queue's
// filters to the next: a PDF's /ID (made afresh by each run) and PostScript's creation date.
std::string comparable(std::string document) {
    document = std::regex_replace(document, std::regex("/ID ?\\[<[0-9a-fA-F]*> ?<[0-9a-fA-F]*>\\]"),
                                  "/ID[]");
    return std::regex_replace(document, std::regex("%%CreationDate:[^\n]*\n"), "");
}

class QueueServerTest : public ::testing::Test {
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

    static bool makeQueues(std::string* error) {
        const fs::path root = server_->root();
        writeFile(root / "conf/office.codes", "# the office's codes\nACC-1: S-7\nOFFICE\n");
        writeFile(
            root / "conf/billingcode.conf",
            "Journal " + (root / "journal/journal.sqlite").string() +
                "\nServerName test-server\nPolicy require-main-code\n<Queue bc_ipp>\n Codes " +
                (root / "conf/office.codes").string() +
                "\n</Queue>\n<Queue bc_ppd>\n OnRefusal hold\n</Queue>\n"
                "<Queue sink1>\n Policy warn\n</Queue>\n");
        // the ipp backend sends the job and ends, rather than waiting for the simulator to
        // finish it (the simulator takes one job at a time)
        const std::string uri = server_->printerUri() + "?waitjob=false";
        const std::string ppd = "drv:///sample.drv/generic.ppd";
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 // driverless: made against the printer itself, then wrapped
                 {"-p", "bc_ipp", "-E", "-v", server_->printerUri(), "-m", "everywhere"},
                 {"-p", "bc_ipp", "-v", "billingcode:" + uri, "-o",
                  "printer-op-policy=billingcode"},
                 {"-p", "plain_ipp", "-E", "-v", server_->printerUri(), "-m", "everywhere"},
                 {"-p", "plain_ipp", "-v", uri},
                 {"-p", "bc_ppd", "-E", "-v", "billingcode:" + uri, "-m", ppd, "-o",
                  "printer-op-policy=billingcode"},
                 {"-p", "plain_ppd", "-E", "-v", uri, "-m", ppd},
                 {"-p", "sink1", "-E", "-v", "billingcode:fake://sink1", "-o",
                  "printer-op-policy=billingcode"},
                 {"-p", "sink2", "-E", "-v", "billingcode:fake://sink2"},
                 {"-p", "sink3", "-E", "-v", "billingcode:fake://sink3", "-m", ppd},
             }) {
            if (std::string failed = server_->lpadmin(arguments); !failed.empty()) {
                *error = failed;
                return false;
            }
        }
        return true;
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private cupsd runs as root";
        ASSERT_NE(server_, nullptr) << "the print server did not start: " << startError_;
        document_ = server_->root() / "docs/two-pages.pdf";
        if (!fs::exists(document_)) {
            fs::copy_file(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf", document_);
            fs::permissions(document_, fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
        }
    }

    // Sends the document with `lp` (as `user`, when given); the job's number, 0 when lp failed.
    int lp(const std::string& queue, const std::vector<std::string>& options,
           const std::string& user = "") {
        std::vector<std::string> arguments;
        std::string program = kLp;
        if (!user.empty()) {
            program = "/usr/bin/setpriv";
            arguments = {"--reuid=" + user, "--regid=" + user, "--clear-groups", kLp};
        }
        arguments.insert(arguments.end(), {"-d", queue, "-t", "report"});
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(document_.string());
        const Outcome sent = run(program, arguments);
        EXPECT_EQ(sent.status, 0) << sent.err;
        const std::string prefix = "request id is " + queue + "-";
        const std::size_t at = sent.out.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(sent.out.c_str() + at + prefix.size());
    }

    static std::vector<journal::Entry> entries() {
        Result<std::unique_ptr<journal::Journal>> opened =
            journal::openJournal((server_->root() / "journal/journal.sqlite").string(), readOnly());
        if (!opened) return {};
        Result<std::vector<journal::Entry>> all =
            (*opened)->entries(0, std::numeric_limits<std::int64_t>::max());
        return all ? *all : std::vector<journal::Entry>{};
    }

    static std::optional<journal::Entry> entry(int id) {
        for (const journal::Entry& e : entries())
            if (e.jobId == id) return e;
        return std::nullopt;
    }

    // What lpstat says of `queue` (the printer's state, and its message when it has one).
    static std::string printerStatus(const std::string& queue) {
        return run(kLpstat, {"-l", "-p", queue}).out;
    }

    // The job's job-printer-state-message, as `lpstat -l` shows it ("Status: ...").
    static std::string jobStatus(const std::string& queue, int id) {
        const std::string listing = run(kLpstat, {"-W", "all", "-l", "-o", queue}).out;
        const std::size_t at = listing.find(queue + "-" + std::to_string(id) + " ");
        if (at == std::string::npos) return {};
        const std::size_t status = listing.find("Status: ", at);
        if (status == std::string::npos) return {};
        return listing.substr(status + 8, listing.find('\n', status) - status - 8);
    }

    static QueueServer* server_;
    static std::string startError_;
    fs::path document_;
};

QueueServer* QueueServerTest::server_ = nullptr;
std::string QueueServerTest::startError_;

TEST_F(QueueServerTest, AGoodJobReachesThePrinterAsItDoesUnwrapped) {
    const std::vector<std::string> good = lpOptions(record_options::record("ACC-1", "S-7"));
    for (const auto& [wrapped, plain] :
         {std::pair{"bc_ipp", "plain_ipp"}, std::pair{"bc_ppd", "plain_ppd"}}) {
        SCOPED_TRACE(wrapped);
        const std::size_t before = server_->keptDocuments().size();
        const int first = lp(wrapped, good);
        ASSERT_EQ(server_->waitForJob(first), IPP_JSTATE_COMPLETED) << server_->describeJob(first);
        ASSERT_TRUE(server_->waitForKept(before + 1)) << server_->describeJob(first);
        const int second = lp(plain, good);
        ASSERT_EQ(server_->waitForJob(second), IPP_JSTATE_COMPLETED)
            << server_->describeJob(second);
        ASSERT_TRUE(server_->waitForKept(before + 2)) << server_->describeJob(second);
        std::vector<fs::path> kept = server_->keptDocuments();
        // the simulator keeps each document and, beside it, its command's (empty) output
        std::erase_if(kept, [](const fs::path& p) { return p.extension() == ".prn"; });
        ASSERT_GE(kept.size(), 2u);
        const std::string viaWrapper = readFile(kept[kept.size() - 2]);
        const std::string direct = readFile(kept.back());
        EXPECT_GT(direct.size(), 100u);
        EXPECT_TRUE(comparable(viaWrapper) == comparable(direct))
            << kept[kept.size() - 2] << " and " << kept.back() << " differ";
        const std::optional<journal::Entry> row = entry(first);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->queue, wrapped);
        EXPECT_EQ(row->mainCode, "ACC-1");
        EXPECT_EQ(row->subCode, "S-7");
        EXPECT_EQ(row->pages, 2);
        EXPECT_EQ(row->verdict, Verdict::Printed);
        EXPECT_EQ(row->backendStatus, 0);
        EXPECT_FALSE(entry(second));  // the unwrapped queue accounts nothing
    }
}

TEST_F(QueueServerTest, PdeHostPrintsThroughAWrappedQueue) {
    const fs::path settings = server_->root() / "docs/job.json";
    const Outcome printed = run(
        BC_PDE_HOST, {"--json", "--settings", settings.string(), "--printer", "bc_ipp", "--print",
                      document_.string(), "click:mainCodeCB", "type:mainCodeText:ACC-1",
                      "click:subCodeCB", "type:subCodeText:S-7", "print"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const nlohmann::json result = nlohmann::json::parse(printed.out, nullptr, false);
    ASSERT_TRUE(result.contains("job")) << printed.out;
    const int id = result["job"]["id"];
    EXPECT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << server_->describeJob(id);
    const std::optional<journal::Entry> row = entry(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mainCode, "ACC-1");
    EXPECT_EQ(row->subCode, "S-7");
    EXPECT_EQ(row->verdict, Verdict::Printed);
}

TEST_F(QueueServerTest, RefusedJobsEndAloneAndTheNextJobPrints) {
    std::string tampered = record_options::record("ACC-1", std::nullopt);
    tampered.replace(tampered.find(record_options::hex("ACC-1")), 10, record_options::hex("ACC-2"));
    struct Case {
        const char* what;
        std::string queue;
        std::string record;
        ipp_jstate_t state;
        Reason reason;
        const char* said;
    };
    const Case cases[] = {
        {"no record", "bc_ipp", "", IPP_JSTATE_CANCELED, Reason::MissingRecord,
         "no billing-code record"},
        {"boxes off", "bc_ipp", record_options::record(std::nullopt, std::nullopt),
         IPP_JSTATE_CANCELED, Reason::CodeNotRequired, "main code is off"},
        {"tampered", "bc_ipp", tampered, IPP_JSTATE_CANCELED, Reason::Inconsistent, "inconsistent"},
        {"not listed", "bc_ipp", record_options::record("ACC-9", std::nullopt), IPP_JSTATE_CANCELED,
         Reason::CodeNotListed, "not in this queue's list"},
        {"held", "bc_ppd", "", IPP_JSTATE_HELD, Reason::MissingRecord, "the job is held"},
    };
    const std::vector<std::string> good = lpOptions(record_options::record("OFFICE", std::nullopt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id =
            lp(c.queue, c.record.empty() ? std::vector<std::string>{} : lpOptions(c.record));
        // a held job is not done for cupsd: the wait is for the state the case expects
        const auto reached = [&] { return server_->jobState(id) == c.state && entry(id); };
        EXPECT_TRUE(QueueServer::waitUntil(reached))
            << "not " << ippEnumString("job-state", c.state)
            << " and accounted: " << server_->describeJob(id);
        const std::optional<journal::Entry> row = entry(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->reason, c.reason);
        EXPECT_EQ(row->verdict, c.state == IPP_JSTATE_HELD ? Verdict::Held : Verdict::Cancelled);
        // the job keeps its refusal; the printer does not show it to everyone as its own state
        EXPECT_NE(jobStatus(c.queue, id).find(c.said), std::string::npos) << jobStatus(c.queue, id);
        const std::string printer = printerStatus(c.queue);
        EXPECT_EQ(printer.find("billingcode"), std::string::npos) << printer;
        EXPECT_NE(printer.find("enabled"), std::string::npos) << printer;
        EXPECT_EQ(run(kLpstat, {"-a", c.queue}).out.find("not accepting"), std::string::npos);
        // and the next job prints
        const int next = lp(c.queue, good);
        EXPECT_EQ(server_->waitForJob(next), IPP_JSTATE_COMPLETED) << server_->describeJob(next);
        if (c.state == IPP_JSTATE_HELD) (void)run("/usr/bin/cancel", {std::to_string(id)});
    }
}

// A queue whose accounts file (CSV) lets only root use a code: the same job prints for root and
// is cancelled for another user, with its own reason in the journal and in the job's status.
TEST_F(QueueServerTest, AJobOfAUserTheAccountsDoNotLetUseItsCodeIsRefused) {
    const fs::path root = server_->root();
    writeFile(root / "conf/accounts.csv",
              "code,sub_code,name,users\r\nACC-1,,Acme,root\r\nOFFICE,,Office,\r\n");
    writeFile(root / "conf/billingcode.conf",
              readFile(root / "conf/billingcode.conf") +
                  "<Queue bc_accounts>\n Policy require-main-code\n Codes " +
                  (root / "conf/accounts.csv").string() + "\n</Queue>\n");
    ASSERT_EQ(server_->lpadmin({"-p", "bc_accounts", "-E", "-v", "billingcode:fake://accounts",
                                "-o", "printer-op-policy=billingcode"}),
              "");
    struct Case {
        const char* what;
        const char* code;
        std::string user;  // empty: root, as the test runs
        ipp_jstate_t state;
        Reason reason;
    };
    const Case cases[] = {
        {"root's code, by root", "ACC-1", "", IPP_JSTATE_COMPLETED, Reason::None},
        {"root's code, by nobody", "ACC-1", "65534", IPP_JSTATE_CANCELED, Reason::CodeNotAllowed},
        {"everyone's code, by nobody", "OFFICE", "65534", IPP_JSTATE_COMPLETED, Reason::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id =
            lp("bc_accounts", lpOptions(record_options::record(c.code, std::nullopt)), c.user);
        ASSERT_EQ(server_->waitForJob(id), c.state) << server_->describeJob(id);
        const std::optional<journal::Entry> row = entry(id);
        ASSERT_TRUE(row) << server_->describeJob(id);
        EXPECT_EQ(row->reason, c.reason);
        EXPECT_EQ(row->user, c.user.empty() ? "root" : "nobody");
        if (c.reason == Reason::CodeNotAllowed) {
            EXPECT_EQ(row->verdict, Verdict::Cancelled);
            EXPECT_NE(jobStatus("bc_accounts", id).find("may not use its main code"),
                      std::string::npos)
                << jobStatus("bc_accounts", id);
        }
    }
}

TEST_F(QueueServerTest, ManyJobsAtOnceLeaveOneRowEach) {
    const std::size_t before = entries().size();
    const std::vector<std::string> good = lpOptions(record_options::record("ACC-1", "S-7"));
    std::vector<std::thread> senders;
    std::vector<int> ids(200, 0);
    for (int s = 0; s < 8; ++s)
        senders.emplace_back([&, s] {
            for (int i = s; i < 200; i += 8) ids[i] = lp("sink" + std::to_string(1 + i % 3), good);
        });
    for (std::thread& sender : senders) sender.join();
    ASSERT_TRUE(server_->waitForAllJobs()) << server_->describeJobs();
    const std::vector<journal::Entry> rows = entries();
    EXPECT_EQ(rows.size(), before + 200);
    std::map<std::string, int> perQueue;
    for (int id : ids) {
        ASSERT_NE(id, 0);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [id](const journal::Entry& e) { return e.jobId == id; });
        ASSERT_NE(row, rows.end()) << "job " << id;
        ++perQueue[row->queue];
        EXPECT_EQ(row->verdict, Verdict::Printed);
        EXPECT_EQ(row->mainCode, "ACC-1");
        EXPECT_EQ(row->pages, 2);
        EXPECT_EQ(row->backendStatus, 0);
    }
    EXPECT_EQ(perQueue, (std::map<std::string, int>{{"sink1", 67}, {"sink2", 67}, {"sink3", 66}}));

    // billingcode-report's totals by queue, as JSON and as CSV, are the journal's own sums.
    struct Sums {
        std::int64_t jobs = 0, pages = 0, unknown = 0, copiesPages = 0;
        bool operator==(const Sums&) const = default;
    };
    std::map<std::string, Sums> expected;
    for (const journal::Entry& e : rows) {
        if (e.verdict != Verdict::Printed && e.verdict != Verdict::Warned) continue;
        Sums& sums = expected[e.queue];
        ++sums.jobs;
        sums.pages += e.pages.value_or(0);
        sums.unknown += e.pages ? 0 : 1;
        sums.copiesPages += e.copies * e.pages.value_or(0);
    }
    const std::string journalPath = (server_->root() / "journal/journal.sqlite").string();
    const Outcome json = run(BC_REPORT, {"--json", "--journal", journalPath});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(report.contains("sections")) << json.out;
    std::map<std::string, Sums> byQueue;
    for (const nlohmann::json& row : report["sections"]["queue"])
        byQueue[row["queue"]] = {row["jobs"], row["pages"], row["pagesUnknown"],
                                 row["copiesTimesPages"]};
    EXPECT_TRUE(byQueue == expected) << json.out;
    const Outcome csv = run(BC_REPORT, {"--csv", "--journal", journalPath});
    ASSERT_EQ(csv.status, 0) << csv.err;
    for (const auto& [queue, sums] : expected) {
        const std::string line = "queue," + queue + ",," + std::to_string(sums.jobs) + "," +
                                 std::to_string(sums.pages) + "," + std::to_string(sums.unknown) +
                                 "," + std::to_string(sums.copiesPages) + ",";
        EXPECT_NE(csv.out.find(line), std::string::npos) << line << " in\n" << csv.out;
    }
}

// A printer that accounts by itself, as an office printer does: a driverless queue made against
// it gets the PPD lines that make CUPS's IPP backend send the standard accounting attributes,
// and through the wrapper the printer is given the checked record's main code and the job's
// user, not what the job itself said.
TEST_F(QueueServerTest, APrinterThatAccountsGetsTheRecordsAccountAndUser) {
    const fs::path attributes = server_->root() / "conf/accounting-printer.attrs";
    writeFile(attributes,
              "ATTR boolean job-account-id-supported true\n"
              "ATTR boolean job-accounting-user-id-supported true\n"
              "ATTR text printer-make-and-model \"Accounting Printer\"\n"
              "ATTR keyword media-default iso_a4_210x297mm\n"
              "ATTR keyword media-supported iso_a4_210x297mm,na_letter_8.5x11in\n"
              "ATTR keyword media-ready iso_a4_210x297mm\n"
              "ATTR keyword sides-supported one-sided\n"
              "ATTR keyword print-color-mode-supported monochrome\n"
              "ATTR keyword print-color-mode-default monochrome\n"
              "ATTR enum print-quality-supported 3,4,5\n"
              "ATTR resolution printer-resolution-supported 300dpi\n"
              "ATTR resolution printer-resolution-default 300dpi\n"
              "ATTR keyword pwg-raster-document-type-supported black_1,sgray_8\n"
              "ATTR resolution pwg-raster-document-resolution-supported 300dpi\n");
    std::string error;
    const std::optional<std::string> printer = server_->startDescribedPrinter(attributes, &error);
    ASSERT_TRUE(printer) << error;
    ASSERT_EQ(server_->lpadmin({"-p", "bc_account", "-E", "-v", *printer, "-m", "everywhere"}), "");
    // cupsd makes a driverless queue's PPD after lpadmin returns, from the printer's answer
    const fs::path ppdFile = server_->root() / "conf/ppd/bc_account.ppd";
    const fs::path log = server_->root() / "log/error_log";
    ASSERT_TRUE(QueueServer::waitUntil([&] {
        return fs::exists(ppdFile) || readFile(log).find("bc_account: ") != std::string::npos;
    })) << readFile(log);
    const std::string ppd = readFile(ppdFile);
    EXPECT_NE(ppd.find("*cupsJobAccountId: True"), std::string::npos) << ppd << readFile(log);
    EXPECT_NE(ppd.find("*cupsJobAccountingUserId: True"), std::string::npos);
    ASSERT_EQ(
        server_->lpadmin({"-p", "bc_account", "-v", "billingcode:" + *printer + "?waitjob=false",
                          "-o", "printer-op-policy=billingcode"}),
        "");

    // the job's own values name another account and another user
    std::vector<std::string> options = lpOptions(record_options::record("ACC 7 \"x\"", "S-7"));
    options.insert(options.end(),
                   {"-o", "job-account-id=OTHER", "-o", "job-accounting-user-id=mallory"});
    const int id = lp("bc_account", options, "65534");
    ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << server_->describeJob(id);

    // The accounting attributes of each job the printer has (Get-Jobs), by job.
    using Received = std::map<int, std::map<std::string, std::string>>;
    const auto received = [&] {
        Received jobs;
        const int port = std::atoi(printer->c_str() + printer->rfind(':') + 1);
        http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                    5000, nullptr);
        if (http == nullptr) return jobs;
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     printer->c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        static const char* const wanted[] = {"job-id", "job-account-id", "job-accounting-user-id"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(wanted)), nullptr, wanted);
        if (ipp_t* response = cupsDoRequest(http, request, "/ipp/print")) {
            // each job's group holds its job-id and the attributes it was given
            std::map<std::string, std::string> group;
            int job = 0;
            for (ipp_attribute_t* a = ippFirstAttribute(response);;
                 a = ippNextAttribute(response)) {
                if (a == nullptr || ippGetName(a) == nullptr) {
                    if (job != 0) jobs[job] = group;
                    group.clear();
                    job = 0;
                    if (a == nullptr) break;
                    continue;
                }
                if (ippGetGroupTag(a) != IPP_TAG_JOB) continue;
                const std::string name = ippGetName(a);
                if (name == "job-id")
                    job = ippGetInteger(a, 0);
                else
                    group[name] = ippGetString(a, 0, nullptr);
            }
            ippDelete(response);
        }
        httpClose(http);
        return jobs;
    };
    ASSERT_TRUE(QueueServer::waitUntil([&] { return !received().empty(); }))
        << "the printer has no job: " << server_->describeJob(id);
    // the printer's newest job is this one (the printer is this test's alone)
    const std::map<std::string, std::string> expected = {{"job-account-id", "ACC 7 \"x\""},
                                                         {"job-accounting-user-id", "nobody"}};
    EXPECT_EQ(received().rbegin()->second, expected) << server_->describeJob(id);
}

TEST_F(QueueServerTest, OnlyTheOwnerAndRootReadTheRecordOverIpp) {
    const int id = lp("sink1", lpOptions(record_options::record("ACC-1", "S-7")), "65534");
    ASSERT_EQ(server_->waitForJob(id), IPP_JSTATE_COMPLETED) << server_->describeJob(id);
    const fs::path test = server_->root() / "docs/gja.test";
    writeFile(test,
              "{ NAME \"Get-Job-Attributes\"\n  OPERATION Get-Job-Attributes\n"
              "  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
              "  ATTR naturalLanguage attributes-natural-language en\n  ATTR uri printer-uri $uri\n"
              "  ATTR integer job-id $job\n  ATTR name requesting-user-name $user\n"
              "  ATTR keyword requested-attributes all\n  STATUS successful-ok }\n");
    fs::permissions(test, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    std::string socket;
    for (char c : server_->socket()) socket += c == '/' ? std::string("%2F") : std::string(1, c);
    // uid, the user name the request claims, whether the record's values are shown
    const std::vector<std::tuple<std::string, std::string, bool>> askers = {
        {"65534", "nobody", true},
        {"0", "root", true},
        {"1", "daemon", false},
        {"1", "nobody", false},  // claiming to be the owner does not help
    };
    for (const auto& [uid, claimed, shown] : askers) {
        SCOPED_TRACE(uid + " as " + claimed);
        const Outcome asked =
            run("/usr/bin/setpriv",
                {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "/usr/bin/ipptool", "-tv",
                 "-d", "job=" + std::to_string(id), "-d", "user=" + claimed,
                 "ipp://" + socket + "/printers/sink1", test.string()});
        EXPECT_NE(asked.out.find("[PASS]"), std::string::npos) << asked.out << asked.err;
        for (const char* value : {"bc.mainCode ", "bc.mainCode2", "bc.subCode ", "spoolTime"})
            EXPECT_EQ(asked.out.find(value) != std::string::npos, shown) << value << "\n"
                                                                         << asked.out;
        EXPECT_EQ(asked.out.find("4143432D31") != std::string::npos, shown);
    }
}

// A PDF of `pages` pages, each with its number on it.
std::string pdfOfPages(int pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        kids += std::to_string(4 + 2 * page) + " 0 R ";
        const std::string text =
            "BT /F1 48 Tf 72 600 Td (Page " + std::to_string(page + 1) + ") Tj ET";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << "
            "/Font << /F1 3 0 R >> >> /Contents " +
            std::to_string(5 + 2 * page) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                          "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A driverless queue with prices. A 5-page PDF printed two-sided, 2-up, in colour, 3 copies:
// by hand, each copy is ceil(5 / 2) = 3 impressions on ceil(3 / 2) = 2 sheets, 9 impressions on
// 6 sheets in all, every one in colour: 0.25 + 9 x (0.05 + 0.10) + 6 x 0.01 = 1.66. CUPS's
// filters (pdftopdf) lay the pages out 2-up, so the backend is given a PDF of 3 pages, and the
// printer is asked for the 3 copies (queue/Copies.h): the journal's pages are 3, its copies 3.
// Then a job held for a code the queue does not list, given a listed one by its owner and
// released (lp -i JOB -o ... -H resume): the backend runs twice, two attempts, the second the
// job's latest.
TEST_F(QueueServerTest, APricedJobIsCountedAsByHandAndEachRunIsAnAttempt) {
    const fs::path root = server_->root();
    writeFile(root / "conf/billingcode.conf",
              readFile(root / "conf/billingcode.conf") +
                  "Currency EUR\n<Queue bc_priced>\n Policy require-main-code\n OnRefusal hold\n"
                  " Codes " +
                  (root / "conf/office.codes").string() +
                  "\n PricePerImpression 0.05\n PricePerSheet 0.01\n"
                  " PricePerColourImpression 0.10\n PricePerJob 0.25\n</Queue>\n");
    ASSERT_EQ(server_->lpadmin(
                  {"-p", "bc_priced", "-E", "-v", server_->printerUri(), "-m", "everywhere"}),
              "");
    // cupsd makes a driverless queue's PPD after lpadmin returns, from the printer's answer
    const fs::path ppd = root / "conf/ppd/bc_priced.ppd";
    ASSERT_TRUE(QueueServer::waitUntil([&] { return fs::exists(ppd); }))
        << readFile(root / "log/error_log");
    // The simulator prints one side only, and refuses a job that asks for two: the queue's
    // filters are made from its description, and a stand-in takes the job in its place (the
    // journal counts what the job asks for, whatever the printer then does).
    ASSERT_EQ(server_->lpadmin({"-p", "bc_priced", "-v", "billingcode:fake://priced", "-o",
                                "printer-op-policy=billingcode"}),
              "");
    const fs::path five = root / "docs/five-pages.pdf";
    writeFile(five, pdfOfPages(5));
    fs::permissions(five, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const auto send = [&](const std::vector<std::string>& options, const fs::path& document) {
        std::vector<std::string> arguments = {"-d", "bc_priced", "-t", "priced"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(document.string());
        const Outcome sent = run(kLp, arguments);
        EXPECT_EQ(sent.status, 0) << sent.err;
        const std::size_t at = sent.out.find("bc_priced-");
        return at == std::string::npos ? 0 : std::atoi(sent.out.c_str() + at + 10);
    };
    const auto attemptsOf = [](int id) {
        std::vector<journal::Entry> rows;
        for (const journal::Entry& e : entries())
            if (e.jobId == id && e.queue == "bc_priced") rows.push_back(e);
        return rows;
    };

    std::vector<std::string> options = lpOptions(record_options::record("ACC-1", std::nullopt));
    options.insert(options.end(), {"-o", "sides=two-sided-long-edge", "-o", "number-up=2", "-o",
                                   "print-color-mode=color", "-n", "3"});
    const int priced = send(options, five);
    ASSERT_EQ(server_->waitForJob(priced), IPP_JSTATE_COMPLETED) << server_->describeJob(priced);
    const std::vector<journal::Entry> printed = attemptsOf(priced);
    ASSERT_EQ(printed.size(), 1u);
    const journal::Entry& row = printed[0];
    EXPECT_EQ(row.verdict, Verdict::Printed);
    EXPECT_EQ(row.backendStatus, 0);
    EXPECT_EQ(row.pages, 3) << "the filters' 2-up PDF";
    EXPECT_EQ(row.copies, 3) << "made by the printer";
    EXPECT_EQ(row.sides, "two-sided-long-edge");
    EXPECT_EQ(row.numberUp, 2);
    EXPECT_EQ(row.colorMode, "color");
    EXPECT_EQ(row.impressions, 9);
    EXPECT_EQ(row.sheets, 6);
    EXPECT_EQ(row.colourImpressions, 9);
    EXPECT_EQ(row.amount, 166);
    EXPECT_EQ(row.currency, "EUR");
    EXPECT_EQ(row.attempt, 1);
    EXPECT_TRUE(row.latest);

    const int held = send(lpOptions(record_options::record("ACC-9", std::nullopt)), document_);
    const auto isHeld = [&] {
        return server_->jobState(held) == IPP_JSTATE_HELD && !attemptsOf(held).empty();
    };
    ASSERT_TRUE(QueueServer::waitUntil(isHeld)) << server_->describeJob(held);
    std::vector<std::string> release = {"-i", std::to_string(held)};
    const std::vector<std::string> good = lpOptions(record_options::record("ACC-1", std::nullopt));
    release.insert(release.end(), good.begin(), good.end());
    release.insert(release.end(), {"-H", "resume"});
    const Outcome released = run(kLp, release);
    ASSERT_EQ(released.status, 0) << released.err;
    ASSERT_EQ(server_->waitForJob(held), IPP_JSTATE_COMPLETED) << server_->describeJob(held);
    const std::vector<journal::Entry> attempts = attemptsOf(held);
    ASSERT_EQ(attempts.size(), 2u) << server_->describeJob(held);
    EXPECT_EQ(attempts[0].attempt, 1);
    EXPECT_FALSE(attempts[0].latest);
    EXPECT_EQ(attempts[0].verdict, Verdict::Held);
    EXPECT_EQ(attempts[0].reason, Reason::CodeNotListed);
    EXPECT_EQ(attempts[0].amount, std::nullopt);
    EXPECT_EQ(attempts[1].attempt, 2);
    EXPECT_TRUE(attempts[1].latest);
    EXPECT_EQ(attempts[1].verdict, Verdict::Printed);
    EXPECT_EQ(attempts[1].mainCode, "ACC-1");
    EXPECT_EQ(attempts[1].jobUuid, attempts[0].jobUuid);
    EXPECT_EQ(attempts[1].pages, 2);
    EXPECT_EQ(attempts[1].amount, 37);  // 0.25 + 2 x 0.05 + 2 x 0.01
}

}  // namespace
