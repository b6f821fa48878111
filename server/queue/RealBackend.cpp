#include "queue/RealBackend.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FileDescriptor.h"
#include "base/Text.h"

namespace queue {

namespace {

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The backend's process, for the SIGTERM handler (plain data: set before the handler is), and
// whether cupsd asked the job to stop.
volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gTerminated = 0;

void passTerm(int) {
    gTerminated = 1;
    if (gChild > 0) kill(static_cast<pid_t>(gChild), SIGTERM);
    // A read of the document that has not started yet fails at once rather than wait.
    close(STDIN_FILENO);
}

// Why the backend's process did not run the backend.
constexpr int kTakingAccount = 1;
constexpr int kRunningBackend = 2;

// What the backend's process is given, and what it leaves behind when it cannot start the
// backend (it shares the wrapper's memory until it runs the backend, below).
struct ChildStart {
    int program = -1;  // the backend's file (openBackend), close-on-exec
    pid_t wrapper = 0;
    char** argv = nullptr;
    char** envp = nullptr;
    int documentFd = -1;  // to become its standard input; -1: none
    const BackendAccount* account = nullptr;
    const sigset_t* signalMask = nullptr;  // the wrapper's own, to restore
    // Set by the child before it ends: why it did not run the backend.
    int failedStep = 0;  // kTakingAccount or kRunningBackend
    int error = 0;
};

// The backend's process until it runs the backend. It shares the wrapper's memory and the
// wrapper waits, so it makes only system calls; those that change credentials directly, not
// through the C library's wrappers, which in a program with threads hand the change to every
// thread of the memory they run in, the wrapper's. Its signals start blocked; the dispositions
// the wrapper set go back to their defaults before they are unblocked. It has a table of
// descriptors of its own (no CLONE_FILES): what it changes there, the wrapper keeps as it was.
int childMain(void* argument) {
    ChildStart& start = *static_cast<ChildStart*>(argument);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGTERM, &byDefault, nullptr);
    sigaction(SIGPIPE, &byDefault, nullptr);
    sigprocmask(SIG_SETMASK, start.signalMask, nullptr);
    if (start.documentFd >= 0 && dup2(start.documentFd, STDIN_FILENO) < 0) {
        start.error = errno;
        start.failedStep = kRunningBackend;
        _exit(1);
    }
    if (start.account) {
        const gid_t gid = start.account->gid;
        if (syscall(SYS_setgroups, 1, &gid) != 0 || syscall(SYS_setgid, gid) != 0 ||
            syscall(SYS_setuid, start.account->uid) != 0) {
            start.error = errno;
            start.failedStep = kTakingAccount;
            _exit(1);
        }
    }
    // Killed when the wrapper dies, so that it never prints on alone a job that cupsd may run
    // again. Set after the change of account, which clears it, and kept by the exec of a file
    // that changes no account again (as root, openBackend refuses set-user-ID files). The
    // wrapper may have died before it was set: then the process has another parent, and the
    // backend does not start.
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
        start.error = errno;
        start.failedStep = kRunningBackend;
        _exit(1);
    }
    if (static_cast<pid_t>(syscall(SYS_getppid)) != start.wrapper) _exit(1);
    // The file that was checked, by its descriptor. A script's interpreter is given it as
    // /dev/fd/N, which the exec refuses (ENOENT) while the descriptor is close-on-exec: then it
    // is kept open for the interpreter, which needs it, and only then (a program never sees it).
    syscall(SYS_execveat, start.program, "", start.argv, start.envp, AT_EMPTY_PATH);
    if (errno == ENOENT && syscall(SYS_fcntl, start.program, F_SETFD, 0) == 0)
        syscall(SYS_execveat, start.program, "", start.argv, start.envp, AT_EMPTY_PATH);
    start.error = errno;
    start.failedStep = kRunningBackend;
    _exit(1);
}

// Starts the child above and returns when it runs the backend or has ended: its process, or -1
// (errno set). The child borrows the wrapper's memory rather than copy it (as posix_spawn does):
// the copy, and the faults of writing to it afterwards, would cost a job more than anything else
// of the backend's start.
pid_t startChild(ChildStart& start) {
    constexpr std::size_t kStackBytes = 64 * 1024;
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous);
    start.signalMask = &previous;
    start.wrapper = getpid();
    const pid_t child = clone(childMain, static_cast<char*>(stack) + kStackBytes,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int error = errno;
    if (child > 0) gChild = child;  // before SIGTERM can come: its handler passes it on
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    munmap(stack, kStackBytes);
    errno = error;
    return child;
}

}  // namespace

