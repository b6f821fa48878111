// Test helper: a local socket that takes connections and never answers, as a print server that
// hangs (its backlog accepts them, nobody reads). Removed with the object.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace queuetest {

class SilentServer {
public:
    explicit SilentServer(const std::filesystem::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0) {
            close(fd_);
            fd_ = -1;
        }
        chmod(path.c_str(), 0777);  // for a client of another user
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    [[nodiscard]] bool listening() const { return fd_ >= 0; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace queuetest
