// What each policy does with each kind of job: the verdict, the reason, and a log that names
// the reason but never a code.
#include <gtest/gtest.h>

#include <string>

#include "queue/Decision.h"
#include "queue/JobOptions.h"
#include "tests/support/RecordOptions.h"

namespace {

using conf::OnRefusal;
using conf::Policy;
using journal::Reason;
using journal::Verdict;

// Turns a job's option string into the report that a decision is made from, by parsing it and
// checking the record found through its lookup. Each call of decide in these tests takes its
// report from here, so a case is written as the text CUPS would pass and the parser and the check
// are exercised along with the decision.
printcheck::RecordReport reportOf(const std::string& options) {
    const queue::JobOptions parsed(options.c_str());
    return printcheck::checkRecord(parsed.recordLookup());
}

// Gives a record whose main code no longer agrees with the rest of it: made for ACC-1, then edited
// to read ACC-2 in one place. The check must report it as inconsistent, whatever the list holds.
std::string tampered() {
    // the main code changed after its copy was made
    std::string text = record_options::record("ACC-1", "S-7");
    const std::string code = record_options::hex("ACC-1");
    // Only the first occurrence is replaced, and that mismatch is the point: changing each one
    // could give a consistent record for ACC-2. Both codes have five characters, so the length
    // stays the same. Should the record stop containing the code in this form, find gives npos and
    // replace throws, so the test fails instead of judging an unaltered record.
    text.replace(text.find(code), code.size(), record_options::hex("ACC-2"));
    return text;
}

TEST(Decision, EachPolicyOnEachKindOfJob) {
    // ACC-1 is listed with the sub code S-7, OTHER with none. So ACC-1 with S-7 passes, ACC-9
    // fails on its main code, and ACC-1 with S-8 fails on its sub code although its main code is
    // listed.
    const queue::CodeList list = *queue::parseCodeList("ACC-1: S-7\nOTHER\n");
    const std::string good = record_options::record("ACC-1", "S-7");
    const std::string noCodes = record_options::record(std::nullopt, std::nullopt);
    // An empty string and nullopt are different inputs: nullopt makes a record without that code,
    // which ends as CodeNotRequired under the strictest policy, while an empty main code ends as
    // Inconsistent.
    const std::string emptyMain = record_options::record("", std::nullopt);
    const std::string unlisted = record_options::record("ACC-9", std::nullopt);
    const std::string badSub = record_options::record("ACC-1", "S-8");
    struct Case {
        const char* what;
        std::string options;
        Policy policy;
        OnRefusal onRefusal;
        bool withList;
        Verdict verdict;
        Reason reason;
    };
    // The same job under different policies shows what each adds. Off prints without a reason;
    // Warn keeps the reason but prints; RequireRecord refuses a missing, inconsistent or unlisted
    // record; RequireMainCode also refuses a record without a main code. A refusal becomes
    // Cancelled or Held by onRefusal alone: the job without a record is cancelled in one row and
    // held in the next, for the same MissingRecord.
    const Case cases[] = {
        {"good, strictest", good, Policy::RequireMainCode, OnRefusal::Cancel, true,
         Verdict::Printed, Reason::None},
        {"no record", "copies=1", Policy::RequireMainCode, OnRefusal::Cancel, true,
         Verdict::Cancelled, Reason::MissingRecord},
        {"no record, hold", "", Policy::RequireMainCode, OnRefusal::Hold, true, Verdict::Held,
         Reason::MissingRecord},
        {"no record, record required", "", Policy::RequireRecord, OnRefusal::Cancel, false,
         Verdict::Cancelled, Reason::MissingRecord},
        {"no record, warn", "", Policy::Warn, OnRefusal::Cancel, false, Verdict::Warned,
         Reason::MissingRecord},
        {"no record, off", "", Policy::Off, OnRefusal::Hold, true, Verdict::Printed, Reason::None},
        {"tampered", tampered(), Policy::RequireMainCode, OnRefusal::Cancel, true,
         Verdict::Cancelled, Reason::Inconsistent},
        {"tampered, record required", tampered(), Policy::RequireRecord, OnRefusal::Hold, false,
         Verdict::Held, Reason::Inconsistent},
        {"tampered, warn", tampered(), Policy::Warn, OnRefusal::Cancel, true, Verdict::Warned,
         Reason::Inconsistent},
        // a record with no code: consistent, so only a queue that needs a main code refuses it
        {"boxes off", noCodes, Policy::RequireMainCode, OnRefusal::Cancel, true, Verdict::Cancelled,
         Reason::CodeNotRequired},
        {"boxes off, record required", noCodes, Policy::RequireRecord, OnRefusal::Cancel, true,
         Verdict::Printed, Reason::None},
        // the switch on, the code left out: what four hand-made options give
        {"main on, no code",
         [] {
             // Starts from a whole record for the main code X and cuts the code out, leaving the
             // other options, the switch among them, as they were.
             std::string t = record_options::record("X", std::nullopt);
             const std::size_t at = t.find("vellam.print.PrintSettings.bc.mainCode=");
             // Erases from the start of the mainCode option through the space that follows the
             // mainCode2 option, so both forms of the code go in one cut. This needs mainCode to
             // stand before mainCode2 in the record. The + 1 takes that space as well, so the
             // options on either side stay separated by a single one.
             t.erase(at, t.find(' ', t.find("bc.mainCode2=")) - at + 1);
             return t;
         }(),
         Policy::RequireMainCode, OnRefusal::Cancel, false, Verdict::Cancelled,
         Reason::CodeNotRequired},
        // an empty hexadecimal code is one of the check's faults, not a code that is off
        {"main empty", emptyMain, Policy::RequireMainCode, OnRefusal::Cancel, false,
         Verdict::Cancelled, Reason::Inconsistent},
        {"not listed", unlisted, Policy::RequireMainCode, OnRefusal::Cancel, true,
         Verdict::Cancelled, Reason::CodeNotListed},
        {"not listed, no list", unlisted, Policy::RequireMainCode, OnRefusal::Cancel, false,
         Verdict::Printed, Reason::None},
        {"sub not listed", badSub, Policy::RequireMainCode, OnRefusal::Hold, true, Verdict::Held,
         Reason::CodeNotListed},
        {"not listed, record required", unlisted, Policy::RequireRecord, OnRefusal::Cancel, true,
         Verdict::Cancelled, Reason::CodeNotListed},
        {"not listed, warn", unlisted, Policy::Warn, OnRefusal::Cancel, true, Verdict::Warned,
         Reason::CodeNotListed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conf::QueuePolicy policy;
        policy.policy = c.policy;
        policy.onRefusal = c.onRefusal;
        queue::CodesForQueue codes;
        // Without this the queue has no list, and an unlisted code is then no fault: ACC-9 is
        // cancelled with the list and printed without it. The pointer refers to the list at the
        // top of the test, which outlives the loop.
        if (c.withList) codes.list = &list;
        const queue::Decision decision = queue::decide(reportOf(c.options), policy, codes);
        EXPECT_EQ(decision.verdict, c.verdict);
        EXPECT_EQ(decision.reason, c.reason);
        // Must come before back(), which is undefined on an empty log. Being an ASSERT, it ends
        // the whole test, so later cases are not run after such a failure.
        ASSERT_FALSE(decision.log.empty());
        const std::string& last = decision.log.back();
        const bool refused = c.verdict == Verdict::Cancelled || c.verdict == Verdict::Held;
        // rfind with position 0 can match only at the start of the line, so this tests a prefix.
        // The last line carries the outcome, and CUPS reads the level from its prefix: ERROR for a
        // cancelled or held job, WARNING for one printed with a warning, INFO for one that passes.
        EXPECT_EQ(last.rfind(refused                        ? "ERROR: billingcode: "
                             : c.verdict == Verdict::Warned ? "WARNING: billingcode: "
                                                            : "INFO: billingcode: ",
                             0),
                  0u)
            << last;
        // Looks through each line, not just the last, because an earlier one could give a code
        // away too. The codes are sought both as written and in the hexadecimal form that records
        // carry.
        for (const std::string& line : decision.log)
            for (const char* secret : {"ACC-", "S-7", "S-8", "4143432D"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// A queue that accepts job-billing takes it as the main code of a job without any record; a job
// with a record is judged by the record alone.
TEST(Decision, JobBillingStandsForTheMainCodeOfAJobWithoutARecord) {
    const queue::CodeList list = *queue::parseCodeList("ACC-1: S-7\nOTHER\n");
    // One character more than the longest accepted value: the table takes 32 and refuses 33.
    const std::string tooLong(33, 'A');
    struct Case {
        const char* what;
        std::string options;
        std::optional<std::string> jobBilling;
        bool accept;
        Policy policy;
        bool withList;
        Verdict verdict;
        Reason reason;
        std::string mainCode;  // the entry's
    };
    // A value that is empty, too long, not UTF-8 or holds a control character is treated as if
    // none were given: the reason is MissingRecord and the entry's code stays empty. A usable
    // value reaches the entry even when the job is refused, as with ACC-9, which is not listed.
    // Under RequireRecord it is also kept, but does not stand in for the record, so ACC-1 still
    // ends as MissingRecord.
    const Case cases[] = {
        {"accepted", "", "ACC-1", true, Policy::RequireMainCode, true, Verdict::Printed,
         Reason::None, "ACC-1"},
        {"accepted, no list", "copies=1", "ANY", true, Policy::RequireMainCode, false,
         Verdict::Printed, Reason::None, "ANY"},
        {"accepted, longest", "", std::string(32, 'A'), true, Policy::RequireMainCode, false,
         Verdict::Printed, Reason::None, std::string(32, 'A')},
        {"not in the list", "", "ACC-9", true, Policy::RequireMainCode, true, Verdict::Cancelled,
         Reason::CodeNotListed, "ACC-9"},
        {"not in the list, warn", "", "ACC-9", true, Policy::Warn, true, Verdict::Warned,
         Reason::CodeNotListed, "ACC-9"},
        {"directive off", "", "ACC-1", false, Policy::RequireMainCode, true, Verdict::Cancelled,
         Reason::MissingRecord, ""},
        {"record required", "", "ACC-1", true, Policy::RequireRecord, false, Verdict::Cancelled,
         Reason::MissingRecord, "ACC-1"},
        {"empty", "", "", true, Policy::RequireMainCode, false, Verdict::Cancelled,
         Reason::MissingRecord, ""},
        {"too long", "", tooLong, true, Policy::RequireMainCode, false, Verdict::Cancelled,
         Reason::MissingRecord, ""},
        {"control character", "", "ACC-1\n", true, Policy::RequireMainCode, false,
         Verdict::Cancelled, Reason::MissingRecord, ""},
        {"not UTF-8", "", "ACC-\xff", true, Policy::RequireMainCode, false, Verdict::Cancelled,
         Reason::MissingRecord, ""},
        {"none", "", std::nullopt, true, Policy::RequireMainCode, false, Verdict::Cancelled,
         Reason::MissingRecord, ""},
        // the record decides: its own code is billed, and an unlisted one refused
        {"record present", record_options::record("ACC-9", std::nullopt), "ACC-1", true,
         Policy::RequireMainCode, true, Verdict::Cancelled, Reason::CodeNotListed, "ACC-9"},
        {"record without codes", record_options::record(std::nullopt, std::nullopt), "ACC-1", true,
         Policy::RequireMainCode, true, Verdict::Cancelled, Reason::CodeNotRequired, ""},
        {"tampered record", tampered(), "ACC-1", true, Policy::Warn, true, Verdict::Warned,
         Reason::Inconsistent, "ACC-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conf::QueuePolicy policy;
        policy.policy = c.policy;
        policy.acceptJobBilling = c.accept;
        queue::CodesForQueue codes;
        if (c.withList) codes.list = &list;
        // Keeps "no job-billing" apart from "an empty job-billing", which a plain string view
        // could not. The view points into the case's own string, which lives as long as the table.
        const std::optional<std::string_view> jobBilling =
            c.jobBilling ? std::optional<std::string_view>(*c.jobBilling) : std::nullopt;
        const queue::Decision decision =
            queue::decide(reportOf(c.options), policy, codes, jobBilling);
        EXPECT_EQ(decision.verdict, c.verdict);
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_EQ(decision.mainCode, c.mainCode);
        // A record is absent when none of its keys is present, not when the options are empty:
        // "copies=1" counts as no record. The flag is then expected just where job-billing
        // supplied the code. For the tampered record it is false, since ACC-2 comes from the
        // record itself.
        const bool noRecord = reportOf(c.options).presentKeys.empty();
        EXPECT_EQ(decision.mainCodeFromJobBilling, noRecord && !c.mainCode.empty());
        if (noRecord) {
            EXPECT_EQ(decision.subCode, "");
        }
        for (const std::string& line : decision.log)
            for (const char* secret : {"ACC-", "ANY", "AAAA"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// A listed code that the list does not let the job's user use is refused for that reason (after
// the list's own check), under the queue's policy and refusal, and the log names neither the code
// nor the user.
TEST(Decision, AListedCodeTheUserMayNotUseIsRefused) {
    // Main and sub codes have a row each, with their own users. Bob may use ACC-1 alone but not
    // with S-7, whose row names only alice; a row with no users, as for OTHER, is open to
    // everyone. OTHER lists no sub code, and S-7 with it passes.
    const queue::CodeList list = *queue::parseCodeList(
        "code,sub_code,users\nACC-1,,alice bob @root\nACC-1,S-7,alice\nOTHER,,\n", "a.csv");
    const std::string main = record_options::record("ACC-1", std::nullopt);
    const std::string both = record_options::record("ACC-1", "S-7");
    struct Case {
        const char* what;
        std::string options;
        const char* user;
        Policy policy;
        OnRefusal onRefusal;
        Verdict verdict;
        Reason reason;
        const char* said;  // in the last log line
    };
    // Both codes have to allow the user, and the log says which one did not. An empty user name
    // matches no row that names users, and Alice is not alice. User root is not named itself and
    // passes by way of @root. Mallory with ACC-9 shows the order: the code is not listed, so the
    // question of who may use it is never reached.
    const Case cases[] = {
        {"named for both", both, "alice", Policy::RequireMainCode, OnRefusal::Cancel,
         Verdict::Printed, Reason::None, "passes"},
        {"named for the main code", main, "bob", Policy::RequireMainCode, OnRefusal::Cancel,
         Verdict::Printed, Reason::None, "passes"},
        {"not named for the sub code", both, "bob", Policy::RequireMainCode, OnRefusal::Cancel,
         Verdict::Cancelled, Reason::CodeNotAllowed, "may not use its sub code"},
        {"in a group of the main code", main, "root", Policy::RequireRecord, OnRefusal::Cancel,
         Verdict::Printed, Reason::None, "passes"},
        {"not named", main, "mallory", Policy::RequireMainCode, OnRefusal::Cancel,
         Verdict::Cancelled, Reason::CodeNotAllowed, "may not use its main code"},
        {"no user", main, "", Policy::RequireMainCode, OnRefusal::Cancel, Verdict::Cancelled,
         Reason::CodeNotAllowed, "may not use its main code"},
        {"names differ in case", main, "Alice", Policy::RequireMainCode, OnRefusal::Hold,
         Verdict::Held, Reason::CodeNotAllowed, "the job is held"},
        {"not named, record required", main, "mallory", Policy::RequireRecord, OnRefusal::Cancel,
         Verdict::Cancelled, Reason::CodeNotAllowed, "may not use"},
        {"not named, warn", main, "mallory", Policy::Warn, OnRefusal::Cancel, Verdict::Warned,
         Reason::CodeNotAllowed, "printed anyway"},
        {"open to all", record_options::record("OTHER", "S-7"), "mallory", Policy::RequireMainCode,
         OnRefusal::Cancel, Verdict::Printed, Reason::None, "passes"},
        // the list's own check comes first
        {"not listed", record_options::record("ACC-9", std::nullopt), "mallory",
         Policy::RequireMainCode, OnRefusal::Cancel, Verdict::Cancelled, Reason::CodeNotListed,
         "not in this queue's list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conf::QueuePolicy policy;
        policy.policy = c.policy;
        policy.onRefusal = c.onRefusal;
        queue::CodesForQueue codes;
        codes.list = &list;
        codes.user = c.user;
        const queue::Decision decision = queue::decide(reportOf(c.options), policy, codes);
        EXPECT_EQ(decision.verdict, c.verdict);
        EXPECT_EQ(decision.reason, c.reason);
        ASSERT_FALSE(decision.log.empty());
        EXPECT_NE(decision.log.back().find(c.said), std::string::npos) << decision.log.back();
        for (const std::string& line : decision.log)
            for (const char* secret : {"ACC-", "S-7", "OTHER", "4143432D", "mallory", "bob"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    // a job-billing main code is held to the same list
    conf::QueuePolicy policy;
    // onRefusal is left at its default because only the reason is compared here. The empty options
    // hold no record, so ACC-1 comes from job-billing: alice, whom its row names, passes and
    // mallory does not.
    policy.policy = Policy::RequireMainCode;
    policy.acceptJobBilling = true;
    for (const auto& [user, reason] :
         {std::pair{"alice", Reason::None}, std::pair{"mallory", Reason::CodeNotAllowed}}) {
        SCOPED_TRACE(user);
        queue::CodesForQueue codes;
        codes.list = &list;
        codes.user = user;
        EXPECT_EQ(queue::decide(reportOf(""), policy, codes, "ACC-1").reason, reason);
    }
}

// An unreadable list is not the same as no list. With no list, this job would print under
// RequireMainCode; here nobody can tell whether its code is listed, so it is held, even though the
// queue is set to cancel what it refuses. The reason is the one used for unlisted codes, and the
// log tells the two apart.
TEST(Decision, AListThatCannotBeReadHoldsTheJob) {
    conf::QueuePolicy policy;
    policy.policy = Policy::RequireMainCode;
    policy.onRefusal = OnRefusal::Cancel;
    queue::CodesForQueue codes;
    codes.unreadable = "/etc/cups/office.codes: No such file or directory";
    const queue::Decision decision =
        queue::decide(reportOf(record_options::record("ACC-1", std::nullopt)), policy, codes);
    EXPECT_EQ(decision.verdict, Verdict::Held);
    EXPECT_EQ(decision.reason, Reason::CodeNotListed);
    EXPECT_NE(decision.log.back().find("cannot be read"), std::string::npos);
}

TEST(Decision, TheEntryHoldsACodeOnlyWhereItsSwitchIsOn) {
    const printcheck::RecordReport both = reportOf(record_options::record("ACC-1", "S-7"));
    EXPECT_EQ(queue::mainCodeOf(both), "ACC-1");
    EXPECT_EQ(queue::subCodeOf(both), "S-7");
    std::string subOff = record_options::record("ACC-1", "S-7");
    // Turns only the switch off; the sub code's text stays in the record. The 14 is the length of
    // "bc.subCodecb=1". The code must then read as empty, and the main code must not be affected.
    subOff.replace(subOff.find("bc.subCodecb=1"), 14, "bc.subCodecb=0");
    const printcheck::RecordReport off = reportOf(subOff);
    EXPECT_EQ(queue::mainCodeOf(off), "ACC-1");
    EXPECT_EQ(queue::subCodeOf(off), "");
}

// The line break has to come out as a backslash and an n. Left as it is, the second half would
// begin a line of its own, and CUPS would take "STATE: +x" there as a change of the printer's
// state.
TEST(Decision, LogLinesCannotStartLinesOfTheirOwn) {
    EXPECT_EQ(queue::logLine("ERROR", "a\nSTATE: +x"), "ERROR: billingcode: a\\nSTATE: +x");
}

}  // namespace
