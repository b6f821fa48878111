// What a job's window does with the news of its job: one table of rules, apart from GTK, so that
// every case of it is tested as it stands.
//
// A window asks for the codes of one job held for them. When the user prints, it sends the
// panel's record and releases the job, then waits for the queue's answer: the job prints and
// ends, and the window closes; or the queue refuses the codes again and the job comes back held
// (account-authorization-failed), and the same window says why and asks again, where the user
// left it. A job released, cancelled or ended by someone else closes its window.
#pragma once

#include <optional>

#include "prompt/JobWatch.h"

namespace prompt {

enum class Phase {
    Asking,      // shows the job and the panel; Print and Cancel Job may be pressed
    Releasing,   // the release is being sent
    Released,    // released: waits for the queue's answer
    Cancelling,  // the cancel is being sent
};
[[nodiscard]] const char* phaseName(Phase phase) noexcept;

enum class Step {
    Ignore,   // nothing to do
    Open,     // open a window for the job
    Update,   // the window asks still: show the job's reason as it is now
    Refused,  // the queue refused the codes the window sent: say why, ask again
    Wait,     // the job is on its way after the window released or cancelled it
    Later,    // the news may be older than the call being sent: weigh it again once it is done
    Close,    // close the window
};
[[nodiscard]] const char* stepName(Step step) noexcept;

// The step for `news` of a job whose window is in `phase` (none: the job has no window).
[[nodiscard]] Step stepFor(std::optional<Phase> phase, const JobNews& news) noexcept;

}  // namespace prompt
