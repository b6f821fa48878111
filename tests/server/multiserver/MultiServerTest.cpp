// Three print servers that share one journal: three private cupsds (tests/support/QueueServer.h),
// each with its own IPP printer simulator, its own ServerName and one wrapped queue, all
// accounting in ONE PostgreSQL database of the test's own (tests/support/PostgresServer.h), whose
// password is in a password file that only root (the backend's user) reads, given to the
// backends through cupsd's SetEnv PGPASSFILE. Many jobs at once leave one row each, with its
// server, and the report's totals by server agree with the rows; with the database stopped in
// the middle of a run every job still prints, and every account reaches the database exactly
// once when it is back (with the next job, or with `billingcode-report --flush`). The password
// appears in no log, job message, report or journal. Runs as root (cupsd; PostgreSQL as the
// postgres user).
#include <cups/cups.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/PostgresServer.h"
#include "tests/support/QueueServer.h"
#include "tests/support/RecordOptions.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace queuetest;
using pgtest::PostgresServer;

constexpr int kServers = 3;
const std::string kQueue = "office";
const std::string kLp = "/usr/bin/lp";

std::string serverName(int server) { return "print" + std::to_string(server + 1); }

// One row of the database's entries, as psql gives it.
struct Row {
    std::string server, verdict, backendStatus, pages;
    std::int64_t jobId = 0;
};

// The job numbers each server gave, by server name.
using Jobs = std::map<std::string, std::set<int>>;

class MultiServerTest : public ::testing::Test {
protected:
    // Each case starts its own database and servers (ctest runs each in a process of its own).
    static void startAll() {
        database_ = new PostgresServer;
        if (std::optional<std::string> why = database_->start()) {
            startError_ = "PostgreSQL: " + *why;
            return;
        }
        // the test's own reads and the report's, as an administrator's would be
        setenv("PGPASSFILE", database_->passfile().c_str(), 1);
        for (int i = 0; i < kServers; ++i) {
            auto server = std::make_unique<QueueServer>(QueueServer::Programs{
                BC_BACKEND, BC_FAKE_BACKEND,
                std::string(BC_SOURCE_DIR) + "/server/queue/billingcode-cupsd-policy.conf.example",
                0, "SetEnv PGPASSFILE " + database_->passfile() + "\n"});
            std::string error;
            if (!server->start(&error) || !makeQueue(*server, i, &error)) {
                startError_ = serverName(i) + ": " + error;
                return;
            }
            servers_.push_back(std::move(server));
        }
    }
    static void stopAll() {
        servers_.clear();
        delete database_;
        database_ = nullptr;
        unsetenv("PGPASSFILE");
        startError_.clear();
        reports_.clear();
    }

