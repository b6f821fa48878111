// billingcode-report: the totals of a print server's journal, or the hand-over of its spool.
// See billingcode-report(1).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/VisibleText.h"
#include "conf/Config.h"
#include "journal/Journal.h"
#include "report/AccountNames.h"
#include "report/Report.h"

namespace {

// Turns the command line into one of three jobs: printing help, sending a spool's entries to their
// server, or reporting on a journal's range of days. The options are parsed in full first, then
// the dates, the journal's location and the codes' names are settled before the journal is opened.
// Each entry read goes through the filter and then into the totals, the listing or both, so the
// range is never held in memory. Messages and warnings go to standard error and the exit status
// tells bad input from failed output.
constexpr int kBadUse = 2;  // a bad option, or a journal or configuration that cannot be read
constexpr int kFailed = 1;  // the report could not be written, or the spool not sent

constexpr const char* kHelp =
    "Usage: billingcode-report [--from DATE] [--to DATE] [--utc] [--all] [--jobs]\n"
    "                          [--code MAIN] [--sub-code SUB] [--user USER] [--queue QUEUE]\n"
    "                          [--server SERVER] [--accounts FILE]\n"
    "                          [--csv | --json | --html FILE] [--journal LOCATION]\n"
    "       billingcode-report --flush [--journal LOCATION] [--spool FILE]\n"
    "\n"
    "Totals of the jobs in the journal that printed (the real backend ended with status 0) by\n"
    "main code, by main and sub code, by user, by queue, by day, by server and by currency:\n"
    "jobs, pages (and the jobs whose pages are unknown), copies times pages, impressions,\n"
    "sheets, colour impressions and the amount. Each job counts once, by its latest attempt.\n"
    "The jobs that did not print (refused by the policy, failed, no outcome yet) follow apart,\n"
    "by outcome and why.\n"
    "\n"
    "  --from DATE        the first day counted (YYYY-MM-DD); default: the first entry\n"
    "  --to DATE          the last day counted, whole; default: the last entry\n"
    "  --utc              days in UTC; default: the local time zone (TZ)\n"
    "  --all              also group the jobs that did not print as the totals are, apart\n"
    "  --jobs             list every attempt of each job, in time order, instead of the totals\n"
    "                     (with --html: below them)\n"
    "  --code MAIN, --sub-code SUB, --user USER, --queue QUEUE, --server SERVER\n"
    "                     only the jobs of that main code, ...; each may be given again (one\n"
    "                     of them), the options together take the jobs that match all\n"
    "  --accounts FILE    name the codes by this accounts file (again: more files, the first\n"
    "                     naming a code wins); default: each queue's Codes file\n"
    "  --csv, --json      the report as CSV or JSON; default: an aligned table\n"
    "  --html FILE        the report as an HTML page, written to FILE\n"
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

// The message may carry arguments, file names or error texts with odd bytes in them, so the whole
// of it passes through visibleText. It is printed through "%s", so a percent sign in it is plain
// text.
void complain(const std::string& text) {
    std::fprintf(stderr, "billingcode-report: %s\n", visibleText(text).c_str());
}

// Writes `text` to standard output; false when it could not be written whole.
bool emit(const std::string& text) {
    // The flush belongs to the test: fwrite may only have filled the stream's buffer, and a full
    // disk or closed pipe then shows up when the buffer is written out.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

struct Options {
    report::ReportScope scope;
    report::ReportFormat format = report::ReportFormat::Table;
    std::string journal, spool;
    std::string html;                   // the page's file, with --html
    std::vector<std::string> accounts;  // --accounts files
    // The two "given" flags record that the option was present, whatever its value, since run()
    // chooses its defaults by them and not by whether the strings are empty.
    bool journalGiven = false, spoolGiven = false, flush = false, help = false, jobs = false;
};

// The options, or the reason they are refused.
Result<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool formatGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i], value;
        bool hasValue = false;
        // Splits "--name=value" at the first equals sign, so a value may hold more of them:
        // "--journal=host=db" gives the option "--journal" and the value "host=db". The value is
        // copied out before the option is cut short.
        if (const std::size_t equals = option.find('=');
            option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
            hasValue = true;
        }
        // Takes the text after the equals sign, else the next argument, moving `i` on so that the
        // loop does not read that argument as an option. The next argument is taken whatever it
        // looks like: "--code --csv" asks for the code "--csv". With "--code=" the value is given,
        // and empty.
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
        // Starts as success; only the flag branches below set it, and the other branches return
        // their failures themselves.
        Status status;
        // The filters: each may be given again, and takes one of its values.
        std::vector<std::string>* filter = option == "--code" ? &options.scope.filter.mainCodes
                                           : option == "--sub-code" ? &options.scope.filter.subCodes
                                           : option == "--user"     ? &options.scope.filter.users
                                           : option == "--queue"    ? &options.scope.filter.queues
                                           : option == "--server"   ? &options.scope.filter.servers
                                                                    : nullptr;
        // Values add up in the order given. For --accounts that order matters, as the first file
        // that lists a code names it.
        if (filter != nullptr || option == "--accounts") {
            Result<std::string> taken = takeValue();
            if (!taken) return taken.failure();
            (filter != nullptr ? *filter : options.accounts).push_back(*taken);
        } else if (option == "--from" || option == "--to" || option == "--journal" ||
                   option == "--spool") {
            Result<std::string> taken = takeValue();
            if (!taken) return taken.failure();
            // These options hold one value, so a later one replaces an earlier one. An empty date
            // leaves that end of the range open, as if the option were not there.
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
        } else if (option == "--csv" || option == "--json" || option == "--html") {
            // One format option at most, even the same one twice: "--csv --csv" is refused too.
            if (formatGiven) return Failure{"give one of --csv, --json and --html"};
            formatGiven = true;
            if (option == "--html") {
                Result<std::string> taken = takeValue();
                if (!taken) return taken.failure();
                if (taken->empty()) return Failure{"--html needs a file name"};
                options.html = *taken;
                options.format = report::ReportFormat::Html;
            } else {
                if (hasValue) return Failure{option + " takes no value"};
                options.format = option == "--csv" ? report::ReportFormat::Csv
                                                   : report::ReportFormat::Json;
            }
        } else if (option == "--jobs") {
            status = flag(&options.jobs);
        } else if (option == "--utc") {
            status = flag(&options.scope.utc);
        } else if (option == "--all") {
            status = flag(&options.scope.allVerdicts);
        } else if (option == "--flush") {
            status = flag(&options.flush);
        } else if (option == "--help" || option == "-h") {
            // Parsing goes on after --help, so a bad option later on the line still ends in exit
            // status 2 and not in the help text.
            status = flag(&options.help);
        } else {
            // An argument that is no option at all, such as a bare file name, ends here too.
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
    // Answered before the dates and the configuration are looked at, so the help needs neither to
    // be valid.
    if (options.help) return emit(kHelp) ? 0 : kFailed;

    // An open end of the range is the lowest or highest 64-bit time, so the reading below needs no
    // special case for a missing date.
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
    // `to` is the start of the day after --to, so equal ends also mean an empty range. The same
    // date twice passes: from 2024-03-05 to 2024-03-05 runs from the start of the 5th to the start
    // of the 6th. From 2024-03-06 to 2024-03-05 gives the start of the 6th twice and is refused.
    if (from >= to) {
        complain("--from " + options.scope.from + " is after --to " + options.scope.to);
        return kBadUse;
    }

    // The journal and its spool from the configuration, read as the backend reads it. Given
    // --journal, the configuration is not needed: a user whom the journal lets in may not be one
    // who may read the server's configuration, and a spool named there belongs to its journal,
    // not to the one given. It is still read for the codes' names (without --accounts), and
    // then one that cannot be read only costs the names.
    std::optional<conf::Config> config;
    if (!options.journalGiven) {
        Result<conf::Config> loaded = conf::loadConfig();
        if (!loaded) {
            complain("the configuration " + loaded.reason());
            return kBadUse;
        }
        options.journal = loaded->journal;
        // A --spool on the command line wins over the configuration's Spool line, and the default
        // comes last. Both locations are copied here, before the configuration is moved away
        // below.
        if (!options.spoolGiven) options.spool = loaded->spool.value_or(journal::kDefaultSpool);
        config = std::move(*loaded);
    } else if (!options.spoolGiven) {
        options.spool = journal::kDefaultSpool;
    }
    report::AccountNames names;
    // Sending the spool shows no codes, so the accounts files are not read for it and cannot cause
    // warnings.
    if (!options.flush) {
        std::vector<std::string> warnings;
        if (!options.accounts.empty()) {
            names = report::AccountNames::fromFiles(options.accounts, warnings);
        } else {
            // The configuration is already loaded unless --journal was given, so it is read here
            // only in that case. If this fails, `names` stays without any names and the report
            // goes on.
            if (!config) {
                if (Result<conf::Config> loaded = conf::loadConfig(); loaded)
                    config = std::move(*loaded);
                else
                    warnings.push_back("the codes' names are not shown: the configuration " +
                                       loaded.reason());
            }
            if (config) names = report::AccountNames::fromConfig(*config, warnings);
        }
        // Warnings go to standard error, so they never mix with a CSV or JSON report on standard
        // output.
        for (const std::string& warning : warnings) complain("warning: " + warning);
    }

    // Only a PostgreSQL location has a spool. For an SQLite journal there is nothing to do, which
    // counts as success, and the journal is not even opened.
    if (options.flush && !journal::isPostgresLocation(options.journal))
        return emit("The journal is an SQLite file: it has no spool to send.\n") ? 0 : kFailed;
    journal::OpenOptions open;
    // The journal is opened for writing only to send the spool; a report asks for reading alone.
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
        // The status is 0 only when this line could be written as well: with the entries sent but
        // standard output closed, it is 1.
        return emit("Sent " + std::to_string(*sent) + " entries from the spool " +
                    visibleText(options.spool) + ".\n")
                   ? 0
                   : kFailed;
    }

