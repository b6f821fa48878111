// billingcode-check on its own: the options reader against libcups's, the queue's policy from
// its PPD, the verdict and log on good, tampered and missing records, and the filter as a process.
#include <cups/cups.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/VisibleText.h"
#include "cupsfilter/BillingCodeCheck.h"
#include "cupsfilter/JobOptions.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kData = std::string(BC_TEST_DATA) + "/cups";
const std::string kKey = "vellam.print.PrintSettings.";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A consistent record, as pde-host printed it (`lp -o` options, main code ACC-1, sub code S-7).
std::string recordOptions() {
    std::string text = readFile(kData + "/record.options");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The record's values that must never reach the log: the codes in hexadecimal and as text, and
// the spool time.
const std::vector<std::string> kSecrets = {
    "4143432D31", "ACC-1", "532D37", "S-7",
    "5475652C2032322044656320323032362032303A31313A3230202B30303030"};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(JobOptions, ReadsAsLibcupsDoes) {
    struct Case {
        std::string text;
        std::vector<JobOption> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a=1 b=2", {{"a", "1"}, {"b", "2"}}},
        {" \t a=1\n\fb=2 ", {{"a", "1"}, {"b", "2"}}},
        {"k=AAAA+/b==", {{"k", "AAAA+/b=="}}},  // Base64 padding stays in the value
        {"a='x y' b=\"say \\\"hi\\\"\" c=x\\ y", {{"a", "x y"}, {"b", "say \"hi\""}, {"c", "x y"}}},
        {"a='x y'\"z w\" b=1", {{"a", "x yz w"}, {"b", "1"}}},  // quoted parts one after another
        {"a=x'y z'w", {{"a", "x'y"}, {"z'w", "true"}}},  // a quote inside a word is a character
        {"duplex noCollate NO",
         {{"duplex", "true"}, {"Collate", "false"}}},  // "no" alone: empty name
        {"Name=1 name=2 NAME=3", {{"Name", "3"}}},     // first spelling, last value
        {"print-quality=5 a=1 cupsPrintQuality=High", {{"a", "1"}, {"cupsPrintQuality", "High"}}},
        {"CUPSPRINTQUALITY=High Print-Quality=4",
         {{"Print-Quality", "4"}}},  // each removes the other
        {"a= =b c=d", {{"a", ""}}},  // an empty name ends the reading
        {"a = b", {{"a", ""}, {"b", "true"}}},
        {"{a=1 b=2}", {{"a", "1"}, {"b", "2"}}},  // one collection around everything
        {"m={x={y=1 z=2}} s=2", {{"m", "{x={y=1 z=2}}"}, {"s", "2"}}},
        {"m={a\\}b} c=1", {{"m", "{a}b}"}, {"c", "1"}}},  // an escaped brace does not close
        {"a=1,2,3", {{"a", "1,2,3"}}},
        {"x=\"open \\", {{"x", "open \\"}}},  // unterminated quote, lone backslash
        {"b={", {{"b", "{"}}},
        {std::string("a=1\0b=2", 7), {{"a", "1"}}},  // the text ends at a zero, as a C string does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<JobOption> ours = parseJobOptions(c.text);
        ASSERT_EQ(ours.size(), c.expected.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].name, c.expected[i].name);
            EXPECT_EQ(ours[i].value, c.expected[i].value);
        }
        // libcups reads the same options with the same values. (It loses its array when a
        // removal empties it and an option is then added; a first option that no text can name,
        // since names end at white space, keeps it from emptying.)
        cups_option_t* theirs = nullptr;
        int count = cupsAddOption(" held", "", 0, &theirs);
        count = cupsParseOptions(c.text.c_str(), count, &theirs);
        EXPECT_EQ(count - 1, static_cast<int>(ours.size()));
        for (const JobOption& option : ours) {
            const char* value = cupsGetOption(option.name.c_str(), count, theirs);
            EXPECT_STREQ(value, option.value.c_str()) << option.name;
        }
        cupsFreeOptions(count, theirs);
    }
}

TEST(JobOptions, FindsNamesWithoutRegardToCase) {
    const std::vector<JobOption> options = parseJobOptions("Media=A4 copies=2");
    ASSERT_NE(findJobOption(options, "media"), nullptr);
    EXPECT_EQ(*findJobOption(options, "MEDIA"), "A4");
    EXPECT_EQ(findJobOption(options, "medi"), nullptr);
    EXPECT_EQ(findJobOption(options, ""), nullptr);
}