    static bool makeQueue(const QueueServer& server, int index, std::string* error) {
        const fs::path root = server.root();
        writeFile(root / "conf/billingcode.conf", "Journal host=" + database_->socketFolder() +
                                                      " dbname=billing user=billing\nSpool " +
                                                      (root / "journal/spool.sqlite").string() +
                                                      "\nServerName " + serverName(index) +
                                                      "\nPolicy require-main-code\n");
        fs::copy_file(std::string(BC_TEST_DATA) + "/queue/two-pages.pdf", root / "docs/doc.pdf");
        fs::permissions(root / "docs/doc.pdf", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
        // driverless, made against the simulator, then wrapped; the ipp backend hands the job
        // over and ends rather than wait for the simulator to finish it
        const std::string& socket = server.socket();
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"-h", socket, "-p", kQueue, "-E", "-v", server.printerUri(), "-m", "everywhere"},
                 {"-h", socket, "-p", kQueue, "-v",
                  "billingcode:" + server.printerUri() + "?waitjob=false", "-o",
                  "printer-op-policy=billingcode"}}) {
            const Outcome made = run("/usr/sbin/lpadmin", arguments);
            if (made.status != 0) {
                *error = "lpadmin: " + made.err + made.out;
                return false;
            }
        }
        return true;
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "private cupsds and a PostgreSQL server run as root";
        if (std::optional<std::string> why = PostgresServer::unavailable())
            GTEST_SKIP() << "PostgreSQL: " << *why;
        startAll();
        ASSERT_TRUE(startError_.empty()) << startError_;
        ASSERT_EQ(servers_.size(), static_cast<std::size_t>(kServers));
    }
    void TearDown() override { stopAll(); }

    // Sends `perServer` jobs to each server's queue, all servers at once, several `lp` at a time
    // each; the numbers the servers gave them.
    static Jobs submit(int perServer) {
        constexpr int kSendersPerServer = 4;
        std::vector<std::vector<int>> ids(kServers * kSendersPerServer);
        std::vector<std::thread> senders;
        for (int s = 0; s < kServers * kSendersPerServer; ++s)
            senders.emplace_back([&, s] {
                const QueueServer& server = *servers_[s / kSendersPerServer];
                for (int i = s % kSendersPerServer; i < perServer; i += kSendersPerServer)
                    ids[s].push_back(lp(server));
            });
        for (std::thread& sender : senders) sender.join();
        Jobs jobs;
        for (int s = 0; s < kServers * kSendersPerServer; ++s)
            for (int id : ids[s]) jobs[serverName(s / kSendersPerServer)].insert(id);
        return jobs;
    }

    // Sends the document to `server`'s queue with a good record; the job's number, 0 when lp
    // failed.
    static int lp(const QueueServer& server) {
        static const std::string record = record_options::record("ACC-1", "S-7");
        std::vector<std::string> arguments = {"-h", server.socket(), "-d", kQueue, "-t", "report"};
        std::istringstream options(record);
        for (std::string option; options >> option;)
            arguments.insert(arguments.end(), {"-o", option});
        arguments.push_back((server.root() / "docs/doc.pdf").string());
        const Outcome sent = run(kLp, arguments);
        const std::string prefix = "request id is " + kQueue + "-";
        const std::size_t at = sent.out.find(prefix);
        return at == std::string::npos ? 0 : std::atoi(sent.out.c_str() + at + prefix.size());
    }

    // The states of the jobs of `server`, done or not, by number; none when cupsd does not
    // answer.
    static std::optional<std::map<int, ipp_jstate_t>> jobStates(const QueueServer& server) {
        http_t* http = httpConnect2(server.socket().c_str(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (http == nullptr) return std::nullopt;
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        std::map<int, ipp_jstate_t> states;
        for (int i = 0; i < count; ++i) states[jobs[i].id] = jobs[i].state;
        cupsFreeJobs(count, jobs);
        httpClose(http);
        if (count < 0) return std::nullopt;
        return states;
    }

    // How many documents `server`'s simulator keeps (beside each, it keeps its command's output,
    // a .prn file, which is not counted).
    static std::size_t printed(const QueueServer& server) {
        std::size_t count = 0;
        for (const fs::path& path : server.keptDocuments())
            if (path.extension() != ".prn") ++count;
        return count;
    }

    // Waits until every server is done with every job and each simulator keeps a document for
    // each of `jobs` on its server; then expects every job completed.
    static void waitUntilPrinted(const Jobs& jobs) {
        for (int i = 0; i < kServers; ++i) {
            const QueueServer& server = *servers_[i];
            const auto sent = jobs.find(serverName(i));
            const std::size_t expected = sent == jobs.end() ? 0 : sent->second.size();
            const bool done = QueueServer::waitUntil([&] {
                const auto states = jobStates(server);
                if (!states || printed(server) < expected) return false;
                for (const auto& [id, state] : *states)
                    if (state < IPP_JSTATE_STOPPED) return false;
                return true;
            });
            EXPECT_TRUE(done) << serverName(i) << " is not done: its simulator keeps "
                              << printed(server) << " of " << expected << " documents; "
                              << server.describeJobs();
            EXPECT_EQ(printed(server), expected) << serverName(i);
            for (const auto& [id, state] :
                 jobStates(server).value_or(std::map<int, ipp_jstate_t>{}))
                EXPECT_EQ(state, IPP_JSTATE_COMPLETED)
                    << serverName(i) << " " << server.describeJob(id);
        }
    }

    // How many rows the database holds; 0 before the first backend made the table.
    static std::size_t rowCount() {
        return std::strtoull(
            database_->query("SELECT count(*) FROM entries", "billing").value_or("0").c_str(),
            nullptr, 10);
    }

    // Every row of the database's entries, read as the postgres user (not through the journal).
    static std::vector<Row> rows() {
        std::vector<Row> found;
        const std::optional<std::string> text = database_->query(
            "SELECT server, job_id, verdict, coalesce(backend_status::text, 'none'), "
            "coalesce(pages::text, 'none') FROM entries ORDER BY server, job_id",
            "billing");
        EXPECT_TRUE(text) << "the entries cannot be read";
        std::istringstream lines(text.value_or(""));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> columns;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '|');) columns.push_back(field);
            if (columns.size() != 5) {
                ADD_FAILURE() << "a row that is not one: " << line;
                continue;
            }
            found.push_back({columns[0], columns[2], columns[3], columns[4],
                             std::strtoll(columns[1].c_str(), nullptr, 10)});
        }
        return found;
    }

    // Expects the database to hold exactly one row for each of `jobs`, with its server, printed
    // and with the real backend's status (the last of a job's two entries), and no other.
    static void expectOneRowEach(const Jobs& jobs) {
        Jobs inDatabase;
        std::size_t count = 0;
        for (const Row& row : rows()) {
            SCOPED_TRACE(row.server + " job " + std::to_string(row.jobId));
            ++count;
            inDatabase[row.server].insert(static_cast<int>(row.jobId));
            EXPECT_EQ(row.verdict, "printed");
            EXPECT_EQ(row.backendStatus, "0");
            EXPECT_EQ(row.pages, "2");
        }
        std::size_t expected = 0;
        for (const auto& [server, ids] : jobs) expected += ids.size();
        EXPECT_EQ(count, expected);
        EXPECT_EQ(inDatabase, jobs);
    }

    // Runs billingcode-report as `server`'s administrator would: its configuration says where
    // the journal and the spool are. Its output is kept for the password's check.
    static Outcome report(const QueueServer& server, const std::vector<std::string>& arguments) {
        Outcome outcome = testing_programs::runProgram(
            BC_REPORT, arguments, "",
            {{"CUPS_SERVERROOT", (server.root() / "conf").string()}, {"TZ", "UTC"}});
        reports_ += outcome.out + outcome.err;
        return outcome;
    }

    // The backend's lines about job `id` in `server`'s log.
    static std::string jobLog(const QueueServer& server, int id) {
        std::string lines;
        const std::string tag = "[Job " + std::to_string(id) + "] billingcode: ";
        std::istringstream log(readFile(server.root() / "log/error_log"));
        for (std::string line; std::getline(log, line);)
            if (line.find(tag) != std::string::npos) lines += line + "\n";
        return lines;
    }

    // Expects the database's password in no text of the run: the cupsds' logs (and the
    // simulators'), the jobs' messages, the reports' output, the database's rows and the spools.
    static void expectPasswordNowhere() {
        const std::string password = PostgresServer::kPassword;
        for (const std::unique_ptr<QueueServer>& server : servers_) {
            std::error_code ignored;
            for (const char* folder : {"log", "journal"})
                for (const auto& file : fs::directory_iterator(server->root() / folder, ignored)) {
                    const std::string text = readFile(file.path());
                    EXPECT_EQ(text.find(password), std::string::npos) << file.path();
                }
            const Outcome messages =
                run("/usr/bin/lpstat", {"-h", server->socket(), "-W", "all", "-l", "-o"});
            EXPECT_NE(messages.out.find(kQueue + "-"), std::string::npos) << messages.err;
            EXPECT_EQ((messages.out + messages.err).find(password), std::string::npos);
        }
        EXPECT_FALSE(reports_.empty());
        EXPECT_EQ(reports_.find(password), std::string::npos) << reports_;
        const std::optional<std::string> journal =
            database_->query("SELECT * FROM entries", "billing");
        ASSERT_TRUE(journal);
        EXPECT_EQ(journal->find(password), std::string::npos);
    }

    static PostgresServer* database_;
    static std::vector<std::unique_ptr<QueueServer>> servers_;
    static std::string startError_;
    static std::string reports_;
};

