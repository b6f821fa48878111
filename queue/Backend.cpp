/*
 * Stands as a CUPS backend in front of the real one: it judges a job's billing-code record by the
 * queue's policy, accounts the verdict in the journal and only then starts the real backend with
 * the job's arguments. backendMain chooses between device discovery, a listing of the policies and
 * a job, which runJob carries through. The exit status tells cupsd whether the job is done,
 * failed, cancelled or held, and standard error carries the messages. A job that prints is
 * recorded twice, before the run and again with its page count and backend status.
 */
#include "queue/Backend.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/FileDescriptor.h"
#include "base/VisibleText.h"
#include "journal/Journal.h"
#include "queue/CodeList.h"
#include "queue/Config.h"
#include "queue/Decision.h"
#include "queue/JobOptions.h"
#include "queue/PageCounter.h"
#include "queue/RealBackend.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace queue {

namespace {

// cupsd takes a message's level from the prefix of its line on standard error. This overload
// expects the prefix to be there already; the one below has logLine build the line.
void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
void say(std::string_view level, const std::string& text) { say(logLine(level, text)); }

std::string serverRoot() {
    const char* root = std::getenv("CUPS_SERVERROOT");
    // A variable that is set but empty counts as unset.
    return root && *root ? root : "/etc/cups";
}

std::string serverBin() {
    const char* bin = std::getenv("CUPS_SERVERBIN");
    return bin && *bin ? bin : "/usr/lib/cups";
}

// The configuration: the file's, the defaults when there is no file, or why it cannot be used.
Result<Config> loadConfig() {
    const std::string path = serverRoot() + "/billingcode.conf";
    Result<std::string> text = readSmallFile(path, kMaxConfigBytes);
    if (!text) {
        // The defaults apply only when the file does not exist. One that is there but cannot be
        // read is a failure, because falling back would silently drop the administrator's policy.
        if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) return Config{};
        return Failure{path + ": " + text.reason()};
    }
    Result<Config> config = parseConfig(*text);
    if (!config) return Failure{path + ": " + config.reason()};
    return config;
}

std::string serverName(const Config& config) {
    if (!config.serverName.empty()) return config.serverName;
    // gethostname may leave a cut name without its terminating zero. It is offered one byte less
    // than the buffer, so the last zero of the initialiser remains.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

// The printer's own status after a refusal: cupsd shows a backend's last message as the
// printer's state to every user, and the refusal is the job's, not the printer's. The job keeps
// the refusal (cupsd keeps a job's most severe message as its job-printer-state-message).
void clearPrinterMessage() { say("INFO: "); }

// What the journal's last record did that the administrator should know (a PostgreSQL journal
// whose server did not take the entry kept it in its spool): a warning in the job's log, not in
// the printer's state, which every user sees. The job goes on as its verdict says: an entry in
// the spool is accounted, and goes on to the database later.
void sayNotice(const journal::Journal& journal) {
    const std::string notice = journal.notice();
    if (notice.empty()) return;
    say("WARNING", "journal: " + notice +
                       "; the spool goes on to the database with a later job or with "
                       "billingcode-report --flush");
    clearPrinterMessage();
}

// The whole text must be a number in range: "12" gives 12, while "", "12a" and an overflowing
// value give `fallback`. errno is cleared first because strtoll does not reset it on success.
std::int64_t number(const char* text, std::int64_t fallback) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno || end == text || *end) return fallback;
    return value;
}