class QueuePolicyTest : public ::testing::Test {
protected:
    fs::path dir = fs::path(::testing::TempDir()) / ("bc-policy-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

// The queue's policy is what libcups reads from its PPD (each row checked against ppdOpenFile and
// ppdFindAttr(ppd, "BillingCodeRequired", NULL)), however the file is laid out.
TEST_F(QueuePolicyTest, ThePPDKeywordChoosesWhetherARecordIsRequired) {
    struct Case {
        const char* what;
        std::string ppd;
        bool required;
        const char* log;  // a line that says why, or none
    };
    const std::string head = "*PPD-Adobe: \"4.3\"\n*NickName: \"Test\"\n";
    std::string crHead = head;
    std::replace(crHead.begin(), crHead.end(), '\n', '\r');
    const std::vector<Case> cases = {
        {"no keyword", head, false, nullptr},
        {"True", head + "*BillingCodeRequired: True\n", true, nullptr},
        {"true, quoted, CRLF", head + "*BillingCodeRequired: \"true\"\r\n", true, nullptr},
        {"False", head + "*BillingCodeRequired:\tFalse\n*BillingCodeRequired: True\n", false,
         nullptr},
        {"last line without a break", head + "*BillingCodeRequired: True", true, nullptr},
        {"neither", head + "*BillingCodeRequired: Yes\n", true, "neither True nor False"},
        {"empty", head + "*BillingCodeRequired: \"\"\n", true, "neither True nor False"},
        {"in a comment or another keyword",
         head + "*% *BillingCodeRequired: True\n*BillingCodeRequiredX: True\n", false, nullptr},
        // Layouts a line-by-line reading of the file got wrong.
        {"CR line endings", crHead + "*BillingCodeRequired: True\r*Other: x\r", true, nullptr},
        {"a zero byte in an earlier line",
         head + "*% a note\0with a zero byte\n"s + "*BillingCodeRequired: True\n", true, nullptr},
        {"a decoy inside an earlier quoted value",
         head + "*cupsComment: \"a note\n*BillingCodeRequired: False\n\"\n*BillingCodeRequired: "
                "True\n",
         true, nullptr},
        {"a blank before the colon", head + "*BillingCodeRequired : True\n", true, nullptr},
        {"an option keyword", head + "*BillingCodeRequired Yes: True\n", true, nullptr},
        {"another case", head + "*billingCodeRequired: True\n", true, nullptr},
        {"the first in the file, whatever its case",
         head + "*BILLINGCODEREQUIRED: False\n*BillingCodeRequired: True\n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path ppd = dir / "queue.ppd";
        writeFile(ppd, c.ppd);
        const QueuePolicy policy = readQueuePolicy(ppd.c_str());
        EXPECT_EQ(policy.required, c.required);
        if (c.log) {
            ASSERT_EQ(policy.log.size(), 1u);
            EXPECT_NE(policy.log[0].find(c.log), std::string::npos) << policy.log[0];
        } else {
            EXPECT_TRUE(policy.log.empty()) << joined(policy.log);
        }
    }
    EXPECT_FALSE(readQueuePolicy(nullptr).required) << "no PPD: run by hand";
    EXPECT_FALSE(readQueuePolicy("").required);
}

// A PPD the filter cannot read requires a record, and the log says why; nothing that is not a
// regular file is waited on or read.
TEST_F(QueuePolicyTest, APPDThatCannotBeReadRequiresARecord) {
    const fs::path fifo = dir / "fifo.ppd";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer that offers a PPD saying False, should the filter read the FIFO. It waits for a
    // reader; when the test ends it opens one, so the writer always ends.
    struct Writer {
        const fs::path& fifo;
        std::thread thread{[this] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // a reader that went: EPIPE, not a signal
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            const std::string ppd = "*PPD-Adobe: \"4.3\"\n*BillingCodeRequired: False\n";
            (void)!write(fd, ppd.data(), ppd.size());
            close(fd);
        }};
        ~Writer() {
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            thread.join();
            if (reader >= 0) close(reader);
        }
    } writer{fifo};
    const fs::path folder = dir / "folder.ppd";
    fs::create_directory(folder);
    const fs::path large = dir / "large.ppd";
    writeFile(large, "*PPD-Adobe: \"4.3\"\n*BillingCodeRequired: False\n");
    ASSERT_EQ(truncate(large.c_str(), static_cast<off_t>(kMaxPpdBytes) + 1), 0);  // sparse
    const fs::path refused = dir / "refused.ppd";
    writeFile(refused, "*PPD-Adobe: \"4.3\"\nBillingCodeRequired: False\n");
    const fs::path longLine = dir / "long-line.ppd";
    writeFile(longLine, "*PPD-Adobe: \"4.3\"\n*BillingCodeRequired: False\n*Other: \"" +
                            std::string(300, 'x') + "\"\n");

    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", (dir / "none.ppd").string(), "(No such file or directory)"},
        {"a folder", folder.string(), "(not a regular file)"},
        {"a FIFO", fifo.string(), "(not a regular file)"},
        {"a device", "/dev/zero", "(not a regular file)"},
        {"too large", large.string(), "(larger than 16777216 bytes)"},
        {"refused by libcups", refused.string(),
         "(libcups refuses it: Missing asterisk in column 1 at line 2)"},
        {"a line longer than PPDs allow", longLine.string(),
         "(libcups refuses it: Line longer than the maximum allowed (255 characters) at line 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QueuePolicy policy = readQueuePolicy(c.path.c_str());
        EXPECT_TRUE(policy.required);
        EXPECT_EQ(joined(policy.log),
                  "ERROR: billingcode-check: cannot read the queue's PPD file " + c.path + " " +
                      c.reason + "; a consistent record is required\n");
    }
}

TEST(Verdict, GoodTamperedAndMissingRecords) {
    const std::string good = recordOptions();
    const std::string tampered =
        replaced(good, "WoRCiQzJfROByJd8eziQgA==", "AAAAAAAAAAAAAAAAAAAAAA==");
    // What cupsd adds around the record, and the same record with quoted and escaped values.
    const std::string amongOthers = "finishings=3 number-up=1 " + good + " job-uuid=urn:uuid:1";
    const std::string quoted =
        replaced(replaced(good, "=4143432D31", "='4143432D31'"), "=532D37", "=5\\32D37");
    struct Case {
        const char* what;
        std::string options;
        bool required;
        bool print;
        std::vector<const char*> lines;  // each must appear in the log
    };
    const std::vector<Case> cases = {
        {"consistent",
         good,
         false,
         true,
         {"INFO: billingcode-check: record keys present (8 of 8): spoolTime bc.mainCodecb "
          "bc.mainCode "
          "bc.mainCode2 bc.subCodecb bc.subCode bc.subCode2 bc.holdButton",
          "INFO: billingcode-check: the billing-code record is complete and consistent"}},
        {"consistent, required", good, true, true, {"complete and consistent"}},
        {"among cupsd's options", amongOthers, true, true, {"complete and consistent"}},
        {"quoted and escaped", quoted, true, true, {"complete and consistent"}},
        {"tampered",
         tampered,
         false,
         true,
         {"WARNING: billingcode-check: bc.mainCode2: encrypted copy does not match its code",
          "WARNING: billingcode-check: the billing-code record is incomplete or inconsistent; "
          "printed anyway"}},
        {"tampered, required",
         tampered,
         true,
         false,
         {"ERROR: billingcode-check: bc.mainCode2: encrypted copy does not match its code",
          "ERROR: billingcode-check: the billing-code record is incomplete or inconsistent, and "
          "this queue requires a consistent one; the job is stopped"}},
        {"a key missing, required",
         replaced(good, kKey + "bc.holdButton=0", ""),
         true,
         false,
         {"(7 of 8)", "ERROR: billingcode-check: bc.holdButton: missing key"}},
        {"none",
         "finishings=3 number-up=1",
         false,
         true,
         {"WARNING: billingcode-check: the job has no billing-code record; printed without one"}},
        {"none, required",
         "finishings=3",
         true,
         false,
         {"ERROR: billingcode-check: the job has no billing-code record, which this queue "
          "requires; the job is stopped"}},
        {"none at all, required", "", true, false, {"no billing-code record"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueuePolicy policy;
        policy.required = c.required;
        const Verdict verdict = judgeJob(c.options, policy);
        EXPECT_EQ(verdict.print, c.print);
        const std::string log = joined(verdict.log);
        for (const char* expected : c.lines)
            EXPECT_NE(log.find(expected), std::string::npos) << log;
        for (const std::string& secret : kSecrets)
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
    }
}

// ---- the filter as cupsd runs it ----------------------------------------------------------

using Outcome = testing_programs::ProgramOutcome;

// Runs the filter as cupsd does, with `ppd` as its PPD (none: PPD unset). The filter reads all
// of its input before it writes, so one pipe's worth of `input` is safe here.
Outcome runFilter(std::vector<std::string> arguments, const std::string& input, const char* ppd) {
    return testing_programs::runProgram(
        BC_FILTER, std::move(arguments), input,
        {{"PPD", ppd ? std::optional<std::string>(ppd) : std::nullopt}});
}

TEST_F(QueuePolicyTest, TheFilterCopiesTheDocumentOrStopsTheJob) {
    std::string document = "line one\r\n\ttabbed \xE8\xAB\x8B\n";
    document += std::string(1, '\0') + "after a zero byte\n";
    while (document.size() < 200000) document += document;  // several buffers' worth
    const fs::path file = dir / "document";
    writeFile(file, document);
    const std::string required = kData + "/billingcode-required.ppd";
    const std::string optional = kData + "/billingcode-optional.ppd";

    Outcome fromFile =
        runFilter({"7", "alice", "title", "1", recordOptions(), file}, "", required.c_str());
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_TRUE(fromFile.out == document) << "the document unchanged";
    EXPECT_NE(fromFile.err.find("complete and consistent"), std::string::npos) << fromFile.err;

    // From standard input (a short one: the pipe holds it while the filter reads the options).
    Outcome fromInput =
        runFilter({"7", "alice", "title", "1", "number-up=1"}, "%!PS\n", optional.c_str());
    EXPECT_EQ(fromInput.status, 0);
    EXPECT_EQ(fromInput.out, "%!PS\n");
    EXPECT_NE(fromInput.err.find("WARNING: billingcode-check: the job has no"), std::string::npos);

    Outcome stopped =
        runFilter({"7", "alice", "title", "1", "number-up=1", file}, "", required.c_str());
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "") << "nothing of a stopped job reaches the printer";
    EXPECT_NE(stopped.err.find("ERROR: billingcode-check: the job has no"), std::string::npos);

    Outcome missing =
        runFilter({"7", "alice", "title", "1", "", (dir / "gone").string()}, "", nullptr);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("ERROR: billingcode-check: cannot open the document"),
              std::string::npos);

    Outcome usage = runFilter({"7", "alice"}, "", nullptr);
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.err.find("Usage: "), std::string::npos);
}

// Standard error is CUPS's control channel: a text from outside (here the PPD variable) must not
// start a line of its own there, and its escaping reads back unambiguously.
TEST(FilterLog, ControlCharactersInLoggedTextsAreEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain /etc/cups/ppd/q.ppd", "plain /etc/cups/ppd/q.ppd"},
        {"a\nSTATE: +x\r\t", "a\\nSTATE: +x\\r\\t"},
        {"\x1b[2J\x07\x7f"s + '\0' + "\x1f", "\\x1b[2J\\x07\\x7f\\x00\\x1f"},
        {"a\\nb", "a\\\\nb"},  // a backslash of its own is not read as an escape
        {"\xE8\xAB\x8B \xC3\xA9", "\xE8\xAB\x8B \xC3\xA9"},  // UTF-8 stays as it is
        {"\xC2\x9B"
         "2J",
         "\\u009b2J"},  // a C1 control is one too
        {"\xFF\xE2\x82"
         "A\xED\xA0\x80",
         "\\xff\\xe2\\x82A\\xed\\xa0\\x80"},  // not UTF-8: bytes
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(visibleText(text), escaped);

    const std::string ppd = "/nonexistent\nSTATE: +media-empty-error\nATTR: marker-levels=0";
    const Outcome r = runFilter({"7", "alice", "title", "1", "", "/dev/null"}, "", ppd.c_str());
    EXPECT_EQ(r.status, 1) << "an unreadable PPD requires a record";
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("STATE:")) << r.err;
        EXPECT_FALSE(line.starts_with("ATTR:")) << r.err;
    }
    EXPECT_NE(r.err.find("PPD file /nonexistent\\nSTATE: +media-empty-error\\nATTR: "
                         "marker-levels=0 (No such file or directory)"),
              std::string::npos)
        << r.err;
}