std::string withoutPassword(std::string_view uri) {
    const std::size_t authority = uri.find("://");
    if (authority == std::string_view::npos) return std::string(uri);
    const std::size_t hostStart = authority + 3;
    const std::size_t hostEnd = uri.find_first_of("/?#", hostStart);
    const std::string_view host = uri.substr(hostStart, hostEnd == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : hostEnd - hostStart);
    const std::size_t at = host.rfind('@');
    if (at == std::string_view::npos) return std::string(uri);
    const std::size_t colon = host.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(uri);
    std::string out(uri.substr(0, hostStart + colon));
    out.append(uri.substr(hostStart + at));
    return out;
}

Result<RealDevice> realDevice(std::string_view deviceUri, const char* argv0) {
    if (!deviceUri.starts_with(kWrapperScheme) || deviceUri.size() <= kWrapperScheme.size() ||
        deviceUri[kWrapperScheme.size()] != ':')
        return Failure{"the device URI does not begin with \"billingcode:\""};
    RealDevice device;
    device.uri = deviceUri.substr(kWrapperScheme.size() + 1);
    const std::size_t colon = device.uri.find(':');
    if (colon == std::string::npos || colon == 0)
        return Failure{"the real device URI has no scheme (billingcode:SCHEME:...)"};
    device.scheme = device.uri.substr(0, colon);
    if (!isSchemeStart(device.scheme[0]))
        return Failure{"the real device URI's scheme is not a plain name"};
    for (char c : device.scheme)
        if (!isSchemeChar(c)) return Failure{"the real device URI's scheme is not a plain name"};
    if (base::equalsIgnoringCase(device.scheme, kWrapperScheme))
        return Failure{"the real device URI is billingcode: again"};
    const std::string_view shown = argv0 ? std::string_view(argv0) : std::string_view();
    if (shown.starts_with(kWrapperScheme) && shown.size() > kWrapperScheme.size() &&
        shown[kWrapperScheme.size()] == ':')
        device.argv0 = shown.substr(kWrapperScheme.size() + 1);
    else
        device.argv0 = withoutPassword(device.uri);
    return device;
}

Result<BackendAccount> cupsAccount(std::string_view cupsFilesConf) {
    std::string user = "lp", groupName = "lp";
    base::Lines lines(cupsFilesConf);
    std::string_view line;
    while (lines.next(&line)) {
        auto [name, value] = base::firstWord(line);
        if (value.empty()) continue;
        if (base::equalsIgnoringCase(name, "User")) user = value;
        if (base::equalsIgnoringCase(name, "Group")) groupName = value;
    }
    BackendAccount account;
    if (const passwd* entry = getpwnam(user.c_str()))
        account.uid = entry->pw_uid;
    else
        return Failure{"no user " + user + " (cups-files.conf's User)"};
    if (const struct group* entry = getgrnam(groupName.c_str()))
        account.gid = entry->gr_gid;
    else
        return Failure{"no group " + groupName + " (cups-files.conf's Group)"};
    if (account.uid == 0) return Failure{"cups-files.conf's User is root"};
    return account;
}

bool runsAsRoot(mode_t mode) { return !(mode & (S_IWGRP | S_IWOTH | S_IXOTH)); }

namespace {

// Why root may not run a program whose file (or folder) has `status`, as cupsd checks a program
// before it runs it, or none.
std::optional<std::string> insecurity(const struct stat& status) {
    if (status.st_uid != 0)
        return "is owned by uid " + std::to_string(status.st_uid) + ", not root";
    if (status.st_mode & S_IWGRP) return std::string("may be written by its group");
    if (status.st_mode & S_IWOTH) return std::string("may be written by others");
    if (status.st_mode & S_ISUID) return std::string("is set-user-ID");
    return std::nullopt;
}

}  // namespace