// Prints the policies in effect without touching a job. An unusable code list is shown in its
// queue's line and does not change the exit status; a name without a section shows the defaults.
int showPolicy(int argc, char** argv) {
    Result<Config> config = loadConfig();
    if (!config) {
        std::fprintf(stderr, "billingcode: %s\n", visibleText(config.reason()).c_str());
        return 1;
    }
    std::printf("journal: %s\nserver: %s\n",
                visibleText(journal::redactedLocation(config->journal)).c_str(),
                visibleText(serverName(*config)).c_str());
    auto show = [](const char* queue, const QueuePolicy& policy) {
        std::printf("%s: policy %s, on refusal %s", queue, policyName(policy.policy),
                    onRefusalName(policy.onRefusal));
        if (policy.codes.empty()) {
            std::printf(", no code list\n");
            return;
        }
        std::printf(", codes %s", visibleText(policy.codes).c_str());
        Result<std::string> text = readSmallFile(policy.codes, kMaxConfigBytes);
        // A failure to read is carried into the list's result, so one branch below reports both
        // unreadable and malformed files.
        Result<CodeList> list = text ? parseCodeList(*text) : Result<CodeList>(text.failure());
        if (list)
            std::printf(" (%zu main codes)\n", list->size());
        else
            std::printf(" (unusable: %s)\n", visibleText(list.reason()).c_str());
    };
    if (argc > 0) {
        for (int i = 0; i < argc; ++i)
            show(visibleText(argv[i]).c_str(), config->policyFor(argv[i]));
    } else {
        show("other queues", config->defaults);
        for (const QueueSection& section : config->queues)
            show(visibleText(section.name).c_str(), config->policyFor(section.name));
    }
    // Output is buffered, so a full disk or a closed pipe may show up only at the flush.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The pages of the document in `path`, read through once.
std::optional<std::int64_t> countFile(const char* path) {
    UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    PageCounter counter;
    // Static to keep 64 KiB off the stack, which also means two threads must not count at once.
    static char buffer[65536];
    for (;;) {
        const Result<std::size_t> got = readSome(file.get(), buffer, sizeof buffer);
        // A read error gives no count at all, not the pages seen so far.
        if (!got) return std::nullopt;
        if (*got == 0) break;
        counter.feed(buffer, *got);
    }
    counter.finish();
    return counter.pages();
}

// Expects argc to be 6 or 7, as backendMain checks: job id, user, title, copies, options and
// perhaps a file. An unusable configuration or journal holds the job, while trouble with the real
// backend's device, account or start returns kBackendFailed.
int runJob(int argc, char** argv) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const char* deviceUri = std::getenv("DEVICE_URI");
    // By CUPS convention argv[0] carries the device URI as well, so it serves when the variable is
    // missing.
    Result<RealDevice> device = realDevice(deviceUri ? deviceUri : argv[0], argv[0]);
    if (!device) {
        say("ERROR", device.reason());
        return kBackendFailed;
    }
    Result<Config> config = loadConfig();
    if (!config) {
        // Without its configuration the server cannot know the queue's policy or its journal:
        // the job waits for the administrator rather than print unaccounted.
        say("ERROR", "cannot use the configuration (" + config.reason() + "); the job is held");
        clearPrinterMessage();
        return kBackendHold;
    }
    const char* printer = std::getenv("PRINTER");
    // Without PRINTER the name is empty. The parser accepts no section with an empty name, so the
    // defaults then apply.
    const std::string queueName = printer ? printer : "";
    const QueuePolicy policy = config->policyFor(queueName);

    const JobOptions options(argv[5]);
    const RecordReport report = checkRecord(options.recordLookup());
    CodesForQueue codes;
    std::optional<CodeList> list;
    // With the policy off the list is not read, so a broken list file cannot matter to such a
    // queue.
    if (!policy.codes.empty() && policy.policy != Policy::Off) {
        Result<std::string> text = readSmallFile(policy.codes, kMaxConfigBytes);
        Result<CodeList> parsed = text ? parseCodeList(*text) : Result<CodeList>(text.failure());
        if (parsed) {
            list = std::move(*parsed);
            // Points into `list`, which is declared outside this block so that it is still there
            // when decide uses it.
            codes.list = &*list;
        } else {
            // An unusable list does not end the job here; its reason goes to decide along with the
            // record.
            codes.unreadable = policy.codes + ": " + parsed.reason();
        }
    }
    Decision decision = decide(report, policy, codes);
    for (const std::string& line : decision.log) say(line);

    journal::Entry entry;
    entry.time = now;
    entry.server = serverName(*config);
    entry.queue = queueName;
    entry.jobId = number(argv[1], 0);
    entry.user = argv[2];
    entry.title = argv[3];
    // "0", a negative count and unreadable text are all entered as one copy.
    entry.copies = std::max<std::int64_t>(1, number(argv[4], 1));
    entry.mainCode = mainCodeOf(report);
    entry.subCode = subCodeOf(report);
    entry.hold = report.hold.value_or(false);
    entry.verdict = decision.verdict;
    entry.reason = decision.reason;
    const bool fromFile = argc == 7;
    // A file can be read ahead of printing. Standard input can be read only once, so its pages are
    // counted while the document passes to the real backend.
    if (fromFile && decision.prints()) entry.pages = countFile(argv[6]);

    // Accounted before anything prints: a job the journal cannot take waits.
    journal::OpenOptions journalOptions;
    if (config->spool) journalOptions.spool = *config->spool;
    Result<std::unique_ptr<journal::Journal>> opened =
        journal::openJournal(config->journal, journalOptions);
    // A journal that does not open and one that refuses the entry take the same path: the job is
    // held.
    Status recorded = opened ? (*opened)->record(entry) : Status(opened.failure());
    if (!recorded) {
        say("ERROR",
            "cannot account the job in the journal (" + recorded.reason() + "); the job is held");
        clearPrinterMessage();
        return kBackendHold;
    }
    sayNotice(**opened);
    // A refused job has its journal entry by now; what remains is to tell cupsd whether to keep or
    // cancel it.
    if (!decision.prints()) {
        clearPrinterMessage();
        return decision.verdict == journal::Verdict::Held ? kBackendHold : kBackendCancel;
    }

    RealRun run;
    run.program = serverBin() + "/backend/" + device->scheme;
    run.argv.push_back(device->argv0);
    for (int i = 1; i < argc; ++i) run.argv.emplace_back(argv[i]);
    run.environment = backendEnvironment(environ, device->uri);
    run.documentOnStdin = !fromFile;
    // Only root can change to another account, so otherwise the real backend runs as the current
    // user. If cups-files.conf cannot be read, cupsAccount gets an empty text.
    if (geteuid() == 0 && !runsAsRoot(run.program)) {
        Result<std::string> files =
            readSmallFile(serverRoot() + "/cups-files.conf", kMaxConfigBytes);
        Result<BackendAccount> account = cupsAccount(files ? *files : std::string());
        if (!account) {
            say("ERROR", "cannot run the real backend as cupsd would: " + account.reason());
            return kBackendFailed;
        }
        run.account = *account;
    }
    // Sends out whatever is still buffered before the real backend writes messages of its own.
    std::fflush(stderr);
    PageCounter counter;
    Result<RealOutcome> outcome = runRealBackend(run, counter);
    if (!outcome) {
        say("ERROR", outcome.reason());
        return kBackendFailed;
    }
    if (!outcome->copyFailure.empty()) say("ERROR", outcome->copyFailure);
    if (outcome->signal)
        say("ERROR", "the real backend ended by signal " + std::to_string(*outcome->signal));
    if (!fromFile) entry.pages = counter.pages();
    // A run ended by SIGTERM (15) is entered as 128 + 15 = 143, the way shells number such
    // endings.
    entry.backendStatus = outcome->signal ? 128 + *outcome->signal : outcome->status;
    // Records the same entry again, completed. A failure here is only logged: the document has
    // been handed over, and holding the job now could get it printed a second time.
    if (Status again = (*opened)->record(entry); !again)
        say("ERROR", "the job printed, but its backend status could not be accounted (" +
                         again.reason() + ")");
    else
        sayNotice(**opened);
    return outcome->status;
}

}  // namespace

int backendMain(int argc, char** argv) {
    // Writing to a pipe whose reader has gone then returns an error instead of ending the process,
    // which still has the outcome to record.
    signal(SIGPIPE, SIG_IGN);
    if (argc <= 1) return kBackendOk;  // discovery: no devices of its own
    if (std::strcmp(argv[1], "--show-policy") == 0) return showPolicy(argc - 2, argv + 2);
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr,
                     "Usage: billingcode job-id user title copies options [file]\n"
                     "       billingcode --show-policy [QUEUE...]\n");
        return kBackendFailed;
    }
    return runJob(argc, argv);
}

}  // namespace queue