// An exception that escapes the filter's program (here std::bad_alloc) is an ERROR line and a
// status that stops the job, not an abort.
TEST(FilterLog, AnEscapedExceptionIsLoggedAndStopsTheJob) {
    testing::internal::CaptureStderr();
    const int thrown = runGuarded([]() -> int { throw std::bad_alloc(); });
    const int unknown = runGuarded([]() -> int { throw 7; });
    const int returned = runGuarded([] { return 0; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(err,
              "ERROR: billingcode-check: the filter failed: std::bad_alloc; the job is stopped\n"
              "ERROR: billingcode-check: the filter failed: an unknown exception; the job is "
              "stopped\n");

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocator of this build cannot be replaced by a preloaded one";
#else
    // The filter itself, with an operator new that refuses large blocks (tests/cupsfilter/
    // RefusingNew.cpp) and an options argument that needs one.
    const std::string options = "number-up=" + std::string(100000, '1');
    const Outcome r =
        testing_programs::runProgram(BC_FILTER, {"7", "alice", "title", "1", options, "/dev/null"},
                                     "", {{"LD_PRELOAD", BC_REFUSING_NEW}, {"PPD", std::nullopt}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "ERROR: billingcode-check: the filter failed: std::bad_alloc; the job is stopped\n");
#endif
}

}  // namespace
