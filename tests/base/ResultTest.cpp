/*
 * Checks how a call reports its outcome: a Result holds a value or a failure, a Status holds
 * success or a failure, and a Failure keeps its kind when a caller adds context. half() serves as
 * the sample call that can go either way. The errno cases pass the constants straight to
 * failureKindOfErrno, so no system call has to fail.
 */
#include "base/Result.h"

#include <cerrno>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Compares with 0 rather than 1 because the remainder of a negative odd number is -1.
Result<int> half(int n) {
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
    // value() is called on an rvalue so that the pointer moves out; a unique_ptr cannot be copied.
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

TEST(Failure, PassedUpWithItsCallersContextKeepsItsKind) {
    const Status missing = Failure{"no such file", failureKindOfErrno(ENOENT)};
    EXPECT_EQ(missing.kind(), FailureKind::NotFound);
    const Result<int> passed = missing.failure().within("billingcode.conf");
    EXPECT_EQ(passed.reason(), "billingcode.conf: no such file");
    EXPECT_EQ(passed.kind(), FailureKind::NotFound);
    // Success has no failure to take a kind from, and kind() then gives Other.
    EXPECT_EQ(Result<int>(1).kind(), FailureKind::Other);
    EXPECT_EQ(Status().kind(), FailureKind::Other);
    for (const auto& [error, kind] :
         {std::pair{ENOTDIR, FailureKind::NotFound}, std::pair{EACCES, FailureKind::Permission},
          std::pair{EPERM, FailureKind::Permission}, std::pair{EROFS, FailureKind::Permission},
          std::pair{EBUSY, FailureKind::Busy}, std::pair{EAGAIN, FailureKind::Busy},
          std::pair{EIO, FailureKind::Other}})
        EXPECT_EQ(failureKindOfErrno(error), kind) << error;
}

}  // namespace
