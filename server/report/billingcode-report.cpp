// billingcode-report: the totals of a print server's journal, or the hand-over of its spool.
// See billingcode-report(1).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "base/VisibleText.h"
#include "conf/Config.h"
#include "journal/Journal.h"
#include "report/Report.h"

namespace {

constexpr int kBadUse = 2;  // a bad option, or a journal or configuration that cannot be read
constexpr int kFailed = 1;  // the report could not be written, or the spool not sent

constexpr const char* kHelp =
    "Usage: billingcode-report [--from DATE] [--to DATE] [--utc] [--all]\n"
    "                          [--csv | --json] [--journal LOCATION]\n"
    "       billingcode-report --flush [--journal LOCATION] [--spool FILE]\n"
    "\n"
    "Totals of the jobs in the journal that printed (the real backend ended with status 0) by\n"
    "main code, by main and sub code, by user, by queue, by day and by server: jobs, pages (and\n"
    "the jobs whose pages are unknown) and copies times pages. The jobs that did not print\n"
    "(refused by the policy, failed, no outcome yet) follow apart, by outcome and why.\n"
    "\n"
    "  --from DATE        the first day counted (YYYY-MM-DD); default: the first entry\n"
    "  --to DATE          the last day counted, whole; default: the last entry\n"
    "  --utc              days in UTC; default: the local time zone (TZ)\n"
    "  --all              also group the jobs that did not print as the totals are, apart\n"
    "  --csv, --json      the report as CSV or JSON; default: an aligned table\n"
    "  --journal LOCATION an SQLite file or a PostgreSQL location (postgresql://... or\n"
    "                     host=... dbname=...); default: the Journal line of\n"
    "                     $CUPS_SERVERROOT/billingcode.conf, else " /* keep */
    "/var/lib/billingcode/journal.sqlite\n"
    "  --flush            send the entries a PostgreSQL journal's spool holds to its server\n"
    "  --spool FILE       the spool; default: the Spool line (without --journal), else "
    "/var/lib/billingcode/spool.sqlite\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 done, 1 the report could not be written or the spool not sent,\n"
    "2 a bad option, or a journal or configuration that cannot be read.\n";

void complain(const std::string& text) {
    std::fprintf(stderr, "billingcode-report: %s\n", visibleText(text).c_str());
}

// Writes `text` to standard output; false when it could not be written whole.
bool emit(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

struct Options {
    report::ReportScope scope;
    report::ReportFormat format = report::ReportFormat::Table;
    std::string journal, spool;
    bool journalGiven = false, spoolGiven = false, flush = false, help = false;
};

// The options, or the reason they are refused.
Result<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool formatGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i], value;
        bool hasValue = false;
        if (const std::size_t equals = option.find('=');
            option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
            hasValue = true;
        }
        const auto takeValue = [&]() -> Result<std::string> {
            if (hasValue) return value;
            if (i + 1 >= argc) return Failure{option + " needs a value"};
            return std::string(argv[++i]);
        };
        const auto flag = [&](bool* target) -> Status {
            if (hasValue) return Failure{option + " takes no value"};
            *target = true;
            return {};
        };
        Status status;
        if (option == "--from" || option == "--to" || option == "--journal" ||
            option == "--spool") {
            Result<std::string> taken = takeValue();
            if (!taken) return taken.failure();
            if (option == "--from") options.scope.from = *taken;
            if (option == "--to") options.scope.to = *taken;
            if (option == "--journal") {
                options.journal = *taken;
                options.journalGiven = true;
            }
            if (option == "--spool") {
                options.spool = *taken;
                options.spoolGiven = true;
            }
        } else if (option == "--csv" || option == "--json") {
            if (hasValue) return Failure{option + " takes no value"};
            if (formatGiven) return Failure{"give one of --csv and --json"};
            formatGiven = true;
            options.format = option == "--csv" ? report::ReportFormat::Csv
                                               : report::ReportFormat::Json;
        } else if (option == "--utc") {
            status = flag(&options.scope.utc);
        } else if (option == "--all") {
            status = flag(&options.scope.allVerdicts);
        } else if (option == "--flush") {
            status = flag(&options.flush);
        } else if (option == "--help" || option == "-h") {
            status = flag(&options.help);
        } else {
            return Failure{"unknown option '" + option + "' (see --help)"};
        }
        if (!status) return status.failure();
    }
    return options;
}