PostgresServer* MultiServerTest::database_ = nullptr;
std::vector<std::unique_ptr<QueueServer>> MultiServerTest::servers_;
std::string MultiServerTest::startError_;
std::string MultiServerTest::reports_;

TEST_F(MultiServerTest, ManyJobsAtOnceOnThreeServersLeaveOneRowEachWithItsServer) {
    constexpr int kJobsEach = 100;
    const Jobs jobs = submit(kJobsEach);
    for (const auto& [server, ids] : jobs) {
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(kJobsEach)) << server;
        EXPECT_EQ(ids.count(0), 0u) << server << ": an lp failed";
    }
    waitUntilPrinted(jobs);
    expectOneRowEach(jobs);

    // the report's totals by server, against the count of the rows done here
    std::map<std::string, int> perServer;
    for (const Row& row : rows()) ++perServer[row.server];
    const Outcome totals = report(*servers_[0], {"--json"});
    ASSERT_EQ(totals.status, 0) << totals.err;
    EXPECT_EQ(totals.err, "");
    const nlohmann::json parsed = nlohmann::json::parse(totals.out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << totals.out;
    std::map<std::string, int> reported;
    for (const nlohmann::json& row : parsed["sections"]["server"]) {
        reported[row["server"].get<std::string>()] = row["jobs"].get<int>();
        EXPECT_EQ(row["pages"].get<int>(), 2 * row["jobs"].get<int>());
        EXPECT_EQ(row["pagesUnknown"].get<int>(), 0);
    }
    EXPECT_EQ(reported, perServer);
    EXPECT_EQ(reported, (std::map<std::string, int>{
                            {"print1", kJobsEach}, {"print2", kJobsEach}, {"print3", kJobsEach}}));
    expectPasswordNowhere();
}

