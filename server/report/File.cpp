// A file written in one step: a temporary file beside it, renamed over it once it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/VisibleText.h"
#include "report/Report.h"

namespace report {

namespace {

Failure systemFailure(const std::string& path, const std::string& doing, int error) {
    return Failure{visibleText(path) + ": " + doing + std::strerror(error),
                   failureKindOfErrno(error)};
}

}  // namespace

Status writeFileAtomically(const std::string& path,
                           const std::function<Status(std::FILE*)>& write) {
    if (path.empty()) return Failure{"an empty file name", FailureKind::InvalidInput};
    // The file it replaces keeps its mode (and, where we may give it, its owner); a new one is
    // 0644, whatever the umask.
    mode_t mode = 0644;
    struct stat existing {};
    const bool replaces = stat(path.c_str(), &existing) == 0;
    if (replaces) {
        if (!S_ISREG(existing.st_mode))
            return Failure{visibleText(path) + ": not a regular file", FailureKind::InvalidInput};
        mode = existing.st_mode & 0777;
    } else if (errno != ENOENT) {
        return systemFailure(path, "", errno);
    }
    // The temporary file in the same folder, so that the rename cannot cross file systems; a
    // hidden name, so that a listing of the folder does not show one left by a killed report.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = (slash == std::string::npos ? "" : folder) + "." + base + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return systemFailure(path, "cannot make a temporary file beside it: ", errno);
    const auto fail = [&](Failure why) -> Status {
        unlink(temporary.c_str());
        return why;
    };
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        return fail(systemFailure(path, "cannot set the mode of its temporary file: ", error));
    }
    if (replaces && geteuid() == 0) (void)!fchown(fd, existing.st_uid, existing.st_gid);
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        return fail(systemFailure(path, "cannot write: ", error));
    }
    Status written = write(stream);
    if (written && (std::fflush(stream) != 0 || std::ferror(stream) != 0))
        written = systemFailure(path, "cannot write: ", errno);
    if (written && fsync(fileno(stream)) != 0)
        written = systemFailure(path, "cannot write to the disk: ", errno);
    if (std::fclose(stream) != 0 && written) written = systemFailure(path, "cannot write: ", errno);
    if (!written) return fail(written.failure());
    if (rename(temporary.c_str(), path.c_str()) != 0)
        return fail(systemFailure(path, "cannot put it in place: ", errno));
    // The rename itself on the disk too: the folder's entry.
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return {};
}

}  // namespace report
