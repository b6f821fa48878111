#include "conf/FileTrust.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "base/FileDescriptor.h"
#include "base/FileRead.h"

namespace conf {
namespace {

// The most symbolic links followed on one path, as the system follows (its MAXSYMLINKS).
constexpr int kMaxLinks = 40;

std::string trustedOwners() {
    const uid_t self = geteuid();
    return self == 0 ? "root" : "root or uid " + std::to_string(self) + " (who runs this)";
}

Failure untrusted(const std::string& path, const std::string& why) {
    return Failure{path + ": " + why, FailureKind::Untrusted};
}

Failure systemFailure(const std::string& path, int error) {
    return Failure{path + ": " + systemErrorText(error), failureKindOfErrno(error)};
}

bool othersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// Who besides the owner may write with `mode`, for a message.
std::string writersOf(mode_t mode) {
    if ((mode & S_IWGRP) && (mode & S_IWOTH)) return "its group and others";
    return mode & S_IWGRP ? "its group" : "others";
}

std::string ownedBy(const struct stat& status) {
    return "is owned by uid " + std::to_string(status.st_uid) + ", not " + trustedOwners();
}

// Why the file at `path`, with `status`, may not be trusted in itself, or none.
std::optional<Failure> fileFault(const std::string& path, const struct stat& status) {
    if (S_ISLNK(status.st_mode))
        return untrusted(path, "is a symbolic link; it must be a file of its own");
    if (!S_ISREG(status.st_mode))
        return Failure{path + ": is not a regular file", FailureKind::InvalidInput};
    if (!isTrustedOwner(status.st_uid)) return untrusted(path, ownedBy(status));
    if (othersMayWrite(status.st_mode))
        return untrusted(path, "may be written by " + writersOf(status.st_mode));
    return std::nullopt;
}

std::string joined(const std::string& folder, std::string_view name) {
    return (folder == "/" ? folder : folder + "/") + std::string(name);
}

// Where a path leads: the folder that holds its last name, and that name.
struct Place {
    std::string folder;  // its real path: every symbolic link on the way followed
    struct stat folderStatus {};
    std::string entry;                  // folder/name
    std::optional<struct stat> status;  // the last name's, not followed; none: it does not exist
};

// Goes through `path` one name at a time, as the system resolves it, judging each folder on the
// way by its owner and each name by the folder that holds it (whoever may write a folder may put
// another file or folder in the name's place). The last name is not followed.
Result<Place> locate(const std::string& path) {
    if (path.empty()) return Failure{"an empty path", FailureKind::InvalidInput};
    std::vector<std::string> pending;  // the names still to go through, the next one last
    const auto push = [&pending](std::string_view names) {
        std::vector<std::string> split;
        while (!names.empty()) {
            const std::size_t slash = names.find('/');
            if (slash != 0) split.emplace_back(names.substr(0, slash));
            if (slash == std::string_view::npos) break;
            names.remove_prefix(slash + 1);
        }
        pending.insert(pending.end(), split.rbegin(), split.rend());
    };
    push(path);
    if (path.front() != '/') {  // from the working folder, itself reached from the root
        char working[PATH_MAX];
        if (getcwd(working, sizeof working) == nullptr) return systemFailure(path, errno);
        push(working);
    }
    Place place;
    const auto startAtRoot = [&place, &path]() -> Status {
        place.folder = "/";
        if (lstat("/", &place.folderStatus) != 0) return systemFailure("/", errno);
        if (!isTrustedOwner(place.folderStatus.st_uid))
            return untrusted(path, "the folder / " + ownedBy(place.folderStatus));
        return {};
    };
    if (Status started = startAtRoot(); !started) return started.failure();
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            // Back to a folder that was judged on the way here: the folder is a real path,
            // reached from the root.
            const std::size_t slash = place.folder.rfind('/');
            place.folder.resize(slash == 0 ? 1 : slash);
            if (lstat(place.folder.c_str(), &place.folderStatus) != 0)
                return systemFailure(place.folder, errno);
            continue;
        }
        const std::string entry = joined(place.folder, name);
        const bool last = pending.empty();
        struct stat status {};
        if (lstat(entry.c_str(), &status) != 0) {
            if (errno != ENOENT || !last) return systemFailure(entry, errno);
            place.entry = entry;
            place.status.reset();
            return place;
        }
        if (othersMayWrite(place.folderStatus.st_mode)) {
            if (!(place.folderStatus.st_mode & S_ISVTX))
                return untrusted(path, "the folder " + place.folder + " may be written by " +
                                           writersOf(place.folderStatus.st_mode) +
                                           " and is not sticky");
            if (!isTrustedOwner(status.st_uid))
                return untrusted(path, (entry == path ? "" : entry + " ") + ownedBy(status) +
                                           ", in a sticky folder that " +
                                           writersOf(place.folderStatus.st_mode) + " may write");
        }
        if (last) {
            place.entry = entry;
            place.status = status;
            return place;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMaxLinks) return systemFailure(path, ELOOP);
            char target[PATH_MAX];
            const ssize_t length = readlink(entry.c_str(), target, sizeof target);
            if (length < 0) return systemFailure(entry, errno);
            if (static_cast<std::size_t>(length) == sizeof target)
                return systemFailure(entry, ENAMETOOLONG);
            const std::string_view to(target, static_cast<std::size_t>(length));
            if (to.starts_with('/'))
                if (Status started = startAtRoot(); !started) return started.failure();
            push(to);
            continue;
        }
        if (!S_ISDIR(status.st_mode)) return systemFailure(entry, ENOTDIR);
        if (!isTrustedOwner(status.st_uid))
            return untrusted(path, "the folder " + entry + " " + ownedBy(status));
        place.folder = entry;
        place.folderStatus = status;
    }
    return Failure{path + ": names a folder, not a file", FailureKind::InvalidInput};
}

}  // namespace