TEST_F(MultiServerTest, ADatabaseStoppedInTheMiddleOfARunLosesNoAccount) {
    constexpr int kJobsEach = 12;
    Jobs all;
    const auto add = [&all](const Jobs& jobs) {
        for (const auto& [server, ids] : jobs) all[server].insert(ids.begin(), ids.end());
    };
    std::thread first([&] { add(submit(kJobsEach)); });
    // in the middle of the run: once some of its jobs are accounted, while others are not sent
    // yet or not done
    EXPECT_TRUE(QueueServer::waitUntil([] { return rowCount() >= kServers * kJobsEach / 2; }))
        << "the database holds " << rowCount() << " rows; " << servers_[0]->describeJobs();
    const bool stopped = database_->stopServer();
    first.join();
    ASSERT_TRUE(stopped);
    const Jobs whileDown = submit(kJobsEach);  // none of these can reach the database
    add(whileDown);
    waitUntilPrinted(all);

    for (int i = 0; i < kServers; ++i) {
        SCOPED_TRACE(serverName(i));
        // each job printed (above), and its log tells that its account waits in the spool
        for (int id : whileDown.at(serverName(i))) {
            const std::string log = jobLog(*servers_[i], id);
            EXPECT_NE(log.find("spool"), std::string::npos) << "job " << id << ":\n" << log;
            EXPECT_EQ(log.find("ACC-1"), std::string::npos) << log;
        }
        // while the database is down the report cannot read it, and says so
        const Outcome down = report(*servers_[i], {"--csv"});
        EXPECT_EQ(down.status, 2) << down.out;
        EXPECT_NE(down.err.find("cannot read the journal"), std::string::npos) << down.err;
    }

    ASSERT_TRUE(database_->startServer());
    // print1 sends its spool with its next job, the others with --flush
    const int next = lp(*servers_[0]);
    ASSERT_NE(next, 0);
    add({{serverName(0), {next}}});
    waitUntilPrinted(all);
    for (int i = 1; i < kServers; ++i) {
        const Outcome flushed = report(*servers_[i], {"--flush"});
        EXPECT_EQ(flushed.status, 0) << flushed.err;
        EXPECT_TRUE(flushed.out.starts_with("Sent ")) << flushed.out;
        EXPECT_FALSE(flushed.out.starts_with("Sent 0 ")) << flushed.out;
    }

    expectOneRowEach(all);
    for (int i = 0; i < kServers; ++i) {
        // the spool is empty: a report warns of none waiting there, and a second flush sends none
        const Outcome totals = report(*servers_[i], {"--csv"});
        EXPECT_EQ(totals.status, 0) << totals.err;
        EXPECT_EQ(totals.err, "");
        const Outcome again = report(*servers_[i], {"--flush"});
        EXPECT_TRUE(again.out.starts_with("Sent 0 entries")) << again.out << again.err;
    }
    expectPasswordNowhere();
}

}  // namespace
