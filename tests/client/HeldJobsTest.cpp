// What client/heldjobs reads without a server: which hold a job's reason or message names, the
// message for people, and how a server as `lp -h` takes it is named.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

#include "heldjobs/HeldJobs.h"

namespace {

using heldjobs::HoldKind;

TEST(HeldJobs, HoldKindOfReadsTheKeywordInAReasonOrInTheBackendsMessage) {
    struct Case {
        const char* text;
        std::optional<HoldKind> kind;
    };
    const Case cases[] = {
        {"account-info-needed", HoldKind::CodesMissing},
        {"account-authorization-failed", HoldKind::CodesRefused},
        {"billingcode: the job has no billing-code record; the job is held (account-info-needed)",
         HoldKind::CodesMissing},
        {"billingcode: the job's main code is not in this queue's list; the job is held "
         "(account-authorization-failed)",
         HoldKind::CodesRefused},
        // cupsd's own reason of every hold, and other account keywords: not a hold for codes
        {"job-hold-until-specified", std::nullopt},
        {"account-closed", std::nullopt},
        {"Account-Info-Needed", std::nullopt},
        // an administrator's hold: the backend's message without a keyword
        {"billingcode: cannot account the job in the journal (locked); the job is held",
         std::nullopt},
        // the keyword must end a message of the backend's own
        {"the job is held (account-info-needed)", std::nullopt},
        {"billingcode: (account-info-needed)", std::nullopt},
        {"billingcode: held (account-info-needed) for now", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(heldjobs::holdKindOf(c.text), c.kind) << c.text;
}

TEST(HeldJobs, AJobsHoldIsTheFirstItsReasonsOrMessageName) {
    const std::string refused =
        "billingcode: not listed; the job is held "
        "(account-authorization-failed)";
    EXPECT_EQ(heldjobs::holdKindOf({"job-hold-until-specified"}, refused), HoldKind::CodesRefused);
    EXPECT_EQ(heldjobs::holdKindOf({"none", "account-info-needed"}, refused),
              HoldKind::CodesMissing);
    EXPECT_EQ(heldjobs::holdKindOf({"job-hold-until-specified"}, "billingcode: the journal"),
              std::nullopt);
}

TEST(HeldJobs, ReadableReasonDropsThePrefixAndTheKeyword) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"billingcode: the job has no billing-code record; the job is held (account-info-needed)",
         "the job has no billing-code record; the job is held"},
        {"billingcode: cannot account the job in the journal (locked); the job is held",
         "cannot account the job in the journal (locked); the job is held"},
        {"Job held indefinitely (account-info-needed)",
         "Job held indefinitely (account-info-needed)"},
        {"", ""},
    };
    for (const auto& [message, readable] : cases)
        EXPECT_EQ(heldjobs::readableReason(message), readable) << message;
}

TEST(HeldJobs, ServerNameGivesEachServerItsPort) {
    const std::string port = std::to_string(ippPort());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/run/cups/cups.sock", "/run/cups/cups.sock"},
        {"printhost", "printhost:" + port},
        {"printhost:8631", "printhost:8631"},
        {"[::1]:8631", "[::1]:8631"},
        {"[::1]", "[::1]:" + port},
        {"::1", "::1:" + port},  // a bare IPv6 address has no port of its own
    };
    for (const auto& [server, name] : cases) EXPECT_EQ(heldjobs::serverName(server), name);
}

}  // namespace
