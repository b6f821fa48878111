// The rules by which a job's window follows its job (client/prompt/WindowRules.h), case by case.
#include "prompt/WindowRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using prompt::JobNews;
using prompt::JobState;
using prompt::Phase;
using prompt::Step;

JobNews heldFor(heldjobs::HoldKind kind) {
    JobNews news;
    news.id = 7;
    news.state = JobState::Held;
    news.held = heldjobs::HeldJob{};
    news.held->id = 7;
    news.held->kind = kind;
    return news;
}

JobNews inState(JobState state) {
    JobNews news;
    news.id = 7;
    news.state = state;
    return news;
}

TEST(WindowRules, EachPhaseFollowsItsJob) {
    const JobNews missing = heldFor(heldjobs::HoldKind::CodesMissing);
    const JobNews refused = heldFor(heldjobs::HoldKind::CodesRefused);
    // held, but by the administrator (a journal that failed): not for its codes
    const JobNews heldOtherwise = inState(JobState::Held);
    struct Case {
        std::optional<Phase> phase;
        JobNews news;
        Step step;
    };
    const Case cases[] = {
        // no window yet: one opens for a job held for its codes, for nothing else
        {std::nullopt, missing, Step::Open},
        {std::nullopt, refused, Step::Open},
        {std::nullopt, heldOtherwise, Step::Ignore},
        {std::nullopt, inState(JobState::Canceled), Step::Ignore},
        // asking: the reason may change; released, cancelled or held otherwise elsewhere closes
        {Phase::Asking, refused, Step::Update},
        {Phase::Asking, inState(JobState::Pending), Step::Close},
        {Phase::Asking, inState(JobState::Processing), Step::Close},
        {Phase::Asking, heldOtherwise, Step::Close},
        {Phase::Asking, inState(JobState::Completed), Step::Close},
        {Phase::Asking, inState(JobState::Gone), Step::Close},
        // releasing: news may predate the release, so it waits for the call; an end is an end
        {Phase::Releasing, missing, Step::Later},
        {Phase::Releasing, inState(JobState::Pending), Step::Later},
        {Phase::Releasing, inState(JobState::Canceled), Step::Close},
        // released: the queue's answer is the job's next state
        {Phase::Released, refused, Step::Refused},
        {Phase::Released, missing, Step::Refused},
        {Phase::Released, inState(JobState::Pending), Step::Wait},
        {Phase::Released, inState(JobState::Processing), Step::Wait},
        {Phase::Released, heldOtherwise, Step::Close},
        {Phase::Released, inState(JobState::Completed), Step::Close},
        {Phase::Released, inState(JobState::Aborted), Step::Close},
        // cancelling: waits for the end, whatever came before it
        {Phase::Cancelling, missing, Step::Wait},
        {Phase::Cancelling, inState(JobState::Canceled), Step::Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase ? prompt::phaseName(*c.phase) : "no window") + ", " +
                     prompt::stateName(c.news.state) + (c.news.held ? " for its codes" : ""));
        EXPECT_STREQ(prompt::stepName(prompt::stepFor(c.phase, c.news)), prompt::stepName(c.step));
    }
}

}  // namespace
