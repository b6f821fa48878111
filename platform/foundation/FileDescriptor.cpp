/*
 * Owns a file descriptor and wraps the system's read and write so that interrupted calls are
 * repeated and failures carry the system's words.
 */
#include "platform/foundation/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        UniqueFd old(release());
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

Status UniqueFd::close() {
    if (fd_ < 0) return {};
    // Released first, so the destructor does not close the number again, even after a failure.
    if (::close(release()) != 0) return Failure{systemErrorText(errno)};
    return {};
}

std::string systemErrorText(int number) {
    const char* words = ::strerrordesc_np(number);
    return words ? words : "error " + std::to_string(number);
}

// May give fewer bytes than asked; 0 for a non-empty buffer means end of file.
Result<std::size_t> readSome(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return Failure{systemErrorText(errno)};
    }
}

Status writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return Failure{systemErrorText(errno)};
        // Without this, a write that takes nothing would repeat forever.
        if (wrote == 0) return Failure{"nothing could be written"};
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}
