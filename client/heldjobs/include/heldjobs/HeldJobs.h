// The user's jobs that a billed queue holds for their billing codes, and the two ways out of
// such a hold: release the job with a record (its codes) as new job options, or cancel it. For
// the commands and agents of the user's session (billingcode-release, billingcode-prompt).
//
// How a held job tells that it waits for its codes. The queue's backend (billingcode) ends the
// ERROR line of its refusal, which cupsd keeps as the job's job-printer-state-message, with the
// PWG 5100.7 keyword of the hold in brackets:
//     billingcode: the job has no billing-code record; the job is held (account-info-needed)
//     billingcode: the job's main code is not in this queue's list; the job is held
//         (account-authorization-failed)
// and hands cupsd the keyword as the job's job-state-reasons (a JOBSTATE line), which cupsd 2.4
// shows in its own message of the hold (its log, the job's state-change event) but then replaces
// with job-hold-until-specified, as for every hold. So the message is where the keyword lasts;
// holdKindOf reads it there and in a job-state-reasons keyword alike. A hold that is the
// administrator's (configuration, code list or journal unusable) carries no keyword: releasing
// such a job with new codes would not print it.
//
// Every message the backend writes for a job begins with kBackendMessagePrefix ("billingcode: "),
// so a program can tell a job the backend cancelled (job-state-reasons canceled-at-device, the
// message beginning with the prefix) from one cancelled by anything else.
//
// Each call opens a connection of its own (at most kConnectSeconds to connect, kAnswerSeconds for
// each answer: a server that accepts and never answers ends the call with Refusal::Unreachable),
// keeps no state between calls and may run on any thread (libcups keeps its per-caller state per
// thread). No call logs or shows an option's value: the record's values are codes.
//
// `server` is the print server as `lp -h` takes it: "" for the user's usual one (cupsServer():
// CUPS_SERVER, ~/.cups/client.conf, /etc/cups/client.conf), a host with an optional port
// ("printhost", "printhost:8631", "[::1]:631"), or the path of a local socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"

namespace heldjobs {

// The start of every message the backend writes for a job, as the job's message shows it.
inline constexpr std::string_view kBackendMessagePrefix = "billingcode: ";

// The keywords of the two holds for a job's codes.
inline constexpr std::string_view kCodesMissingKeyword = "account-info-needed";
inline constexpr std::string_view kCodesRefusedKeyword = "account-authorization-failed";

inline constexpr int kConnectSeconds = 5;
inline constexpr int kAnswerSeconds = 10;

enum class HoldKind {
    CodesMissing,  // account-info-needed: no usable main code (no record, the main code off)
    CodesRefused,  // account-authorization-failed: a code (or record) the queue refuses
};

// The hold that `text` names: a job-state-reasons keyword (kCodesMissingKeyword,
// kCodesRefusedKeyword), or a job-printer-state-message as the backend writes it (the prefix,
// then a text that ends with " (KEYWORD)"). None for anything else.
[[nodiscard]] std::optional<HoldKind> holdKindOf(std::string_view text);
// The hold a job with these job-state-reasons and job-printer-state-message is held for, by the
// first that names one; none when neither does. (Whether the job is held is its state's to say.)
[[nodiscard]] std::optional<HoldKind> holdKindOf(const std::vector<std::string>& reasons,
                                                 std::string_view message);
// A backend's message for people: without kBackendMessagePrefix and without the bracketed
// keyword at its end ("the job has no billing-code record; the job is held"). Any other text as
// it is.
[[nodiscard]] std::string readableReason(std::string_view message);

// A job's state (IPP job-state; the numbers are IPP's).
enum class JobState {
    Pending = 3,
    Held = 4,
    Processing = 5,
    Stopped = 6,
    Canceled = 7,
    Aborted = 8,
    Completed = 9,
};

struct HeldJob {
    int id = 0;
    std::string queue;   // the queue's name
    std::string title;   // job-name; empty when the server does not show it to the caller
    std::string user;    // job-originating-user-name; empty likewise
    std::string reason;  // job-printer-state-message, as cupsd keeps it (see readableReason)
    HoldKind kind = HoldKind::CodesMissing;  // meaningful when heldForCodes
    // Beside what the list needs, for job(), which reads a job in any state:
    JobState state = JobState::Pending;
    std::vector<std::string> stateReasons;  // job-state-reasons
    bool heldForCodes = false;              // held, and holdKindOf tells for what
};

// Why a release or a cancel did not happen.
enum class Refusal {
    None,         // it happened
    NoSuchJob,    // the server has no such job (or no longer)
    NotHeld,      // the job is not held for its codes (printing, done, held for another reason)
    NotYours,     // the server refused the caller (another user's job; not authenticated)
    Unreachable,  // the server could not be reached, or did not answer in time
    Other,        // anything else the server refused
};

struct Outcome {
    Refusal refusal = Refusal::None;
    std::string message;  // for people: names the job and the server; empty when done
    [[nodiscard]] bool done() const noexcept { return refusal == Refusal::None; }
};

// The Refusal that a failure of heldForCodes or job stands for (by its FailureKind: NotFound is
// NoSuchJob, Permission NotYours, Unavailable Unreachable, anything else Other).
[[nodiscard]] Refusal refusalOf(const Failure& failure) noexcept;

// The job's state as IPP names it, with its job-state-reasons while it is not finished
// ("pending-held (job-hold-until-specified)", "completed").
[[nodiscard]] std::string stateText(const HeldJob& job);

// The server as messages name it: `server`, or for "" the user's usual one, with its port where
// it is not a socket ("localhost:631", "/run/cups/cups.sock").
[[nodiscard]] std::string serverName(const std::string& server);

// The jobs of `user` ("" for cupsUser(): the caller) that are held for their codes, by job
// number. The failure names the server (kinds as refusalOf reads them).
[[nodiscard]] Result<std::vector<HeldJob>> heldForCodes(const std::string& server,
                                                        const std::string& user);

// Job `id` in whatever state it is. The failure names the job and the server: NotFound for no
// such job, Permission when the server refuses the caller, Unavailable when it cannot be reached.
[[nodiscard]] Result<HeldJob> job(const std::string& server, int id);

// Releases job `id`, which must be held for its codes, with `options` (name, value) as new
// attributes of the job, as `lp -i ID -o NAME=VALUE ... -H resume` does: Set-Job-Attributes with
// the options encoded as libcups encodes job options, then Release-Job. The job's queue then runs
// it again with the new options in its backend's options. A key of the billing-code record that
// `options` does not set is taken off what the backend is given (the record the panel writes
// leaves out an empty code's keys; one left from the job's first record would not match the new
// spool time): it is set to IPP's no-value, which cupsd keeps on the job but leaves out of the
// backend's options.
[[nodiscard]] Outcome release(const std::string& server, int id,
                              const std::vector<std::pair<std::string, std::string>>& options);

// Cancels job `id`, which must be held for its codes.
[[nodiscard]] Outcome cancel(const std::string& server, int id);

}  // namespace heldjobs
