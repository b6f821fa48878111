// File descriptors: the one owner that closes them, and the read and write loops that go on
// where a signal interrupted the system call. Every part that reads or writes a descriptor
// itself (the small-file reader, the key file, the settings file, the CUPS job) uses these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Result.h"

// A file descriptor that is closed when the holder goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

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
[[nodiscard]] std::string systemErrorText(int number);

// One read of at most `size` bytes from `fd` into `buffer`, made again when a signal interrupted
// it: how many bytes came (0 at the end of the file), or the system's reason.
[[nodiscard]] Result<std::size_t> readSome(int fd, void* buffer, std::size_t size);

// Writes all of `bytes` to `fd`, going on after a short or interrupted write; the system's reason
// when a write fails.
[[nodiscard]] Status writeAll(int fd, std::string_view bytes);
