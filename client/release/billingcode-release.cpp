// billingcode-release: the caller's jobs that a billed queue holds for their billing codes,
// listed, released with codes, or cancelled. The codes become the job's record exactly as the
// print dialog's panel makes it: the plug-in's own panel is opened on the job's queue through
// the stand-in dialog (host/PrintDialog.h), its controls are worked as a person works them and
// its Print button pressed, and what the panel wrote into the job's settings goes to the job
// (heldjobs::release), as pde-host --print sends it with a new job.
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/VisibleText.h"
#include "heldjobs/HeldJobs.h"
#include "host/CupsJob.h"
#include "host/DialogCommandLine.h"
#include "host/PrintDialog.h"
#include "platform/foundation/Diagnostics.h"
#include "printcheck/RecordKeys.h"

namespace {

// The exit statuses, one per outcome (the man page lists them).
enum Exit {
    kDone = 0,
    kUsage = 1,
    kNoSuchJob = 2,
    kNotHeld = 3,
    kNotYours = 4,
    kUnreachable = 5,
    kCodeRefused = 6,  // the panel does not take a code as given
    kOther = 7,
};

constexpr const char* kProgram = "billingcode-release";

void say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, visibleText(message).c_str());
}

int fail(const std::string& message, int status) {
    say(message);
    return status;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, visibleText(message).c_str(),
                 kProgram);
    return kUsage;
}

int exitOf(heldjobs::Refusal refusal) {
    switch (refusal) {
    case heldjobs::Refusal::None:
        return kDone;
    case heldjobs::Refusal::NoSuchJob:
        return kNoSuchJob;
    case heldjobs::Refusal::NotHeld:
        return kNotHeld;
    case heldjobs::Refusal::NotYours:
        return kNotYours;
    case heldjobs::Refusal::Unreachable:
        return kUnreachable;
    case heldjobs::Refusal::Other:
        break;
    }
    return kOther;
}

constexpr const char* kUsageText = R"(Usage: billingcode-release [-h SERVER] --list
       billingcode-release [-h SERVER] JOB [--main-code CODE [--sub-code CODE]] [--hold]
       billingcode-release [-h SERVER] --cancel JOB
Lists your print jobs that a billed queue holds for their billing codes, releases one
with the codes it needs, or cancels one. The codes make the job's billing-code record as
the print dialog's Billing Code panel makes it. Without --main-code, on a terminal, the
codes are asked for (an empty sub code: none).