int run(int argc, char** argv) {
    Result<Options> parsed = parseOptions(argc, argv);
    if (!parsed) {
        complain(parsed.reason());
        return kBadUse;
    }
    Options& options = *parsed;
    if (options.help) return emit(kHelp) ? 0 : kFailed;

    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    if (!options.scope.from.empty()) {
        Result<std::int64_t> start = report::dayStart(options.scope.from, options.scope.utc);
        if (!start) {
            complain("--from: " + start.reason());
            return kBadUse;
        }
        from = *start;
    }
    if (!options.scope.to.empty()) {
        Result<std::int64_t> end = report::dayEnd(options.scope.to, options.scope.utc);
        if (!end) {
            complain("--to: " + end.reason());
            return kBadUse;
        }
        to = *end;
    }
    if (from >= to) {
        complain("--from " + options.scope.from + " is after --to " + options.scope.to);
        return kBadUse;
    }

    // The journal and its spool from the configuration, read as the backend reads it. Given
    // --journal, the configuration is not read at all: a user whom the journal lets in may not be
    // one who may read the server's configuration, and a spool named there belongs to its
    // journal, not to the one given.
    if (!options.journalGiven) {
        Result<conf::Config> config = conf::loadConfig();
        if (!config) {
            complain("the configuration " + config.reason());
            return kBadUse;
        }
        options.journal = config->journal;
        if (!options.spoolGiven) options.spool = config->spool.value_or(journal::kDefaultSpool);
    } else if (!options.spoolGiven) {
        options.spool = journal::kDefaultSpool;
    }

    if (options.flush && !journal::isPostgresLocation(options.journal))
        return emit("The journal is an SQLite file: it has no spool to send.\n") ? 0 : kFailed;
    journal::OpenOptions open;
    open.write = options.flush;
    open.spool = options.spool;
    Result<std::unique_ptr<journal::Journal>> opened = journal::openJournal(options.journal, open);
    if (!opened) {
        complain("cannot read the journal: " + opened.reason());
        return kBadUse;
    }

    if (options.flush) {
        Result<std::size_t> sent = (*opened)->flush();
        if (!sent) {
            complain("the spool " + options.spool + " was not sent: " + sent.reason());
            return kFailed;
        }
        return emit("Sent " + std::to_string(*sent) + " entries from the spool " +
                    visibleText(options.spool) + ".\n")
                   ? 0
                   : kFailed;
    }

    // The entries are totalled as they are read: the report holds its groups, not the range.
    report::Summary summary(options.scope);
    if (Status read = (*opened)->forEachEntry(from, to,
                                              [&summary](const journal::Entry& entry) -> Status {
                                                  summary.add(entry);
                                                  return {};
                                              });
        !read) {
        complain("cannot read the journal: " + read.reason());
        return kBadUse;
    }
    // Entries this server's spool still holds are not in the database yet: say so.
    if (journal::isPostgresLocation(options.journal) && !options.spool.empty()) {
        journal::OpenOptions readSpool;
        readSpool.write = false;
        if (auto spool = journal::openJournal(options.spool, readSpool); spool) {
            std::size_t waiting = 0;
            const Status counted = (*spool)->forEachEntry(
                std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                [&waiting](const journal::Entry&) -> Status {
                    ++waiting;
                    return {};
                });
            if (counted && waiting > 0)
                complain("warning: " + std::to_string(waiting) + " entries wait in the spool " +
                         options.spool + " and are not in this report (--flush sends them)");
        }
    }
    const std::string report =
        report::formatReport(summary.sections(), options.scope, options.format);
    if (!emit(report)) {
        complain(std::string("cannot write the report: ") + std::strerror(errno));
        return kFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        complain(std::string("stopped: ") + error.what());
    } catch (...) {
        complain("stopped by an unknown error");
    }
    return kFailed;
}
