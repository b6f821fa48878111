// Reading the small files both sides take from disk (property lists, interface files, strings
// tables, a key file, the print server's configuration and code lists), all the same bounded way.
//
// A file is opened without blocking (a FIFO or a device put in its place never stalls the
// caller), must be a regular file, and must be no larger than the caller's limit, checked before
// anything is read and again while reading, so a file that grows meanwhile is refused too.
#pragma once

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>

#include "base/FileDescriptor.h"
#include "base/Result.h"

// Opens `path` for reading, without blocking, and checks that it is a regular file of at most
// `maxSize` bytes; its status goes into `*info` when given. The reason on failure (for example
// "not a regular file", "larger than 1048576 bytes", "No such file or directory").
[[nodiscard]] Result<UniqueFd> openRegularFile(const std::filesystem::path& path,
                                               std::size_t maxSize, struct stat* info = nullptr);

// The whole contents of regular file `path` of at most `maxSize` bytes, or the reason.
[[nodiscard]] Result<std::string> readSmallFile(const std::filesystem::path& path,
                                                std::size_t maxSize);

// The same for a file the caller opened itself (for flags of its own, such as O_NOFOLLOW), its
// descriptor `fd` still at the start: checked as openRegularFile checks, its status into `*info`
// when given.
[[nodiscard]] Result<std::string> readSmallFile(int fd, std::size_t maxSize,
                                                struct stat* info = nullptr);

// ---- end of public API ------------------------------------------------------------------------

namespace file_read_detail {

inline Failure tooLarge(std::size_t maxSize) {
    return Failure{"larger than " + std::to_string(maxSize) + " bytes", FailureKind::InvalidInput};
}

// Checks that open file `fd` is a regular file of at most `maxSize` bytes; its status.
inline Result<struct stat> checkRegularFile(int fd, std::size_t maxSize) {
    struct stat status {};
    // The system's words (a reader that finds no file, the common case, pays for no message
    // catalogue).
    if (::fstat(fd, &status) != 0)
        return Failure{systemErrorText(errno), failureKindOfErrno(errno)};
    if (!S_ISREG(status.st_mode)) return Failure{"not a regular file", FailureKind::InvalidInput};
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maxSize)
        return tooLarge(maxSize);
    return status;
}

// The contents of `fd`, checked by checkRegularFile with status `status`.
inline Result<std::string> readChecked(int fd, const struct stat& status, std::size_t maxSize) {
    try {
        // One byte more than the limit tells a file that grew past it from one at the limit.
        std::string contents(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == contents.size()) {
                if (contents.size() > maxSize) return tooLarge(maxSize);
                contents.resize(std::min(maxSize + 1, contents.size() * 2 + 1));
            }
            Result<std::size_t> got = readSome(fd, contents.data() + used, contents.size() - used);
            if (!got) return got.failure();
            if (*got == 0) break;
            used += *got;
            // Short of the probe byte with all the bytes the file said it had: that is its end,
            // and no second call is needed to be told so. (A file whose size says nothing, as in
            // /proc, is read until a read gives nothing.)
            if (used == static_cast<std::size_t>(status.st_size) && used < contents.size()) break;
        }
        contents.resize(used);
        return contents;
    } catch (const std::bad_alloc&) {
        return Failure{"out of memory"};
    }
}

}  // namespace file_read_detail

inline Result<UniqueFd> openRegularFile(const std::filesystem::path& path, std::size_t maxSize,
                                        struct stat* info) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return Failure{systemErrorText(errno), failureKindOfErrno(errno)};
    Result<struct stat> status = file_read_detail::checkRegularFile(fd.get(), maxSize);
    if (!status) return status.failure();
    if (info) *info = *status;
    return fd;
}

inline Result<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxSize) {
    struct stat status {};
    Result<UniqueFd> fd = openRegularFile(path, maxSize, &status);
    if (!fd) return fd.failure();
    return file_read_detail::readChecked(fd->get(), status, maxSize);
}

inline Result<std::string> readSmallFile(int fd, std::size_t maxSize, struct stat* info) {
    Result<struct stat> status = file_read_detail::checkRegularFile(fd, maxSize);
    if (!status) return status.failure();
    if (info) *info = *status;
    return file_read_detail::readChecked(fd, *status, maxSize);
}
