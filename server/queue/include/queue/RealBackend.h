// The real backend behind a wrapped queue: its device URI is the queue's without the
// "billingcode:" in front, and it is run as cupsd runs a backend, from
// $CUPS_SERVERBIN/backend/SCHEME, with the job's arguments and environment, argv[0] and
// DEVICE_URI its own URI.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileDescriptor.h"
#include "base/Result.h"
#include "queue/PageCounter.h"

namespace queue {

inline constexpr std::string_view kWrapperScheme = "billingcode";

struct RealDevice {
    std::string uri;     // for DEVICE_URI: the real device's URI, whole
    std::string argv0;   // for argv[0]: the URI as cupsd shows it (without a password)
    std::string scheme;  // the backend's name
};

// The real device of a queue whose device URI is `deviceUri` (DEVICE_URI), `argv0` the
// wrapper's argv[0] (null: none). Refused: a URI that does not begin with "billingcode:", and a
// scheme that is not a plain name (letters, digits, "+", "-", "." after a first letter; so no
// "/" or "..") or is "billingcode" again.
[[nodiscard]] Result<RealDevice> realDevice(std::string_view deviceUri, const char* argv0);

// `uri` with the password of its user information removed ("ipp://u:pw@h/" -> "ipp://u@h/").
[[nodiscard]] std::string withoutPassword(std::string_view uri);

// The account cupsd runs a backend as when it does not run it as root (its User and Group).
struct BackendAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The User and Group lines of cups-files.conf's text (default lp and lp), looked up in the
// system's accounts.
[[nodiscard]] Result<BackendAccount> cupsAccount(std::string_view cupsFilesConf);

// The backend file cupsd would run, opened: what is checked of it, and how it is run, are read
// from this one descriptor, so that a file put in its place after the checks is never run.
struct BackendFile {
    UniqueFd descriptor;  // O_PATH, close-on-exec
    mode_t mode = 0;
    bool asRoot = false;  // cupsd, running as root, would run it as root (runsAsRoot)
};

// Whether cupsd, running as root, runs a backend whose file has `mode` as root rather than as its
// User: when neither the file's group nor others may write it, nor others execute it. So 0700,
// 0744 (Debian's usb, lpd, serial, dnssd) and 0750 run as root; 0755, 0711 and 0701 do not.
[[nodiscard]] bool runsAsRoot(mode_t mode);

// `program` opened and checked as cupsd checks a program before it starts it: a path without
// "../", a regular file once symbolic links are followed (as stat follows them); with
// `rootChecks` (cupsd runs as root), the file and the folder that holds it owned by root, not
// writable by their group or others and not set-user-ID. The reason names the file and the
// rule it breaks. Without `rootChecks` (the wrapper runs as a user, as cupsd with RunUser), the
// owner and mode are not checked, and the file runs as the wrapper does.
[[nodiscard]] Result<BackendFile> openBackend(const std::string& program, bool rootChecks);

struct RealRun {
    std::string program;                   // $CUPS_SERVERBIN/backend/SCHEME, for messages
    int file = -1;                         // the program, opened by openBackend: what is run
    std::vector<std::string> argv;         // argv[0] first
    std::vector<std::string> environment;  // NAME=VALUE, each
    // Where the document comes from: a file named in the arguments (the backend reads it
    // itself), or standard input, which the wrapper copies to the backend's.
    bool documentOnStdin = true;
    // The account to run it as; none: as the wrapper runs.
    std::optional<BackendAccount> account;
};

struct RealOutcome {
    int status = 0;             // the exit status the wrapper exits with (CUPS's codes)
    std::optional<int> signal;  // the signal that ended the backend, if one did
    std::string copyFailure;    // why the document could not all be copied, if it could not
};

// Runs the backend to its end. When the document is on standard input, it is copied to the
// backend in pieces and fed to `counter` on its way. SIGTERM (cupsd cancelling the job) is
// passed on to the backend; the backend is killed when the wrapper dies (cupsd kills a backend
// that outstays its cancel with SIGKILL; the real backend must not go on printing a job that
// cupsd may run again).
[[nodiscard]] Result<RealOutcome> runRealBackend(const RealRun& run, PageCounter& counter);

// The environment `environ` with DEVICE_URI set to `uri`.
[[nodiscard]] std::vector<std::string> backendEnvironment(char** environ, const std::string& uri);

}  // namespace queue
