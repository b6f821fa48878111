/*
 * Decides what to do with a job's window when news of the job arrives, and gives phases and steps
 * printable names. The decision depends only on the window's phase, or its absence, and the news;
 * nothing is stored, and acting on the step is left to the caller.
 */
#include "prompt/WindowRules.h"

namespace prompt {

const char* phaseName(Phase phase) noexcept {
    switch (phase) {
    case Phase::Asking:
        return "asking";
    case Phase::Releasing:
        return "releasing";
    case Phase::Released:
        return "released";
    case Phase::Cancelling:
        return "cancelling";
    }
    return "unknown";
}

const char* stepName(Step step) noexcept {
    switch (step) {
    case Step::Ignore:
        return "ignore";
    case Step::Open:
        return "open";
    case Step::Update:
        return "update";
    case Step::Refused:
        return "refused";
    case Step::Wait:
        return "wait";
    case Step::Later:
        return "later";
    case Step::Close:
        return "close";
    }
    return "unknown";
}

Step stepFor(std::optional<Phase> phase, const JobNews& news) noexcept {
    const bool heldForCodes = news.held.has_value();
    if (!phase) return heldForCodes ? Step::Open : Step::Ignore;
    switch (*phase) {
    case Phase::Asking:
        // Held for its codes still, or released, cancelled or held for another reason elsewhere.
        return heldForCodes ? Step::Update : Step::Close;
    case Phase::Releasing:
    case Phase::Cancelling:
        // A hold is not looked at while a request is under way: news still showing one gives Later
        // when releasing and Wait when cancelling, never Update.
        if (finished(news.state)) return Step::Close;
        return *phase == Phase::Releasing ? Step::Later : Step::Wait;
    case Phase::Released:
        // Must come before the test for Held below, which would otherwise close the window of a
        // job held for its codes again.
        if (heldForCodes) return Step::Refused;
        // Held for another reason (the administrator's), or done.
        if (news.state == JobState::Held || finished(news.state)) return Step::Close;
        return Step::Wait;
    }
    return Step::Ignore;
}

}  // namespace prompt
