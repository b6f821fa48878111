#include "platform/foundation/FileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

Failure tooLarge(std::size_t maxSize) {
    return Failure{"larger than " + std::to_string(maxSize) + " bytes"};
}

// Checks that open file `fd` is a regular file of at most `maxSize` bytes; its status.
Result<struct stat> checkRegularFile(int fd, std::size_t maxSize) {
    struct stat status {};
    // The system's words (a reader that finds no file, the common case, pays for no message
    // catalogue).
    if (::fstat(fd, &status) != 0) return Failure{systemErrorText(errno)};
    if (!S_ISREG(status.st_mode)) return Failure{"not a regular file"};
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maxSize)
        return tooLarge(maxSize);
    return status;
}

// The contents of `fd`, checked by checkRegularFile with status `status`.
Result<std::string> readChecked(int fd, const struct stat& status, std::size_t maxSize) {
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

}  // namespace

Result<UniqueFd> openRegularFile(const std::filesystem::path& path, std::size_t maxSize,
                                 struct stat* info) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return Failure{systemErrorText(errno)};
    Result<struct stat> status = checkRegularFile(fd.get(), maxSize);
    if (!status) return status.failure();
    if (info) *info = *status;
    return fd;
}

Result<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxSize) {
    struct stat status {};
    Result<UniqueFd> fd = openRegularFile(path, maxSize, &status);
    if (!fd) return fd.failure();
    return readChecked(fd->get(), status, maxSize);
}

Result<std::string> readSmallFile(int fd, std::size_t maxSize, struct stat* info) {
    Result<struct stat> status = checkRegularFile(fd, maxSize);
    if (!status) return status.failure();
    if (info) *info = *status;
    return readChecked(fd, *status, maxSize);
}
