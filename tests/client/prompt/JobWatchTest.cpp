// How the watch tells a job the billing backend cancelled from one cancelled otherwise
// (client/prompt/JobWatch.h), by the job's reasons and message as cupsd keeps them.
#include "prompt/JobWatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(BackendCancelReason, IsTheBackendsRefusalThatCancelled) {
    const std::vector<std::string> cupsd = {"processing-to-stop-point"};  // every cancel, 2.4
    struct Case {
        std::vector<std::string> reasons;
        const char* message;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {cupsd, "billingcode: the job has no billing-code record; the job is cancelled",
         "the job has no billing-code record"},
        {cupsd,
         "billingcode: the job's main code is not in this queue's list; the job is cancelled",
         "the job's main code is not in this queue's list"},
        // a server that keeps canceled-at-device
        {{"canceled-at-device"},
         "billingcode: the job's billing-code record is inconsistent",
         "the job's billing-code record is inconsistent"},
        // held for its codes, then cancelled by its user: the message is the hold's
        {cupsd,
         "billingcode: the job has no billing-code record; the job is held (account-info-needed)",
         std::nullopt},
        {{"canceled-at-device"},
         "billingcode: the job has no billing-code record; the job is held (account-info-needed)",
         std::nullopt},
        // held by the administrator's trouble, then cancelled by its user
        {cupsd, "billingcode: cannot account the job in the journal (disk full); the job is held",
         std::nullopt},
        // cancelled by a printer or by its user, the backend having said nothing
        {{"canceled-at-device"}, "The printer cancelled the job.", std::nullopt},
        {cupsd, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(prompt::backendCancelReason(c.reasons, c.message), c.reason);
    }
}

}  // namespace