Options:
  -h SERVER           the print server (host[:port] or a socket's path), as lp takes it;
                      default: CUPS_SERVER, then client.conf
  --list              list your jobs held for their billing codes
  --main-code CODE    the job's main code
  --sub-code CODE     the job's sub code (default: none)
  --hold              lock the codes (the panel's hold button)
  --cancel JOB        cancel the job instead
  --help              this text
  --version           the program's version
JOB is the job's number (12), or its request id as lp shows it (Office-12).

Exit status: 0 done; 1 bad usage; 2 no such job; 3 the job is not held for its billing
codes; 4 the print server refused you (not your job); 5 the print server cannot be
reached or does not answer; 6 the panel does not take a code as given; 7 anything else.
)";

struct Invocation {
    std::string server;  // "" : the usual one
    bool list = false, help = false, version = false, hold = false;
    std::optional<std::string> mainCode, subCode, cancel, job;
};

// The job number of JOB ("12" or "Office-12"); none when it is neither.
std::optional<int> jobNumber(std::string_view text) {
    const std::size_t dash = text.rfind('-');
    if (dash != std::string_view::npos) text.remove_prefix(dash + 1);
    if (text.empty() || text.size() > 9) return std::nullopt;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

Result<Invocation> readInvocation(int argc, char** argv) {
    Invocation invocation;
    std::vector<std::string> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!options || argument.empty() || argument[0] != '-' || argument == "-") {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options = false;
            continue;
        }
        // --name VALUE, --name=VALUE; -h VALUE, -hVALUE
        std::string name = argument;
        std::optional<std::string> value;
        if (argument.starts_with("--")) {
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            value = argument.substr(2);
        }
        auto needValue = [&]() -> Result<std::string> {
            if (value) return *value;
            if (i + 1 >= argc) return Failure{name + " needs a value"};
            return std::string(argv[++i]);
        };
        auto noValue = [&]() -> Status {
            if (value) return Failure{name + " takes no value"};
            return {};
        };
        Status read;
        if (name == "-h") {
            Result<std::string> server = needValue();
            if (server && server->empty()) return Failure{name + " needs a server, not ''"};
            if (server) invocation.server = *server;
            read = server ? Status() : server.failure();
        } else if (name == "--main-code" || name == "--sub-code" || name == "--cancel") {
            Result<std::string> given = needValue();
            if (!given) return given.failure();
            (name == "--main-code"  ? invocation.mainCode
             : name == "--sub-code" ? invocation.subCode
                                    : invocation.cancel) = *given;
        } else if (name == "--list" || name == "--hold" || name == "--help" ||
                   name == "--version") {
            read = noValue();
            (name == "--list"   ? invocation.list
             : name == "--hold" ? invocation.hold
             : name == "--help" ? invocation.help
                                : invocation.version) = true;
        } else {
            return Failure{"unknown option " + argument};
        }
        if (!read) return read.failure();
    }
    if (invocation.help || invocation.version) return invocation;
    // (the extra argument is not shown: it may be a code given without its option)
    if (operands.size() > 1) return Failure{"one JOB at a time"};
    if (!operands.empty()) invocation.job = operands.front();
    const int actions =
        (invocation.list ? 1 : 0) + (invocation.cancel ? 1 : 0) + (invocation.job ? 1 : 0);
    if (actions == 0) return Failure{"give a JOB to release, --list or --cancel JOB"};
    if (actions > 1) return Failure{"give one of a JOB to release, --list and --cancel JOB"};
    if (!invocation.job && (invocation.mainCode || invocation.subCode || invocation.hold))
        return Failure{"--main-code, --sub-code and --hold go with a JOB to release"};
    if (invocation.subCode && !invocation.mainCode)
        return Failure{"--sub-code needs --main-code (the panel's sub code needs a main code)"};
    if (invocation.mainCode && invocation.mainCode->empty())
        return Failure{"--main-code needs a code, not ''"};
    for (const std::optional<std::string>& job : {invocation.job, invocation.cancel})
        if (job && !jobNumber(*job))
            return Failure{"'" + *job + "' is not a job (a number, or QUEUE-NUMBER)"};
    return invocation;
}

// ---- the list ------------------------------------------------------------------------------

// The characters (code points) of UTF-8 text: the columns a terminal gives it, near enough.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