    // The entries are totalled as they are read: the report holds its groups, not the range;
    // a listing is written as it is read. The page's listing goes to a file of its own until the
    // totals, which come before it on the page, are known.
    const bool html = options.format == report::ReportFormat::Html;
    // The HTML page shows the totals with or without --jobs. In the other formats the listing
    // replaces them, and the summary is then never fed.
    const bool totals = html || !options.jobs;
    // The summary keeps the pointer to `names`, as the listing below is also given it, so `names`
    // has to stay declared before both and live until the end of the report.
    report::Summary summary(options.scope, &names);
    // Closes the temporary file on every way out of run(); a file made by tmpfile is removed when
    // it is closed. It stays null unless both --html and --jobs are given.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> listed(nullptr, std::fclose);
    if (html && options.jobs) {
        listed.reset(std::tmpfile());
        if (!listed) {
            complain(std::string("cannot make a temporary file for the page's listing: ") +
                     std::strerror(errno));
            return kFailed;
        }
    }
    // Null for an HTML page without --jobs, but then no listing is made and nothing writes to it.
    std::FILE* const listingOut = html ? listed.get() : stdout;
    std::optional<report::JobListing> listing;
    if (options.jobs)
        listing.emplace(options.scope, options.format, &names, [listingOut](std::string_view text) {
            return std::fwrite(text.data(), 1, text.size(), listingOut) == text.size();
        });
    // Tells apart the two reasons for which the reading can end in failure: a listing that could
    // not be written, which is exit status 1, and a journal that could not be read, which is 2.
    bool writeFailed = false;
    const Status read =
        (*opened)->forEachEntry(from, to, [&](const journal::Entry& entry) -> Status {
            // The filter is applied here, once for the totals and the listing alike. Success for
            // an entry left out lets the reading go on to the next.
            if (!options.scope.filter.matches(entry)) return {};
            if (totals) summary.add(entry);
            if (listing && !listing->add(entry)) {
                writeFailed = true;
                return Failure{"the listing could not be written"};
            }
            return {};
        });
    if (!read && !writeFailed) {
        complain("cannot read the journal: " + read.reason());
        return kBadUse;
    }
    // The order matters: finish() hands over what the listing still holds back, such as a table's
    // first rows, and only then can the flush push all of it out. After a failed write neither is
    // tried.
    if (listing && (writeFailed || !listing->finish() || std::fflush(listingOut) != 0)) {
        complain(std::string("cannot write the report: ") + std::strerror(errno));
        return kFailed;
    }
    // Entries this server's spool still holds are not in the database yet: say so.
    if (journal::isPostgresLocation(options.journal) && !options.spool.empty()) {
        journal::OpenOptions readSpool;
        readSpool.write = false;
        // The spool is opened as a journal of its own, for reading. One that cannot be opened or
        // counted only costs the warning; the report is still given.
        if (auto spool = journal::openJournal(options.spool, readSpool); spool) {
            std::size_t waiting = 0;
            // Counts all that the spool holds, without regard to --from, --to or the filters, so
            // the number may include entries that this report would not have taken.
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
    if (html) {
        const std::vector<report::ReportSection> sections = summary.sections();
        const Status written =
            report::writeFileAtomically(options.html, [&](std::FILE* out) -> Status {
                const std::string page = report::formatHtmlPage(sections, options.scope);
                // `ok` carries the first failure through to the end: each later write is tried
                // only while it is still true.
                bool ok = std::fwrite(page.data(), 1, page.size(), out) == page.size();
                if (ok && listed) {
                    // The listing, as the journal gave it, after the totals.
                    std::rewind(listed.get());
                    // Copies in pieces of up to 65536 bytes, so a long listing is not loaded
                    // whole. One of 150000 bytes takes pieces of 65536, 65536 and 18928, and the
                    // next read gives 0 and ends the loop.
                    char buffer[1 << 16];
                    for (std::size_t n;
                         ok && (n = std::fread(buffer, 1, sizeof buffer, listed.get())) > 0;)
                        ok = std::fwrite(buffer, 1, n, out) == n;
                    // A read of 0 bytes can mean the end of the file or an error, and only this
                    // check tells them apart; without it a page cut short would pass as whole.
                    ok = ok && !std::ferror(listed.get());
                }
                const std::string end = report::htmlPageEnd();
                ok = ok && std::fwrite(end.data(), 1, end.size(), out) == end.size();
                // Failing here keeps the unfinished page from being renamed over the file that is
                // already there.
                if (!ok) return Failure{options.html + ": cannot write: " + std::strerror(errno)};
                return {};
            });
        if (!written) {
            complain("cannot write the page: " + written.reason());
            return kFailed;
        }
        return 0;
    }
    // The listing has been written and flushed by now, and without --html it is the whole report.
    if (options.jobs) return 0;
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
    // An exception from anywhere in run(), such as running out of memory, becomes a message and
    // exit status 1 instead of an abrupt end of the program. The return after the handlers is
    // reached only that way.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        complain(std::string("stopped: ") + error.what());
    } catch (...) {
        complain("stopped by an unknown error");
    }
    return kFailed;
}
