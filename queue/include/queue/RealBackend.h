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

// The account cupsd runs a backend as when the backend is world-executable (its User and Group).
struct BackendAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The User and Group lines of cups-files.conf's text (default lp and lp), looked up in the
// system's accounts.
[[nodiscard]] Result<BackendAccount> cupsAccount(std::string_view cupsFilesConf);

struct RealRun {
    std::string program;                   // $CUPS_SERVERBIN/backend/SCHEME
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
// passed on to the backend.
[[nodiscard]] Result<RealOutcome> runRealBackend(const RealRun& run, PageCounter& counter);

// Whether cupsd would run the backend at `program` as root: it has no permission bits for its
// group or others.
[[nodiscard]] bool runsAsRoot(const std::string& program);

// The environment `environ` with DEVICE_URI set to `uri`.
[[nodiscard]] std::vector<std::string> backendEnvironment(char** environ, const std::string& uri);

}  // namespace queue