int list(const Invocation& invocation) {
    Result<std::vector<heldjobs::HeldJob>> held = heldjobs::heldForCodes(invocation.server, "");
    if (!held) return fail(held.reason(), exitOf(heldjobs::refusalOf(held.failure())));
    const std::string server = visibleText(heldjobs::serverName(invocation.server));
    if (held->empty()) {
        std::printf("No jobs of yours are held for their billing codes on %s.\n", server.c_str());
        return kDone;
    }
    std::vector<std::vector<std::string>> rows = {{"SERVER", "JOB", "QUEUE", "TITLE", "REASON"}};
    for (const heldjobs::HeldJob& job : *held)
        rows.push_back({server, std::to_string(job.id), visibleText(job.queue),
                        visibleText(job.title), visibleText(heldjobs::readableReason(job.reason))});
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], characters(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line.append(widths[i] - characters(row[i]) + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
    return kDone;
}

// ---- the record ------------------------------------------------------------------------------

using JobOptions = std::vector<std::pair<std::string, std::string>>;

struct Codes {
    std::string main;
    std::optional<std::string> sub;
    bool hold = false;
};

// Why the panel could not make the record (its own reason where it gives one), and whether it is
// the panel's refusal of a code (kCodeRefused) or anything else (kOther).
struct NotMade {
    std::string reason;
    int status = kOther;
};

std::optional<ControlState> control(const PrintDialog& dialog, std::string_view name) {
    for (ControlState& state : dialog.controls())
        if (state.name == name) return state;
    return std::nullopt;
}

DialogStep step(DialogStep::Kind kind, std::string control, std::string text = {}) {
    // the step's source names the control alone: a step's text, a code, is never shown
    DialogStep made{kind, control, std::move(text), {}, {}};
    made.source = control;
    return made;
}

// Sets the panel's button `name` (a check box or the hold) to `wanted` as a person does, by
// clicking it; the reason when it cannot be.
Status setButton(PrintDialog& dialog, std::string_view name, long wanted) {
    std::optional<ControlState> now = control(dialog, name);
    if (!now || !now->loaded) return Failure{"the panel has no " + std::string(name)};
    if (now->state == wanted) return {};
    if (!now->enabled) return Failure{"the panel's " + std::string(name) + " is dimmed"};
    if (Status clicked = dialog.run(step(DialogStep::Kind::Click, std::string(name))); !clicked)
        return clicked;
    if (control(dialog, name)->state != wanted)
        return Failure{"the panel's " + std::string(name) + " did not change"};
    return {};
}

// Types `code` into the panel's field `name` in place of what it holds, as a person does; the
// reason when the field does not end up holding it (its formatter refused part of it).
std::optional<NotMade> typeCode(PrintDialog& dialog, std::string_view name, std::string_view what,
                                const std::string& code) {
    for (DialogStep::Kind kind : {DialogStep::Kind::SelectAll, DialogStep::Kind::Type})
        if (Status ran = dialog.run(step(kind, std::string(name), code)); !ran)
            return NotMade{ran.reason(), kOther};
    if (const std::vector<std::string> messages = dialog.takeMessages(); !messages.empty())
        return NotMade{"the panel's " + std::string(what) + " field: " + messages.front(),
                       kCodeRefused};
    const std::string held = control(dialog, name)->text.value_or("");
    if (held == code) return std::nullopt;
    if (code.starts_with(held))
        return NotMade{"the panel's " + std::string(what) + " field takes at most " +
                           std::to_string(characters(held)) + " characters; the " +
                           std::string(what) + " has " + std::to_string(characters(code)),
                       kCodeRefused};
    return NotMade{"the panel's " + std::string(what) + " field did not take the " +
                       std::string(what) + " as given",
                   kCodeRefused};
}

// The decoded code the record holds under `key`; none when it holds none.
std::optional<std::string> recordCode(const PrintDialog& dialog, std::string_view key) {
    for (const RecordEntry& entry : dialog.record())
        if (entry.key == key)
            return entry.value ? entry.decoded.value_or("") : std::optional<std::string>();
    return std::nullopt;
}

// The record the panel makes for `codes`, as job options: the panel is opened on `queue` with
// the queue's PPD, as a print dialog opens it, worked as a person works it, and printed.
struct Record {
    JobOptions options;
    std::optional<NotMade> notMade;
};

Record makeRecord(const std::string& queue, const Codes& codes) {
    auto notMade = [](std::string reason, int status = kOther) {
        return Record{{}, NotMade{std::move(reason), status}};
    };
    Result<std::unique_ptr<CupsQueue>> found = CupsQueue::find(queue);
    if (!found) return notMade(found.reason());
    Result<std::optional<std::filesystem::path>> ppd = (*found)->fetchPPD();
    if (!ppd) return notMade(ppd.reason());

    DialogOptions options;
    options.bundle = defaultBundle(BC_DEFAULT_BUNDLE_DIR);
    options.ppd = *ppd;
    options.printer = queue;
    Result<std::unique_ptr<PrintDialog>> opened = PrintDialog::open(options);
    if (!opened) return notMade("cannot open the billing-code panel: " + opened.reason());
    PrintDialog& dialog = **opened;
    dialog.openAsDialogDoes();

    // In the order a person works the panel: the main code's box and field, the sub code's, then
    // the hold, which locks them.
    if (Status set = setButton(dialog, "mainCodeCB", 1); !set) return notMade(set.reason());
    if (auto refused = typeCode(dialog, "mainCodeText", "main code", codes.main))
        return Record{{}, *refused};
    if (Status set = setButton(dialog, "subCodeCB", codes.sub ? 1 : 0); !set)
        return notMade(set.reason());
    if (codes.sub)
        if (auto refused = typeCode(dialog, "subCodeText", "sub code", *codes.sub))
            return Record{{}, *refused};
    if (Status set = setButton(dialog, "holdButton", codes.hold ? 1 : 0); !set)
        return notMade(set.reason());
    if (Status printed = dialog.print(); !printed) return notMade(printed.reason(), kCodeRefused);

    // The record holds each code's bytes in the system encoding, at most 32 of them: a code that
    // encoding cannot hold whole is not the code given.
    for (const auto& [key, what, code] :
         {std::tuple{printcheck::kMainCodeKey, "main code", std::optional(codes.main)},
          std::tuple{printcheck::kSubCodeKey, "sub code", codes.sub}}) {
        if (recordCode(dialog, key) != code)
            return notMade(std::string("the panel cannot write the ") + what +
                               " into the record as given: in the system encoding (the "
                               "locale's character set, or PDE_SYSTEM_ENCODING) it is longer "
                               "than 32 bytes or holds characters that encoding lacks",
                           kCodeRefused);
    }
    printcheck::RecordReport report = dialog.verify();
    if (!report.ok())
        return notMade("the panel's record does not pass the printing side's check: " +
                       report.faults.front());
    Record record;
    for (const RecordEntry& entry : dialog.record())
        if (entry.value && entry.text) record.options.emplace_back(entry.key, *entry.value);
    return record;
}

// ---- release and cancel ----------------------------------------------------------------------

// A line of the input after `prompt` on the terminal, without its line end; none at its end.
std::optional<std::string> ask(const char* prompt) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The codes given, or asked for on a terminal; the exit status when there are none.
Result<Codes> codesOf(const Invocation& invocation) {
    Codes codes;
    codes.hold = invocation.hold;
    if (invocation.mainCode) {
        codes.main = *invocation.mainCode;
        codes.sub = invocation.subCode;
        return codes;
    }
    if (!isatty(STDIN_FILENO))
        return Failure{
            "give the codes with --main-code (and --sub-code): the input is no "
            "terminal to ask them on"};
    std::optional<std::string> main = ask("Main code: ");
    if (!main || main->empty()) return Failure{"no main code given"};
    codes.main = *main;
    std::optional<std::string> sub = ask("Sub code (empty: none): ");
    if (sub && !sub->empty()) codes.sub = *sub;
    return codes;
}

int release(const Invocation& invocation) {
    const int id = *jobNumber(*invocation.job);
    // The job first: a job that cannot be released is told before any code is asked for.
    Result<heldjobs::HeldJob> held = heldjobs::job(invocation.server, id);
    if (!held) return fail(held.reason(), exitOf(heldjobs::refusalOf(held.failure())));
    const std::string job = "job " + std::to_string(id) + " on the print server at " +
                            heldjobs::serverName(invocation.server);
    if (!held->heldForCodes)
        return fail(job + " is not held for its billing codes: it is " + heldjobs::stateText(*held),
                    kNotHeld);

    Result<Codes> codes = codesOf(invocation);
    if (!codes) return usageError(codes.reason());
    Record record = makeRecord(held->queue, *codes);
    if (record.notMade) return fail(record.notMade->reason, record.notMade->status);

    const heldjobs::Outcome outcome = heldjobs::release(invocation.server, id, record.options);
    if (!outcome.done()) return fail(outcome.message, exitOf(outcome.refusal));
    say(job +
        " released with its billing codes; its queue checks them again (--list shows it "
        "if it is held again)");
    return kDone;
}

int cancel(const Invocation& invocation) {
    const int id = *jobNumber(*invocation.cancel);
    const heldjobs::Outcome outcome = heldjobs::cancel(invocation.server, id);
    if (!outcome.done()) return fail(outcome.message, exitOf(outcome.refusal));
    say("job " + std::to_string(id) + " on the print server at " +
        heldjobs::serverName(invocation.server) + " cancelled");
    return kDone;
}

int run(int argc, char** argv) {
    // What the platform refuses (a damaged strings table, a bad setting) is shown, as a dialog
    // would show it.
    setDiagnosticHandler([](std::string_view reason) { say(std::string(reason)); });
    Result<Invocation> invocation = readInvocation(argc, argv);
    if (!invocation) return usageError(invocation.reason());
    if (invocation->help) {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    if (invocation->version) {
        std::printf("%s %s\n", kProgram, BC_VERSION);
        return kDone;
    }
    // The server for every call, the queue's look-up among them (host/CupsJob.h asks libcups's
    // cupsServer()), as lp's -h sets it.
    if (!invocation->server.empty()) cupsSetServer(invocation->server.c_str());
    int status = kDone;
    if (invocation->list)
        status = list(*invocation);
    else if (invocation->cancel)
        status = cancel(*invocation);
    else
        status = release(*invocation);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail("cannot write the output", kOther);
    return status;
}

// Every outcome has its own status; one that escapes is anything else (kOther), not a usage
// error, which frontEndMain would make it.
int guarded(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        return fail(failure.what(), kOther);
    } catch (...) {
        return fail("unexpected failure", kOther);
    }
}

}  // namespace

int main(int argc, char** argv) { return frontEndMain(kProgram, argc, argv, guarded); }
