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
#include "base/FileRead.h"
#include "base/Text.h"
#include "base/VisibleText.h"
#include "conf/Config.h"
#include "conf/FileTrust.h"
#include "journal/Journal.h"
#include "journal/Money.h"
#include "queue/AccountOptions.h"
#include "queue/CodeList.h"
#include "queue/Copies.h"
#include "queue/Decision.h"
#include "queue/Impressions.h"
#include "queue/JobOptions.h"
#include "queue/PageCounter.h"
#include "queue/RealBackend.h"

extern char** environ;

namespace queue {

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
void say(std::string_view level, const std::string& text) { say(logLine(level, text)); }

std::string serverBin() {
    const char* bin = std::getenv("CUPS_SERVERBIN");
    return bin && *bin ? bin : "/usr/lib/cups";
}

// The queue's code list, read only when it may be trusted (conf/FileTrust.h), as the report reads
// it (conf/Accounts.h); the reason names the list.
Result<CodeList> loadCodeList(const std::string& path) { return conf::loadAccounts(path); }

// Whether the files the journal keeps may be trusted (conf/FileTrust.h): an SQLite journal's
// file, or a PostgreSQL journal's spool (the database itself is its server's to guard).
Status checkJournalFiles(const conf::Config& config) {
    if (!journal::isPostgresLocation(config.journal))
        return conf::checkDatabasePath(config.journal);
    const std::string spool = config.spool.value_or(journal::kDefaultSpool);
    if (spool.empty()) return {};
    Status trusted = conf::checkDatabasePath(spool);
    if (!trusted) return trusted.failure().within("the spool");
    return {};
}

std::string serverName(const conf::Config& config) {
    if (!config.serverName.empty()) return config.serverName;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

// The printer's own status after a refusal: cupsd shows a backend's last message as the
// printer's state to every user, and the refusal is the job's, not the printer's. The job keeps
// the refusal (cupsd keeps a job's most severe message as its job-printer-state-message).
void clearPrinterMessage() { say("INFO: "); }

// How a job held for its codes tells so, apart from a hold that is the administrator's (a code
// list that cannot be read, a journal that failed): by the PWG 5100.7 keyword of its hold,
// account-info-needed (the job has no usable main code) or account-authorization-failed (the
// queue refuses the one it has). The keyword ends the refusal's ERROR line, which cupsd keeps as
// the job's job-printer-state-message for its owner and their programs to read
// (client/heldjobs), and goes to cupsd in a JOBSTATE line, which makes cupsd's own message of
// the hold (its log, the job's state-change event) say which it is. cupsd (2.4) then gives every
// held job the job-state-reasons job-hold-until-specified, so the message is where the keyword
// lasts. Null for a hold that is the administrator's, and for a job that is not held.
const char* heldForCodesReason(const Decision& decision) {
    if (decision.verdict != journal::Verdict::Held || decision.serverFault) return nullptr;
    switch (decision.reason) {
    case journal::Reason::None:
    case journal::Reason::JournalFailed:
        return nullptr;
    case journal::Reason::MissingRecord:
    case journal::Reason::CodeNotRequired:
        return "account-info-needed";
    default:  // a code the queue refuses: not listed, not the user's, an inconsistent record
        return "account-authorization-failed";
    }
}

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

std::int64_t number(const char* text, std::int64_t fallback) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno || end == text || *end) return fallback;
    return value;
}

// The queues cupsd has, by its printers.conf (root's alone: none when it cannot be read). A
// server without the file has no queues.
std::optional<std::vector<std::string>> cupsdQueues() {
    Result<std::string> text =
        readSmallFile(conf::serverRoot() + "/printers.conf", conf::kMaxConfigBytes);
    if (text) return conf::printerNames(*text);
    if (text.kind() == FailureKind::NotFound) return std::vector<std::string>{};
    return std::nullopt;
}

// A queue's prices (Impressions.h) from its policy.
Prices pricesOf(const conf::QueuePolicy& policy) {
    return {policy.pricePerImpression, policy.pricePerSheet, policy.pricePerColourImpression,
            policy.pricePerJob};
}

