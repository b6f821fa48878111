#include "platform/foundation/FileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

void fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
}

// The system's words for error `number` (a reader that finds no file, the common case, pays for
// no message catalogue).
void failWithErrno(std::string* error, int number) {
    if (error) *error = systemErrorText(number);
}

// Checks that open file `fd` is a regular file of at most `maxSize` bytes.
bool checkRegularFile(int fd, std::size_t maxSize, struct stat* info, std::string* error) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failWithErrno(error, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        fail(error, "not a regular file");
        return false;
    }
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maxSize) {
        fail(error, "larger than " + std::to_string(maxSize) + " bytes");
        return false;
    }
    if (info) *info = status;
    return true;
}

// The contents of `fd`, checked by checkRegularFile with status `status`.
std::optional<std::string> readChecked(int fd, const struct stat& status, std::size_t maxSize,
                                       std::string* error) {
    try {
        // One byte more than the limit tells a file that grew past it from one at the limit.
        std::string contents(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == contents.size()) {
                if (contents.size() > maxSize) {
                    fail(error, "larger than " + std::to_string(maxSize) + " bytes");
                    return std::nullopt;
                }
                contents.resize(std::min(maxSize + 1, contents.size() * 2 + 1));
            }
            Result<std::size_t> got = readSome(fd, contents.data() + used, contents.size() - used);
            if (!got) {
                fail(error, got.reason());
                return std::nullopt;
            }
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
        fail(error, "out of memory");
        return std::nullopt;
    }
}

}  // namespace

UniqueFd openRegularFile(const std::filesystem::path& path, std::size_t maxSize, struct stat* info,
                         std::string* error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        failWithErrno(error, errno);
        return {};
    }
    if (!checkRegularFile(fd.get(), maxSize, info, error)) return {};
    return fd;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxSize,
                                         std::string* error) {
    struct stat status {};
    UniqueFd fd = openRegularFile(path, maxSize, &status, error);
    if (!fd) return std::nullopt;
    return readChecked(fd.get(), status, maxSize, error);
}

std::optional<std::string> readSmallFile(int fd, std::size_t maxSize, struct stat* info,
                                         std::string* error) {
    struct stat status {};
    if (!checkRegularFile(fd, maxSize, &status, error)) return std::nullopt;
    if (info) *info = status;
    return readChecked(fd, status, maxSize, error);
}