Result<BackendFile> openBackend(const std::string& program, bool rootChecks) {
    if (program.find("../") != std::string::npos)
        return Failure{program + ": the path has \"../\" in it", FailureKind::InvalidInput};
    const std::size_t slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : program.substr(0, slash);
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    // The folder, then the file in it, each opened once and checked by its descriptor.
    UniqueFd folderFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd)
        return Failure{folder + ": " + systemErrorText(errno), failureKindOfErrno(errno)};
    // Symbolic links are followed, as cupsd's check (stat) follows them.
    BackendFile file;
    file.descriptor = UniqueFd(openat(folderFd.get(), name.c_str(), O_PATH | O_CLOEXEC));
    if (!file.descriptor)
        return Failure{program + ": " + systemErrorText(errno), failureKindOfErrno(errno)};
    struct stat fileStatus {};
    struct stat folderStatus {};
    if (fstat(file.descriptor.get(), &fileStatus) != 0 || fstat(folderFd.get(), &folderStatus) != 0)
        return Failure{program + ": " + systemErrorText(errno), failureKindOfErrno(errno)};
    if (!S_ISREG(fileStatus.st_mode))
        return Failure{program + ": not a regular file", FailureKind::InvalidInput};
    if (rootChecks) {
        if (std::optional<std::string> why = insecurity(fileStatus))
            return Failure{program + ": the file " + *why + ", so cupsd would not run it",
                           FailureKind::Untrusted};
        if (std::optional<std::string> why = insecurity(folderStatus))
            return Failure{
                program + ": its folder " + folder + " " + *why + ", so cupsd would not run it",
                FailureKind::Untrusted};
    }
    file.mode = fileStatus.st_mode;
    file.asRoot = rootChecks && runsAsRoot(fileStatus.st_mode);
    return file;
}

std::vector<std::string> backendEnvironment(char** environ, const std::string& uri) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!std::string_view(*entry).starts_with("DEVICE_URI=")) out.emplace_back(*entry);
    out.push_back("DEVICE_URI=" + uri);
    return out;
}

Result<RealOutcome> runRealBackend(const RealRun& run, PageCounter& counter) {
    if (run.file < 0) return Failure{"the real backend " + run.program + " was not opened"};
    // Everything the child needs is made before it exists.
    std::vector<char*> argv, envp;
    for (const std::string& argument : run.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : run.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (run.documentOnStdin && pipe2(pipeFds, O_CLOEXEC) != 0)
        return Failure{"cannot make a pipe: " + systemErrorText(errno)};
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    struct sigaction term {};
    term.sa_handler = passTerm;
    sigemptyset(&term.sa_mask);
    struct sigaction previous {};
    gTerminated = 0;
    sigaction(SIGTERM, &term, &previous);

    ChildStart start;
    start.program = run.file;
    start.argv = argv.data();
    start.envp = envp.data();
    start.documentFd = run.documentOnStdin ? readEnd.get() : -1;
    start.account = run.account ? &*run.account : nullptr;
    const pid_t child = startChild(start);
    if (child < 0) {
        const int error = errno;
        sigaction(SIGTERM, &previous, nullptr);
        return Failure{"cannot start the real backend: " + systemErrorText(error)};
    }
    (void)readEnd.close();
    if (start.failedStep != 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        gChild = 0;
        sigaction(SIGTERM, &previous, nullptr);
        return Failure{(start.failedStep == kTakingAccount
                            ? "cannot take the account cupsd runs backends as: "
                            : "cannot run the real backend " + run.program + ": ") +
                       systemErrorText(start.error)};
    }

    RealOutcome outcome;
    if (run.documentOnStdin) {
        static char buffer[65536];  // zero-filled storage, no set-up at start
        // A read that SIGTERM interrupts ends the copy (the handler has no SA_RESTART): a
        // cancelled job does not wait for the rest of its document.
        while (!gTerminated) {
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                outcome.copyFailure = "cannot read the document: " + systemErrorText(errno);
                break;
            }
            if (got == 0) break;
            counter.feed(buffer, static_cast<std::size_t>(got));
            if (Status wrote = writeAll(writeEnd.get(),
                                        std::string_view(buffer, static_cast<std::size_t>(got)));
                !wrote) {
                outcome.copyFailure =
                    "the real backend took the document only in part: " + wrote.reason();
                break;
            }
        }
        if (gTerminated) outcome.copyFailure = "the job was cancelled while its document came";
        if (outcome.copyFailure.empty()) counter.finish();
        (void)writeEnd.close();
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    gChild = 0;
    sigaction(SIGTERM, &previous, nullptr);
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else {
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        outcome.status = 1;  // CUPS_BACKEND_FAILED: the queue's error policy decides
    }
    return outcome;
}

}  // namespace queue