// A price of ten-thousandths as text, with the currency's decimals at least: "0.05", "0.005".
std::string priceText(std::int64_t tenThousandths, const std::string& currency) {
    std::string text = journal::formatDecimal(tenThousandths, kPriceDecimals);
    const std::size_t keep = static_cast<std::size_t>(journal::currencyDecimals(currency));
    const std::size_t point = text.find('.');
    while (text.size() > point + 1 + keep && text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// What --show-policy says of a queue's prices.
std::string pricesText(const conf::QueuePolicy& policy, const std::string& currency) {
    const Prices prices = pricesOf(policy);
    if (!prices.any()) return "no prices";
    std::string text = "prices in " + currency + ":";
    const auto add = [&](const std::optional<std::int64_t>& price, const char* what) {
        if (price) text += " " + priceText(*price, currency) + " " + what + ",";
    };
    add(prices.perImpression, "an impression");
    add(prices.perSheet, "a sheet");
    add(prices.perColourImpression, "more a colour impression");
    add(prices.perJob, "a job");
    text.pop_back();
    return text;
}

int showPolicy(int argc, char** argv) {
    Result<conf::Config> config = conf::loadConfig();
    if (!config) {
        std::fprintf(stderr, "billingcode: %s\n", visibleText(config.reason()).c_str());
        return 1;
    }
    std::printf("journal: %s", visibleText(journal::redactedLocation(config->journal)).c_str());
    if (Status trusted = checkJournalFiles(*config); !trusted)
        std::printf(" (refused, every job is held: %s)", visibleText(trusted.reason()).c_str());
    std::printf("\nserver: %s\n", visibleText(serverName(*config)).c_str());
    const std::optional<std::vector<std::string>> queues = cupsdQueues();
    // Whether cupsd has `queue`; true when that cannot be known.
    auto cupsdHas = [&queues](std::string_view queue) {
        if (!queues) return true;
        for (const std::string& known : *queues)
            if (base::equalsIgnoringCase(known, queue)) return true;
        return false;
    };
    const std::string& currency = config->currency;
    auto show = [&currency](std::string_view queue, const conf::QueuePolicy& policy,
                            const char* note) {
        std::printf("%s: policy %s, on refusal %s", visibleText(queue).c_str(),
                    conf::policyName(policy.policy), conf::onRefusalName(policy.onRefusal));
        if (policy.codes.empty()) {
            std::printf(", no code list");
        } else {
            std::printf(", codes %s", visibleText(policy.codes).c_str());
            Result<CodeList> list = loadCodeList(policy.codes);
            if (list)
                std::printf(" (%zu main codes)", list->size());
            else
                std::printf(" (unusable, its jobs are held: %s)",
                            visibleText(list.reason()).c_str());
        }
        std::printf(", job-billing %s, account sub code %s, %s",
                    policy.acceptJobBilling ? "accept" : "ignore",
                    policy.accountSubCode ? "yes" : "no", pricesText(policy, currency).c_str());
        std::printf("%s\n", note);
    };
    bool missing = false;
    if (argc > 0) {
        for (int i = 0; i < argc; ++i) {
            const std::string_view queue = argv[i];
            if (!cupsdHas(queue)) {
                std::printf("%s: no such queue on this server (printers.conf)\n",
                            visibleText(queue).c_str());
                missing = true;
                continue;
            }
            bool hasSection = false;
            for (const conf::QueueSection& section : config->queues)
                hasSection = hasSection || base::equalsIgnoringCase(section.name, queue);
            show(queue, config->policyFor(queue),
                 hasSection ? "" : "; no <Queue> section: the server's default");
        }
    } else {
        show("other queues", config->defaults, "");
        for (const conf::QueueSection& section : config->queues)
            show(section.name, config->policyFor(section.name),
                 cupsdHas(section.name) ? "" : "; cupsd has no such queue");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
    return missing ? 1 : 0;
}

// The pages of the document in `path`, read through once.
std::optional<std::int64_t> countFile(const char* path) {
    UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    PageCounter counter;
    static char buffer[65536];
    for (;;) {
        const Result<std::size_t> got = readSome(file.get(), buffer, sizeof buffer);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        counter.feed(buffer, *got);
    }
    counter.finish();
    return counter.pages();
}

int runJob(int argc, char** argv) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const char* deviceUri = std::getenv("DEVICE_URI");
    Result<RealDevice> device = realDevice(deviceUri ? deviceUri : argv[0], argv[0]);
    if (!device) {
        say("ERROR", device.reason());
        return kBackendFailed;
    }
    Result<conf::Config> config = conf::loadConfig();
    if (!config) {
        // Without its configuration the server cannot know the queue's policy or its journal:
        // the job waits for the administrator rather than print unaccounted.
        say("ERROR", "cannot use the configuration (" + config.reason() + "); the job is held");
        clearPrinterMessage();
        return kBackendHold;
    }
    const char* printer = std::getenv("PRINTER");
    const std::string queueName = printer ? printer : "";
    const conf::QueuePolicy policy = config->policyFor(queueName);

    const JobOptions options(argv[5]);
    const printcheck::RecordReport report = printcheck::checkRecord(options.recordLookup());
    CodesForQueue codes;
    codes.user = argv[2];
    std::optional<CodeList> list;
    if (!policy.codes.empty() && policy.policy != conf::Policy::Off) {
        Result<CodeList> parsed = loadCodeList(policy.codes);
        if (parsed) {
            list = std::move(*parsed);
            codes.list = &*list;
        } else {
            codes.unreadable = parsed.reason();
        }
    }
    const char* jobBilling = options.find("job-billing");
    Decision decision =
        decide(report, policy, codes,
               jobBilling ? std::optional<std::string_view>(jobBilling) : std::nullopt);
    // A refusal's ERROR line becomes the job's message (cupsd keeps a job's first ERROR line), so
    // it is said once the journal has taken the job: a job the journal cannot take shows that.
    std::string refusal;
    for (const std::string& line : decision.log)
        if (!decision.prints() && line.starts_with("ERROR: "))
            refusal = line;
        else
            say(line);

    journal::Entry entry;
    entry.time = now;
    entry.server = serverName(*config);
    entry.queue = queueName;
    entry.jobId = number(argv[1], 0);
    entry.user = argv[2];
    entry.title = argv[3];
    // What the printer prints: the filters may have made every copy already (queue/Copies.h).
    const char* finalType = std::getenv("FINAL_CONTENT_TYPE");
    entry.copies = copiesPrinted(finalType ? finalType : "", number(argv[4], 1));
    if (const char* uuid = options.find("job-uuid")) entry.jobUuid = uuid;
    entry.mainCode = decision.mainCode;
    entry.subCode = decision.subCode;
    entry.hold = report.hold.value_or(false);
    entry.verdict = decision.verdict;
    entry.reason = decision.reason;
    const bool fromFile = argc == 7;
    if (fromFile && decision.prints()) entry.pages = countFile(argv[6]);
    const PrintLayout layout = layoutOf(options);
    entry.sides = layout.sides;
    entry.numberUp = layout.numberUp;
    entry.colorMode = layout.colorMode;
    entry.media = layout.media;
    // What the job prints and costs at the queue's prices now, once its pages are known; a job
    // that does not print has neither.
    const bool laidOut = numberUpApplied(finalType ? finalType : "");
    const Prices prices = pricesOf(policy);
    auto count = [&] {
        if (!decision.prints()) return;
        const std::optional<PrintCounts> counts =
            printCounts(entry.pages, layout, entry.copies, laidOut);
        entry.impressions = counts ? std::optional(counts->impressions) : std::nullopt;
        entry.sheets = counts ? std::optional(counts->sheets) : std::nullopt;
        entry.colourImpressions = counts ? std::optional(counts->colourImpressions) : std::nullopt;
        entry.amount.reset();
        entry.currency.clear();
        if (!counts || !prices.any()) return;
        Result<std::optional<std::int64_t>> amount =
            amountOf(*counts, prices, journal::currencyDecimals(config->currency));
        if (!amount) {
            say("WARNING", "the job is not priced: " + amount.reason());
            return;
        }
        entry.amount = *amount;
        entry.currency = config->currency;
    };
    count();

    // Accounted before anything prints: a job the journal cannot take waits, and so does one
    // whose journal another user could have made or could replace.
    journal::OpenOptions journalOptions;
    if (config->spool) journalOptions.spool = *config->spool;
    const Status trusted = checkJournalFiles(*config);
    Result<std::unique_ptr<journal::Journal>> opened =
        trusted ? journal::openJournal(config->journal, journalOptions)
                : Result<std::unique_ptr<journal::Journal>>(trusted.failure());
    Status recorded = opened ? (*opened)->record(entry) : Status(opened.failure());
    if (!recorded) {
        say("ERROR",
            "cannot account the job in the journal (" + recorded.reason() + "); the job is held");
        if (!refusal.empty()) say(refusal);
        clearPrinterMessage();
        return kBackendHold;
    }
    sayNotice(**opened);
    if (!decision.prints()) {
        const char* heldFor = heldForCodesReason(decision);
        if (!refusal.empty()) say(heldFor ? refusal + " (" + heldFor + ")" : refusal);
        if (heldFor) say(std::string("JOBSTATE: ") + heldFor);
        clearPrinterMessage();
        return decision.verdict == journal::Verdict::Held ? kBackendHold : kBackendCancel;
    }

    RealRun run;
    run.program = serverBin() + "/backend/" + device->scheme;
    run.argv.push_back(device->argv0);
    for (int i = 1; i < argc; ++i) run.argv.emplace_back(argv[i]);
    // A job whose record (or job-billing) passed the queue's check with a main code bills that
    // code: the printer is told it, and the job's user, as the standard accounting attributes
    // (queue/AccountOptions.h).
    if (policy.policy != conf::Policy::Off && decision.reason == journal::Reason::None &&
        !entry.mainCode.empty())
        run.argv[5] = withAccount(
            argv[5], accountIdOf(entry.mainCode, policy.accountSubCode ? entry.subCode : ""),
            argv[2]);
    run.environment = backendEnvironment(environ, device->uri);
    run.documentOnStdin = !fromFile;
    // A backend that does not start has failed, and the journal says so: an entry without a
    // backend status is a job still printing.
    auto notStarted = [&](const std::string& why) {
        say("ERROR", why);
        entry.backendStatus = kBackendFailed;
        if (Status again = (*opened)->record(entry); !again)
            say("ERROR", "the real backend did not start, and that could not be accounted (" +
                             again.reason() + ")");
        else
            sayNotice(**opened);
        return kBackendFailed;
    };
    // What cupsd checks of a backend, and whether it runs it as root, both read from the file
    // that is then run; when the wrapper is not root, cupsd's checks of owner and mode do not
    // apply (as for a cupsd that runs as a user).
    const bool asRootServer = geteuid() == 0;
    Result<BackendFile> file = openBackend(run.program, asRootServer);
    if (!file) return notStarted("cannot run the real backend " + file.reason());
    run.file = file->descriptor.get();
    if (asRootServer && !file->asRoot) {
        Result<std::string> files =
            readSmallFile(conf::serverRoot() + "/cups-files.conf", conf::kMaxConfigBytes);
        Result<BackendAccount> account = cupsAccount(files ? *files : std::string());
        if (!account)
            return notStarted("cannot run the real backend as cupsd would: " + account.reason());
        run.account = *account;
    }
    std::fflush(stderr);
    PageCounter counter;
    Result<RealOutcome> outcome = runRealBackend(run, counter);
    if (!outcome) return notStarted(outcome.reason());
    if (!outcome->copyFailure.empty()) say("ERROR", outcome->copyFailure);
    if (outcome->signal)
        say("ERROR", "the real backend ended by signal " + std::to_string(*outcome->signal));
    if (!fromFile) entry.pages = counter.pages();
    count();
    entry.backendStatus = outcome->signal ? 128 + *outcome->signal : outcome->status;
    if (Status again = (*opened)->record(entry); !again)
        say("ERROR", "the job printed, but its backend status could not be accounted (" +
                         again.reason() + ")");
    else
        sayNotice(**opened);
    return outcome->status;
}

}  // namespace

int backendMain(int argc, char** argv) {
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
