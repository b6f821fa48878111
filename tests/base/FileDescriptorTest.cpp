// The descriptor holder and the read and write loops: a descriptor is closed exactly once (a
// number closed early and then reused by another file stays that file's), and a failing read or
// write says why in the system's words.
#include "base/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST(UniqueFd, ClosesOnceWhetherClosedEarlyMovedOrDropped) {
    // Closed early: the holder forgets the number, so the file that takes it next is left open
    // when the holder goes.
    int reused = -1;
    {
        UniqueFd first(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(first);
        const int number = first.get();
        ASSERT_TRUE(first.close());
        EXPECT_FALSE(first);
        EXPECT_TRUE(first.close()) << "closing a holder without a descriptor does nothing";
        reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(reused, number) << "the lowest free number is the one just closed";
    }
    EXPECT_TRUE(isOpen(reused));

    // Moved: only the new holder closes; assigned over: the old descriptor is closed.
    UniqueFd taken(reused);
    UniqueFd other(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int otherNumber = other.get();
    {
        UniqueFd moved(std::move(taken));
        EXPECT_FALSE(taken);
        moved = std::move(other);
        EXPECT_FALSE(isOpen(reused)) << "the descriptor assigned over is closed";
        EXPECT_TRUE(isOpen(otherNumber));
    }
    EXPECT_FALSE(isOpen(otherNumber));
}

TEST(FileDescriptorLoops, MoveEveryByteAndSayWhyTheyFail) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    UniqueFd in(ends[0]);
    UniqueFd out(ends[1]);
    ASSERT_TRUE(writeAll(out.get(), "record"));
    ASSERT_TRUE(writeAll(out.get(), ""));
    ASSERT_TRUE(out.close());
    char buffer[16] = {};
    Result<std::size_t> got = readSome(in.get(), buffer, sizeof buffer);
    ASSERT_TRUE(got) << got.reason();
    EXPECT_EQ(std::string(buffer, *got), "record");
    got = readSome(in.get(), buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u) << "the end of the data";

    UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    Status wrote = writeAll(full.get(), "record");
    EXPECT_FALSE(wrote);
    EXPECT_EQ(wrote.reason(), "No space left on device");
    got = readSome(full.get(), buffer, sizeof buffer);
    EXPECT_FALSE(got);
    EXPECT_EQ(got.reason(), "Bad file descriptor") << "a descriptor open for writing only";
}

}  // namespace