bool isTrustedOwner(uid_t uid) noexcept { return uid == 0 || uid == geteuid(); }

Result<std::string> readTrustedFile(const std::string& path, std::size_t maxBytes) {
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) {
        const int error = errno;
        struct stat status {};
        if (error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return *fileFault(path, status);
        return systemFailure(path, error);
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return systemFailure(path, errno);
    if (std::optional<Failure> fault = fileFault(path, status)) return *fault;
    Result<Place> place = locate(path);
    if (!place) return place.failure();
    if (!place->status || place->status->st_dev != status.st_dev ||
        place->status->st_ino != status.st_ino)
        return untrusted(path, "was replaced while it was checked");
    Result<std::string> text = readSmallFile(file.get(), maxBytes);
    if (!text) return text.failure().within(path);
    return text;
}

Status checkDatabasePath(const std::string& path) {
    // SQLite opens the database by its path, and its folder's other files by theirs, after this
    // check; it cannot be handed a descriptor to judge. What the path leads to can then change in
    // between only by the hand of a trusted owner (every folder on the way is theirs, or sticky
    // with the names in it theirs): the window left is for root itself, or for the user the tests
    // run as.
    Result<Place> place = locate(path);
    if (!place && place.kind() == FailureKind::NotFound) {
        // The journal makes the last folder of its path where it is missing: that folder is the
        // one named, when the folder that would hold it is written by no one else.
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return place.failure();
        Result<Place> folder = locate(path.substr(0, slash));
        if (!folder || folder->status) return place.failure();
        if (othersMayWrite(folder->folderStatus.st_mode))
            return untrusted(path, "its folder " + folder->entry + " does not exist, and " +
                                       folder->folder +
                                       ", where it would be made, may be written by " +
                                       writersOf(folder->folderStatus.st_mode));
        return {};
    }
    if (!place) return place.failure();
    if (othersMayWrite(place->folderStatus.st_mode))
        return untrusted(path, "its folder " + place->folder + " may be written by " +
                                   writersOf(place->folderStatus.st_mode) +
                                   ", who could make the files SQLite keeps beside it");
    if (!place->status) return {};  // made there by this program
    if (std::optional<Failure> fault = fileFault(path, *place->status)) return *fault;
    return {};
}

}  // namespace conf
