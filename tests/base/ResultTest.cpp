/*
 * These tests check that a result carries either a value or a reason text, that a move-only value
 * can be taken out of it, and that a default-made status means success.
 */
#include "base/Result.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

Result<int> half(int n) {
    // For 7 the remainder is 1, giving "7 is odd"; 8 gives the value 4.
    if (n % 2 != 0) return Failure{std::to_string(n) + " is odd"};
    return n / 2;
}

TEST(Result, HoldsAValueOrTheReasonThereIsNone) {
    const Result<int> good = half(8);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);
    EXPECT_EQ(good.reason(), "");

    const Result<int> bad = half(7);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.reason(), "7 is odd");
    EXPECT_EQ(bad.failure().reason, "7 is odd");
}

TEST(Result, MovesAValueThatCannotBeCopied) {
    Result<std::unique_ptr<int>> made = std::make_unique<int>(3);
    // Moving the result hands over the pointer itself; a copy would not compile.
    std::unique_ptr<int> taken = std::move(made).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 3);
}

TEST(Status, SaysSuccessOrWhy) {
    const Status done;
    EXPECT_TRUE(done.ok());
    const Status refused = Failure{"job.json: changed since it was read"};
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "job.json: changed since it was read");
}

}  // namespace
