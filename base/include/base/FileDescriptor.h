// File descriptors: the one owner that closes them, and the read and write loops that go on
// where a signal interrupted the system call. Every part that reads or writes a descriptor
// itself (the small-file reader, the key file, the settings file, the CUPS job, the backend wrapper)
// uses these. Header only, as Result is, so that every part can.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/Result.h"

// A file descriptor that is closed when the holder goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            UniqueFd old(release());
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who then closes it.
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor now, for a caller that must know whether closing failed (a written
    // file's last data may be reported lost only here); the system's reason when it did.
    Status close();

private:
    int fd_ = -1;
};

// The system's words for error `number` ("No such file or directory"), in English as the rest
// of a message is: without the message catalogues strerror would consult.
[[nodiscard]] inline std::string systemErrorText(int number) {
    const char* words = ::strerrordesc_np(number);
    return words ? words : "error " + std::to_string(number);
}

inline Status UniqueFd::close() {
    if (fd_ < 0) return {};
    if (::close(release()) != 0) return Failure{systemErrorText(errno)};
    return {};
}

// One read of at most `size` bytes from `fd` into `buffer`, made again when a signal interrupted
// it: how many bytes came (0 at the end of the file), or the system's reason.
[[nodiscard]] inline Result<std::size_t> readSome(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return Failure{systemErrorText(errno)};
    }
}

// Writes all of `bytes` to `fd`, going on after a short or interrupted write; the system's reason
// when a write fails.
[[nodiscard]] inline Status writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return Failure{systemErrorText(errno)};
        if (wrote == 0) return Failure{"nothing could be written"};
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}
